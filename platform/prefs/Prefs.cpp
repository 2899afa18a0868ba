#include "platform/prefs/Prefs.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

#include "platform/core/Log.h"

namespace fs = std::filesystem;

namespace cv {

namespace {
enum Kind { kInt = 0, kFloat = 1, kString = 2 };

std::string timestamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
    return buf;
}

bool exec(sqlite3* db, const char* sql, std::string* err) {
    char* msg = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
        if (err) *err = msg ? msg : sqlite3_errmsg(db);
        sqlite3_free(msg);
        return false;
    }
    return true;
}
}  // namespace

std::unique_ptr<PrefsStore> PrefsStore::Open(const std::string& path, std::string* error) {
    std::unique_ptr<PrefsStore> s(new PrefsStore());
    s->path_ = path;
    std::string why;
    if (s->init(&why)) return s;

    // Not a store we can read: keep the file for inspection, start afresh.
    std::error_code ec;
    if (fs::exists(path, ec)) {
        s.reset(new PrefsStore());
        s->path_ = path;
        const std::string aside = path + ".corrupt-" + timestamp();
        fs::rename(path, aside, ec);
        for (const char* suffix : {"-wal", "-shm"}) {
            std::error_code e2;
            if (fs::exists(path + suffix, e2)) fs::rename(path + suffix, aside + suffix, e2);
        }
        if (ec) {
            if (error) *error = "preferences store " + path + " is unreadable (" + why + ") and could not be moved aside: " + ec.message();
            return nullptr;
        }
        Log::Error("Preferences store " + path + " was unreadable (" + why + "); moved it to " + aside +
                   " and started with empty preferences");
        std::string why2;
        if (s->init(&why2)) return s;
        why = why2;
    }
    if (error) *error = "cannot open preferences store " + path + ": " + why;
    return nullptr;
}

bool PrefsStore::init(std::string* error) {
    const int rc = sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        *error = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close(db_);
        db_ = nullptr;
        return false;
    }
    sqlite3_busy_timeout(db_, 2000);
    // WAL with NORMAL sync: each commit survives an application crash; Save()
    // checkpoints with a full sync for power loss.
    if (!exec(db_, "PRAGMA journal_mode=WAL;", error) || !exec(db_, "PRAGMA synchronous=NORMAL;", error) ||
        !exec(db_,
              "CREATE TABLE IF NOT EXISTS prefs (key TEXT PRIMARY KEY NOT NULL, kind INTEGER NOT NULL, value) "
              "WITHOUT ROWID;",
              error)) {
        sqlite3_close(db_);
        db_ = nullptr;
        return false;
    }
    sqlite3_stmt* q = nullptr;
    if (sqlite3_prepare_v2(db_, "SELECT key, kind, value FROM prefs;", -1, &q, nullptr) != SQLITE_OK) {
        *error = sqlite3_errmsg(db_);
        sqlite3_close(db_);
        db_ = nullptr;
        return false;
    }
    int rc2;
    while ((rc2 = sqlite3_step(q)) == SQLITE_ROW) {
        const char* k = reinterpret_cast<const char*>(sqlite3_column_text(q, 0));
        if (!k) continue;
        switch (sqlite3_column_int(q, 1)) {
            case kInt: values_[k] = static_cast<int>(sqlite3_column_int64(q, 2)); break;
            case kFloat: values_[k] = static_cast<float>(sqlite3_column_double(q, 2)); break;
            default: {
                const char* v = reinterpret_cast<const char*>(sqlite3_column_text(q, 2));
                values_[k] = std::string(v ? v : "", static_cast<size_t>(sqlite3_column_bytes(q, 2)));
            }
        }
    }
    sqlite3_finalize(q);
    if (rc2 != SQLITE_DONE) {
        *error = sqlite3_errmsg(db_);
        sqlite3_close(db_);
        db_ = nullptr;
        values_.clear();
        return false;
    }
    if (sqlite3_prepare_v2(db_, "INSERT OR REPLACE INTO prefs (key, kind, value) VALUES (?1, ?2, ?3);", -1, &upsert_,
                           nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db_, "DELETE FROM prefs WHERE key = ?1;", -1, &remove_, nullptr) != SQLITE_OK) {
        *error = sqlite3_errmsg(db_);
        return false;
    }
    return true;
}

PrefsStore::~PrefsStore() {
    if (!db_) return;
    Save();
    sqlite3_finalize(upsert_);
    sqlite3_finalize(remove_);
    sqlite3_close(db_);
}

int PrefsStore::GetInt(const std::string& key, int def) const {
    auto it = values_.find(key);
    if (it == values_.end()) return def;
    const int* v = std::get_if<int>(&it->second);
    return v ? *v : def;
}

