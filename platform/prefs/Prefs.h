#pragma once
#include <chrono>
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
// file. Reads come from memory, and every write lands there first, so the
// game always sees what the player did.
//
// A write is then committed on the calling thread without waiting for any
// lock (write-ahead log: an application crash loses nothing), and a thread of
// the store's own checkpoints with a sync so that the commit also survives a
// power loss. A write that can't be committed at once (another program holds
// the file, the disk is full, the file stopped being writable) is kept and
// handed to that thread, which retries until it lands; later writes queue
// behind it so the file never goes back in time. No call waits on the disk.
class PrefsStore {
public:
    // Opens (or creates) the store file. Only a file that is not a store
    // (corrupt, not a database, tables of some other program) is moved aside,
    // under a name no other file has, and a fresh store is started. Anything
    // else that stops the store from opening (locked by another program, no
    // permission, read-only, disk full) returns nullptr with the reason in
    // *error and leaves the file exactly as it was. ":memory:" keeps the
    // values in memory only.
    static std::unique_ptr<PrefsStore> Open(const std::string& path, std::string* error);
    ~PrefsStore();  // a last short try to save, then closes

    int GetInt(const std::string& key, int def = 0) const;
    float GetFloat(const std::string& key, float def = 0.0f) const;
    std::string GetString(const std::string& key, const std::string& def = "") const;
    bool HasKey(const std::string& key) const;
    void SetInt(const std::string& key, int v);
    void SetFloat(const std::string& key, float v);
    void SetString(const std::string& key, const std::string& v);
    void DeleteKey(const std::string& key);
    void DeleteAll();
    // Asks for everything written so far to reach the disk now (and for kept
    // writes to be tried again at once); never waits.
    void Save();
    // Waits up to `grace` for every write to be committed and synced; true
    // when nothing is left unsaved. For the end of a run and for tests, never
    // for a frame.
    bool Flush(std::chrono::milliseconds grace);

    // Some value the game has is not in the file yet: its write failed and is
    // being retried.
    bool unsaved() const;
    // Why the latest attempt failed, in words for the player ("the disk is
    // full"); empty once a commit succeeds again.
    std::string writeError() const;
    // Every value is committed and synced to the disk.
    bool durable() const;

    using Value = std::variant<int, float, std::string>;
    // The stored value as written (nullptr when absent).
    const Value* Find(const std::string& key) const {
        auto it = values_.find(key);
        return it == values_.end() ? nullptr : &it->second;
    }
    // Every key with its value as written, in key order.
    const std::map<std::string, Value>& values() const { return values_; }

    const std::string& path() const { return path_; }
    size_t size() const { return values_.size(); }
    // Number of writes sent towards the disk (unchanged values aren't).
    uint64_t diskWrites() const { return diskWrites_; }

private:
    struct Writer;
    PrefsStore();
    bool init(std::string* error, bool* notAStore);
    void change(const std::string& key, const Value* v);  // nullptr: delete
    void closeAll();

    std::string path_;
    bool memoryOnly_ = false;
    sqlite3* db_ = nullptr;  // the caller's connection: never waits for a lock
    sqlite3_stmt* upsert_ = nullptr;
    sqlite3_stmt* remove_ = nullptr;
    std::map<std::string, Value> values_;
    uint64_t diskWrites_ = 0;
    std::unique_ptr<Writer> writer_;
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
