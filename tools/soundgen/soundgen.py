#!/usr/bin/env python3
"""Makes the game's sounds as small mono 16-bit WAV files in data/audio.

The same seed gives the same files, so regenerating changes nothing unless
this script changes. Run: python3 tools/soundgen/soundgen.py [out-dir]
"""
import math
import os
import random
import struct
import sys
import wave

RATE = 22050


def write(path, samples, rate=RATE):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(b"".join(struct.pack("<h", int(max(-1.0, min(1.0, s)) * 32000)) for s in samples))


def env(t, length, attack=0.01, release=0.05):
    return max(0.0, min(1.0, t / attack if attack else 1.0, (length - t) / release if release else 1.0))


def engine(rng):
    # Idle rumble: a firing pulse at 45 Hz with harmonics, a whole number of
    # cycles long so it loops without a click.
    n = int(RATE * 1.0)
    out = []
    for i in range(n):
        t = i / RATE
        ph = (t * 45.0) % 1.0
        pulse = math.exp(-ph * 6.0) - 0.18
        out.append(0.55 * pulse + 0.15 * math.sin(2 * math.pi * 90 * t) + 0.03 * (rng.random() - 0.5))
    return out


def horn(rng):
    n = int(RATE * 0.6)
    out = []
    for i in range(n):
        t = i / RATE
        s = sum(math.copysign(1.0, math.sin(2 * math.pi * f * t)) * 0.2 for f in (415.0, 523.0))
        out.append(s * env(t, 0.6, 0.02, 0.08))
    return out


def hit(rng, length, pitch):
    n = int(RATE * length)
    out, low = [], 0.0
    for i in range(n):
        t = i / RATE
        low += (rng.random() * 2 - 1 - low) * pitch
        thump = math.sin(2 * math.pi * 60 * t) * math.exp(-t * 18)
        out.append((low * 1.6 + thump * 0.8) * math.exp(-t * 6 / length))
    return out


def burning(rng):
    n = int(RATE * 2.0)
    out, low = [], 0.0
    for i in range(n):
        t = i / RATE
        low += (rng.random() * 2 - 1 - low) * 0.05
        crackle = (rng.random() * 2 - 1) if rng.random() < 0.002 else 0.0
        # Ends where it started so it loops.
        out.append(low * 1.5 * (0.8 + 0.2 * math.sin(2 * math.pi * 1.5 * t)) + crackle * 0.6)
    return out


def splash(rng):
    n = int(RATE * 1.0)
    out, low = [], 0.0
    for i in range(n):
        t = i / RATE
        k = 0.5 * math.exp(-t * 3) + 0.03
        low += (rng.random() * 2 - 1 - low) * k
        out.append(low * 1.2 * env(t, 1.0, 0.005, 0.4))
    return out


def beep(freq, length):
    n = int(RATE * length)
    return [0.5 * math.sin(2 * math.pi * freq * i / RATE) * env(i / RATE, length, 0.005, 0.05) for i in range(n)]


def music(rng):
    # Four bars of a bright loop: bass, chord stabs and an arpeggio.
    rate, bpm = 16000, 120
    beat = 60.0 / bpm
    chords = [(57, 60, 64), (53, 57, 60), (48, 52, 55), (55, 59, 62)]
    length = beat * 4 * len(chords)
    out = []
    for i in range(int(rate * length)):
        t = i / rate
        bar = int(t / (beat * 4)) % len(chords)
        notes = chords[bar]
        f = lambda m: 440.0 * 2 ** ((m - 69) / 12.0)
        tb = t % beat
        bass = math.sin(2 * math.pi * f(notes[0] - 12) * t) * math.exp(-tb * 3) * 0.35
        step = int(t / (beat / 4)) % 4
        ts = t % (beat / 4)
        arp = math.sin(2 * math.pi * f(notes[step % 3] + 12) * t) * math.exp(-ts * 12) * 0.18
        pad = sum(math.sin(2 * math.pi * f(m) * t) for m in notes) * 0.05
        out.append(bass + arp + pad)
    return out, rate


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "data", "audio")
    os.makedirs(out_dir, exist_ok=True)
    rng = random.Random(20240601)
    write(os.path.join(out_dir, "engine.wav"), engine(rng))
    write(os.path.join(out_dir, "horn.wav"), horn(rng))
    write(os.path.join(out_dir, "hit_small.wav"), hit(rng, 0.25, 0.5))
    write(os.path.join(out_dir, "hit_big.wav"), hit(rng, 0.6, 0.2))
    write(os.path.join(out_dir, "burning.wav"), burning(rng))
    write(os.path.join(out_dir, "splash.wav"), splash(rng))
    write(os.path.join(out_dir, "countdown.wav"), beep(880.0, 0.2))
    write(os.path.join(out_dir, "countdown_start.wav"), beep(1320.0, 0.5))
    m, rate = music(rng)
    write(os.path.join(out_dir, "music.wav"), m, rate)


if __name__ == "__main__":
    main()
