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


def one_pole_circular(x, cutoff, rate=RATE):
    # A low-pass run round the loop twice, so the filter's state at the start
    # is the one the end leaves and the loop point does not click.
    k = 1.0 - math.exp(-2 * math.pi * cutoff / rate)
    y = x[-1]
    out = [0.0] * len(x)
    for _ in range(2):
        for i, v in enumerate(x):
            y += (v - y) * k
            out[i] = y
    return out


def band_circular(x, centre, q, rate=RATE):
    # A two-pole resonator (band-pass), also run round the loop twice.
    w = 2 * math.pi * centre / rate
    r = math.exp(-w / (2 * q))
    a1, a2 = 2 * r * math.cos(w), -r * r
    gain = (1 - r)
    y1 = y2 = 0.0
    out = [0.0] * len(x)
    for _ in range(2):
        for i, v in enumerate(x):
            y = gain * v + a1 * y1 + a2 * y2
            y2, y1 = y1, y
            out[i] = y
    return out


def normalise(x, peak):
    m = max(1e-9, max(abs(v) for v in x))
    return [v * peak / m for v in x]


def engine_layer(rng, rpm, bright):
    # A four-cylinder engine at a fixed rpm: two firings a revolution, each a
    # sharp pulse with a ring, a little unevenness from firing to firing and
    # exhaust roar riding on the pulses. One second holds a whole number of
    # firings (and half-firings), so the game can loop it and pitch it to
    # follow the revs.
    n = RATE
    firing = rpm / 30.0
    cycles = int(round(firing))
    amps = [1.0 + 0.14 * (rng.random() * 2 - 1) for _ in range(cycles)]
    noise = one_pole_circular([rng.random() * 2 - 1 for _ in range(n)], 2500 if bright else 900)
    raw = []
    for i in range(n):
        t = i / RATE
        ph = t * cycles
        k = int(ph) % cycles
        p = ph - int(ph)
        pulse = math.exp(-p * (6.0 if bright else 4.5)) - 0.2
        ring = math.exp(-p * 7.0) * math.sin(2 * math.pi * p * (3.0 if bright else 2.0))
        half = math.sin(2 * math.pi * t * cycles / 2.0)
        roar = noise[i] * (0.3 + math.exp(-p * 3.0)) * (1.6 if bright else 0.7)
        raw.append(amps[k] * (pulse + 0.45 * ring) + 0.22 * half + roar)
    body = one_pole_circular(raw, 1800 if bright else 650)
    return normalise(body, 0.8)


def tyre_squeal(rng):
    # A tyre at the edge of grip: a wavering tone near 1 kHz over a band of
    # rubber noise. Whole numbers of every cycle fit the second, so it loops.
    n = RATE
    hiss = band_circular([rng.random() * 2 - 1 for _ in range(n)], 1250, 6)
    hiss = normalise(hiss, 1.0)
    out = []
    for i in range(n):
        t = i / RATE
        ph = 2 * math.pi * 1050 * t - (22.0 / 6.0) * math.cos(2 * math.pi * 6 * t)
        flutter = 0.75 + 0.25 * math.sin(2 * math.pi * 13 * t) * math.sin(2 * math.pi * 3 * t)
        tone = math.sin(ph) + 0.35 * math.sin(2 * ph + 0.7) + 0.12 * math.sin(3 * ph)
        out.append(flutter * (0.45 * tone + 0.55 * hiss[i]))
    return normalise(out, 0.75)


def city_ambience(rng):
    # Far-off traffic and wind between the buildings, four seconds round.
    n = RATE * 4
    rumble = normalise(one_pole_circular(one_pole_circular([rng.random() * 2 - 1 for _ in range(n)], 160), 160), 1.0)
    wind = normalise(band_circular([rng.random() * 2 - 1 for _ in range(n)], 520, 1.5), 1.0)
    out = []
    for i in range(n):
        t = i / RATE
        swell = 0.55 + 0.45 * math.sin(2 * math.pi * t / 4.0) ** 2
        hum = 0.12 * math.sin(2 * math.pi * 55 * t) + 0.06 * math.sin(2 * math.pi * 110 * t)
        out.append(0.6 * rumble[i] + 0.3 * wind[i] * swell + hum)
    return normalise(out, 0.5)


def drive_music(rng):
    # Eight bars for the streets: four on the floor, off-beat hats, a driving
    # eighth-note bass and a bright arpeggio over a minor progression.
    rate, bpm = 16000, 126
    beat = 60.0 / bpm
    bars = [(57, 60, 64), (53, 57, 60), (48, 52, 55), (55, 59, 62)] * 2
    length = beat * 4 * len(bars)
    n = int(rate * length)
    f = lambda m: 440.0 * 2 ** ((m - 69) / 12.0)
    noise = [rng.random() * 2 - 1 for _ in range(rate)]
    out = []
    for i in range(n):
        t = i / rate
        bar = int(t / (beat * 4)) % len(bars)
        notes = bars[bar]
        tb = t % beat
        # Kick: a falling sine thump on every beat.
        kick = math.sin(2 * math.pi * (45 * tb + 60 * (1 - math.exp(-tb * 30)) / 30)) * math.exp(-tb * 9) * 0.55
        # Snare on two and four, hats on the off-beats.
        beat_no = int(t / beat) % 4
        snare = 0.0
        if beat_no in (1, 3):
            snare = (noise[i % rate] * 0.7 + math.sin(2 * math.pi * 190 * tb) * 0.3) * math.exp(-tb * 18) * 0.35
        th = (t + beat / 2) % beat
        hat = (noise[(i * 7) % rate] - noise[(i * 7 + 1) % rate]) * math.exp(-th * 60) * 0.12
        # Bass: eighths on the root, a bright saw of four partials.
        te = t % (beat / 2)
        root = f(notes[0] - 24)
        bass = sum(math.sin(2 * math.pi * root * k * t) / k for k in range(1, 5)) * (0.2 + 0.8 * math.exp(-te * 10)) * 0.22
        # Arpeggio in sixteenths up the chord.
        step = int(t / (beat / 4)) % 4
        ts = t % (beat / 4)
        m = notes[step % 3] + (12 if step < 3 else 24)
        arp = (math.sin(2 * math.pi * f(m) * t) + 0.3 * math.sin(4 * math.pi * f(m) * t)) * math.exp(-ts * 14) * 0.12
        pad = sum(math.sin(2 * math.pi * f(mm) * t) for mm in notes) * 0.035
        out.append(kick + snare + hat + bass + arp + pad)
    return normalise(out, 0.85), rate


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
    # The driving scene's sounds come from a generator of their own, so the
    # clips above stay exactly as they were.
    rng = random.Random(20251224)
    write(os.path.join(out_dir, "engine_low.wav"), engine_layer(rng, 1500, False))
    write(os.path.join(out_dir, "engine_high.wav"), engine_layer(rng, 4500, True))
    write(os.path.join(out_dir, "tyre_squeal.wav"), tyre_squeal(rng))
    write(os.path.join(out_dir, "city_ambience.wav"), city_ambience(rng))
    d, rate = drive_music(rng)
    write(os.path.join(out_dir, "drive_music.wav"), d, rate)


if __name__ == "__main__":
    main()