float PrefsStore::GetFloat(const std::string& key, float def) const {
    auto it = values_.find(key);
    if (it == values_.end()) return def;
    const float* v = std::get_if<float>(&it->second);
    return v ? *v : def;
}

std::string PrefsStore::GetString(const std::string& key, const std::string& def) const {
    auto it = values_.find(key);
    if (it == values_.end()) return def;
    const std::string* v = std::get_if<std::string>(&it->second);
    return v ? *v : def;
}

bool PrefsStore::HasKey(const std::string& key) const { return values_.count(key) != 0; }

bool PrefsStore::write(const std::string& key, const Value& v) {
    auto it = values_.find(key);
    if (it != values_.end() && it->second == v) return true;  // same value: no disk work
    sqlite3_reset(upsert_);
    sqlite3_bind_text(upsert_, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(upsert_, 2, static_cast<int>(v.index()));
    if (auto* i = std::get_if<int>(&v)) sqlite3_bind_int64(upsert_, 3, *i);
    else if (auto* f = std::get_if<float>(&v)) sqlite3_bind_double(upsert_, 3, *f);
    else {
        auto& s = std::get<std::string>(v);
        sqlite3_bind_text(upsert_, 3, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
    const int rc = sqlite3_step(upsert_);
    sqlite3_reset(upsert_);
    if (rc != SQLITE_DONE) {
        Log::Error("Preferences: could not store '" + key + "': " + sqlite3_errmsg(db_));
        return false;
    }
    values_[key] = v;
    ++diskWrites_;
    return true;
}

void PrefsStore::SetInt(const std::string& key, int v) { write(key, Value(v)); }
void PrefsStore::SetFloat(const std::string& key, float v) { write(key, Value(v)); }
void PrefsStore::SetString(const std::string& key, const std::string& v) { write(key, Value(v)); }

void PrefsStore::DeleteKey(const std::string& key) {
    if (!values_.count(key)) return;
    sqlite3_reset(remove_);
    sqlite3_bind_text(remove_, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(remove_) != SQLITE_DONE) Log::Error("Preferences: could not delete '" + key + "': " + sqlite3_errmsg(db_));
    else values_.erase(key);
    sqlite3_reset(remove_);
    ++diskWrites_;
}

void PrefsStore::DeleteAll() {
    std::string err;
    if (!exec(db_, "DELETE FROM prefs;", &err)) {
        Log::Error("Preferences: could not delete all keys: " + err);
        return;
    }
    values_.clear();
    ++diskWrites_;
}

void PrefsStore::Save() {
    std::string err;
    // FULL sync for this checkpoint only: what is committed reaches the disk.
    if (!exec(db_, "PRAGMA synchronous=FULL; PRAGMA wal_checkpoint(FULL); PRAGMA synchronous=NORMAL;", &err))
        Log::Error("Preferences: could not save: " + err);
}

// ----------------------------------------------------------- global store

namespace {
std::unique_ptr<PrefsStore>& current() {
    static std::unique_ptr<PrefsStore> s;
    return s;
}
PrefsStore& need() {
    auto& s = current();
    if (!s) {
        // No data directory was given (a unit test): keep the values in memory.
        std::string err;
        s = PrefsStore::Open(":memory:", &err);
    }
    return *s;
}
}  // namespace

void Prefs::Install(std::unique_ptr<PrefsStore> store) { current() = std::move(store); }
PrefsStore* Prefs::Current() { return current().get(); }

bool Prefs::OpenInDataDir(const std::string& dataDir, std::string* error) {
    std::error_code ec;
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
    uint8_t bytes[17] = {0};
    for (int i = 0; i < 4; ++i) putFloatLE(bytes + 1 + 4 * i, c[i]);
    return base64(bytes, sizeof bytes);
}

Color Prefs::DecodeColor(const std::string& text) {
    std::vector<uint8_t> b;
    if (!unbase64(text, b) || b.empty() || (b.size() - 1) % 4 != 0 || b[0] != 0 || b.size() < 17) return Color::Clear();
    return {getFloatLE(&b[1]), getFloatLE(&b[5]), getFloatLE(&b[9]), getFloatLE(&b[13])};
}

void Prefs::SetColor(const std::string& key, const Color& c) { SetString(key, EncodeColor(c)); }
Color Prefs::GetColor(const std::string& key) { return DecodeColor(GetString(key)); }

std::string DefaultDataDir() {
    if (const char* d = std::getenv("CORVADINE_DATA_DIR"); d && *d) return d;
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return (fs::path(x) / "corvadine").string();
    if (const char* h = std::getenv("HOME"); h && *h) return (fs::path(h) / ".local/share/corvadine").string();
    return (fs::current_path() / "corvadine-data").string();
}

}  // namespace cv
