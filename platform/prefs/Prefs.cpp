/*
 * Keeps settings in one process-wide PrefsStore, to which the static Prefs calls forward through
 * need(). OpenInDataDir opens a file-backed store and installs it; if a value is used before any
 * store is installed, an in-memory one is created. Installing destroys the store before it without
 * copying its values, so the data directory should be opened before settings are written. Colours
 * are stored as base64 strings through the string calls, and DefaultDataDir chooses a folder from
 * the environment.
 */
#include "platform/prefs/Prefs.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/core/Log.h"

namespace fs = std::filesystem;

namespace cv {

namespace {
// A function-local static is built on the first call, so code that runs during static
// initialisation can already use it.
std::unique_ptr<PrefsStore>& current() {
    static std::unique_ptr<PrefsStore> s;
    return s;
}
PrefsStore& need() {
    auto& s = current();
    // No data directory was given (a unit test): keep the values in memory.
    if (!s) s = PrefsStore::Open(":memory:", nullptr);
    return *s;
}
}  // namespace

void Prefs::Install(std::unique_ptr<PrefsStore> store) { current() = std::move(store); }
// Unlike the calls that go through need(), this creates nothing and returns null while no store is
// installed.
PrefsStore* Prefs::Current() { return current().get(); }

// The new store is installed only after both steps succeed, so a failure leaves the current one in
// use. error may be null; the message is logged either way.
bool Prefs::OpenInDataDir(const std::string& dataDir, std::string* error) {
    std::error_code ec;
    // The error_code form reports failure without throwing, and a directory that already exists is
    // not an error.
    fs::create_directories(dataDir, ec);
    if (ec) {
        const std::string msg = "cannot create data directory " + dataDir + ": " + ec.message();
        if (error) *error = msg;
        Log::Error(msg);
        return false;
    }
    std::string why;
    auto store = PrefsStore::Open((fs::path(dataDir) / "prefs.db").string(), &why);
    if (!store) {
        if (error) *error = why;
        Log::Error(why);
        return false;
    }
    Install(std::move(store));
    return true;
}

int Prefs::GetInt(const std::string& k, int d) { return need().GetInt(k, d); }
float Prefs::GetFloat(const std::string& k, float d) { return need().GetFloat(k, d); }
std::string Prefs::GetString(const std::string& k, const std::string& d) { return need().GetString(k, d); }
bool Prefs::HasKey(const std::string& k) { return need().HasKey(k); }
void Prefs::SetInt(const std::string& k, int v) { need().SetInt(k, v); }
void Prefs::SetFloat(const std::string& k, float v) { need().SetFloat(k, v); }
void Prefs::SetString(const std::string& k, const std::string& v) { need().SetString(k, v); }
void Prefs::DeleteKey(const std::string& k) { need().DeleteKey(k); }
void Prefs::DeleteAll() { need().DeleteAll(); }
void Prefs::Save() { need().Save(); }

// ----------------------------------------------------------------- colours

namespace {
const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Packs three bytes into 24 bits and writes them as four 6-bit characters, with = for missing
// bytes. The single byte 1 becomes AQ==.
std::string base64(const uint8_t* p, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; i += 3) {
        const uint32_t b = (uint32_t(p[i]) << 16) | (i + 1 < n ? uint32_t(p[i + 1]) << 8 : 0) | (i + 2 < n ? p[i + 2] : 0);
        out += kB64[(b >> 18) & 63];
        out += kB64[(b >> 12) & 63];
        out += i + 1 < n ? kB64[(b >> 6) & 63] : '=';
        out += i + 2 < n ? kB64[b & 63] : '=';
    }
    return out;
}

// Appends to out, which may hold part of the data when false is returned. Empty text succeeds with
// no bytes, so callers must check for that.
bool unbase64(const std::string& s, std::vector<uint8_t>& out) {
    if (s.size() % 4 != 0) return false;
    auto val = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    for (size_t i = 0; i < s.size(); i += 4) {
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = s[i + k];
            if (c == '=') {
                // Padding is accepted only in the last two places of the final group. AQ== has pad
                // 2, so one byte is written from it.
                if (i + 4 != s.size() || k < 2) return false;
                v[k] = 0;
                ++pad;
            } else {
                if (pad) return false;
                v[k] = val(c);
                if (v[k] < 0) return false;
            }
        }
        const uint32_t b = (uint32_t(v[0]) << 18) | (uint32_t(v[1]) << 12) | (uint32_t(v[2]) << 6) | uint32_t(v[3]);
        out.push_back(uint8_t(b >> 16));
        if (pad < 2) out.push_back(uint8_t(b >> 8));
        if (pad < 1) out.push_back(uint8_t(b));
    }
    return true;
}

// memcpy reads the float's bits without breaking aliasing rules, and the shifts fix the byte order
// on any host: 1.0f, 0x3F800000, is stored as 00 00 80 3F.
void putFloatLE(uint8_t* p, float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(u >> (8 * i));
}
float getFloatLE(const uint8_t* p) {
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= uint32_t(p[i]) << (8 * i);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}
}  // namespace

std::string Prefs::EncodeColor(const Color& c) {
    // A zero byte, then four floats at offsets 1, 5, 9 and 13. The 17 bytes make 24 characters,
    // the last one a =.
    uint8_t bytes[17] = {0};
    for (int i = 0; i < 4; ++i) putFloatLE(bytes + 1 + 4 * i, c[i]);
    return base64(bytes, sizeof bytes);
}

Color Prefs::DecodeColor(const std::string& text) {
    std::vector<uint8_t> b;
    // The emptiness test must come before size() - 1, which would wrap around, and before b[0].
    // Longer data passes if its length fits, and what follows byte 16 is ignored.
    if (!unbase64(text, b) || b.empty() || (b.size() - 1) % 4 != 0 || b[0] != 0 || b.size() < 17) return Color::Clear();
    return {getFloatLE(&b[1]), getFloatLE(&b[5]), getFloatLE(&b[9]), getFloatLE(&b[13])};
}

void Prefs::SetColor(const std::string& key, const Color& c) { SetString(key, EncodeColor(c)); }
Color Prefs::GetColor(const std::string& key) { return DecodeColor(GetString(key)); }

std::string DefaultDataDir() {
    // A variable that is set but empty counts as unset. This first one is used as it stands, while
    // the next two get a subfolder added; the folder is not created here.
    if (const char* d = std::getenv("CORVADINE_DATA_DIR"); d && *d) return d;
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return (fs::path(x) / "corvadine").string();
    if (const char* h = std::getenv("HOME"); h && *h) return (fs::path(h) / ".local/share/corvadine").string();
    return (fs::current_path() / "corvadine-data").string();
}

}  // namespace cv
