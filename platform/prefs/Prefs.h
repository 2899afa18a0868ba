#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>

#include "platform/core/MathUtil.h"

struct sqlite3;
struct sqlite3_stmt;

namespace cv {

// The persistent preferences store: int, float and string keys in one SQLite
// file. Every write is committed before the call returns (write-ahead log, so
// an application crash loses nothing); Save() and closing also make the
// writes survive a power loss. Reads come from memory.
class PrefsStore {
public:
    // Opens (or creates) the store file. A file that is not a readable store
    // is moved aside with a time-stamped name and a fresh store is started.
    // Returns nullptr, with the reason in *error, when the file can't be
    // created at all (an unwritable data directory).
    static std::unique_ptr<PrefsStore> Open(const std::string& path, std::string* error);
    ~PrefsStore();

    int GetInt(const std::string& key, int def = 0) const;
    float GetFloat(const std::string& key, float def = 0.0f) const;
    std::string GetString(const std::string& key, const std::string& def = "") const;
    bool HasKey(const std::string& key) const;
    void SetInt(const std::string& key, int v);
    void SetFloat(const std::string& key, float v);
    void SetString(const std::string& key, const std::string& v);
    void DeleteKey(const std::string& key);
    void DeleteAll();
    void Save();

    using Value = std::variant<int, float, std::string>;
    // The stored value as written (nullptr when absent).
    const Value* Find(const std::string& key) const {
        auto it = values_.find(key);
        return it == values_.end() ? nullptr : &it->second;
    }

    const std::string& path() const { return path_; }
    size_t size() const { return values_.size(); }
    // Number of writes that reached the disk (unchanged values don't).
    uint64_t diskWrites() const { return diskWrites_; }

private:
    PrefsStore() = default;
    bool init(std::string* error);
    bool write(const std::string& key, const Value& v);

    std::string path_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* upsert_ = nullptr;
    sqlite3_stmt* remove_ = nullptr;
    std::map<std::string, Value> values_;
    uint64_t diskWrites_ = 0;
};

// The game's face of the store (the one opened by the executable or a test).
class Prefs {
public:
    static void Install(std::unique_ptr<PrefsStore> store);  // replaces the current one
    static PrefsStore* Current();
    // Opens <dataDir>/prefs.db and installs it; false (logged) when impossible.
    static bool OpenInDataDir(const std::string& dataDir, std::string* error = nullptr);

    static int GetInt(const std::string& key, int def = 0);
    static float GetFloat(const std::string& key, float def = 0.0f);
    static std::string GetString(const std::string& key, const std::string& def = "");
    static bool HasKey(const std::string& key);
    static void SetInt(const std::string& key, int v);
    static void SetFloat(const std::string& key, float v);
    static void SetString(const std::string& key, const std::string& v);
    static void DeleteKey(const std::string& key);
    static void DeleteAll();
    static void Save();

    // Colours in their fixed stored form: Base64 of a zero tag byte and four
    // little-endian floats (24 characters). A value that doesn't decode to
    // that reads as (0, 0, 0, 0).
    static void SetColor(const std::string& key, const Color& c);
    static Color GetColor(const std::string& key);
    static std::string EncodeColor(const Color& c);
    static Color DecodeColor(const std::string& text);
};

// Where the game keeps its files: --data-dir, else $CORVADINE_DATA_DIR, else
// $XDG_DATA_HOME/corvadine, else ~/.local/share/corvadine.
std::string DefaultDataDir();

}  // namespace cv
