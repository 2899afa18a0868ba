/*
 * Keeps preferences in an in-memory map and mirrors each change into one SQLite file through two
 * connections. The calling thread's connection commits a change at once or fails at once; the
 * other belongs to a background thread that retries failed writes and runs the checkpoints. A
 * change updates the map first, then commits directly or, while the thread still holds older
 * writes, joins its queue. The queue, commit counts and retry times are shared under the Writer's
 * mutex, but the map has no lock, so calls on a store must not overlap. The thread starts as the
 * last step of opening and is joined first on closing.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sqlite3.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/core/Log.h"
#include "platform/prefs/Prefs.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace cv {

namespace {
// These numbers are stored in the kind column and must equal the index of the matching type in
// PrefsStore::Value, which is what bindAndStep writes. Reordering either one would misread
// existing files.
enum Kind { kInt = 0, kFloat = 1, kString = 2 };

// Short waits only: at start a briefly held lock (a backup tool) is worth
// half a second; the writer thread gives up quickly and tries again later;
// the caller's connection never waits at all.
constexpr int kOpenBusyMs = 500;
constexpr int kWriterBusyMs = 100;
// The wait between the thread's failed attempts doubles up to the cap: 100, 200, 400, 800, 1600,
// then 2000 ms each time.
constexpr milliseconds kFirstRetry{100};
constexpr milliseconds kMaxRetry{2000};
// How long the destructor lets Flush wait. The thread tries no further once it is told to stop.
constexpr milliseconds kCloseGrace{200};

// Suffixes of the files SQLite keeps beside a database. The array `had` in Open has one slot for
// the main file and one for each of these, so its size and its loops must follow this list.
const char* const kSidecars[] = {"-wal", "-shm", "-journal"};

// What went wrong, in words a player understands; the library's own text
// follows for the log when it adds something.
std::string describe(sqlite3* db, int rc) {
    // An extended code carries its primary code in the low byte: SQLITE_IOERR_WRITE is 778, and
    // 778 & 0xff is 10, SQLITE_IOERR.
    const int primary = rc & 0xff;
    // The system errno is asked for only after codes that come from a failed system call; for the
    // others it could be left over from something earlier. Zero means that there is none to go by.
    const int sys = (primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN || primary == SQLITE_FULL ||
                     primary == SQLITE_READONLY)
                        ? (db ? sqlite3_system_errno(db) : 0)
                        : 0;
    std::string words;
    // The library reads errno late, after other calls may have changed it;
    // a failed write under a file-size limit is that limit.
    rlimit fsize{};
    const bool sizeLimited = getrlimit(RLIMIT_FSIZE, &fsize) == 0 && fsize.rlim_cur != RLIM_INFINITY;
    // The errno is more exact than the library's code, so it is tried first: SQLITE_IOERR with
    // ENOSPC reads "the disk is full", not "a disk error".
    if (sys == ENOSPC || sys == EDQUOT) words = "the disk is full";
    else if (sys == EFBIG || (sizeLimited && (rc == SQLITE_IOERR_WRITE || rc == SQLITE_IOERR_SHMSIZE)))
        words = "the file has reached the size limit";
    else if (sys == EROFS) words = "the disk is read-only";
    else if (sys == EACCES || sys == EPERM) words = "permission denied";
    else if (sys == EISDIR) words = "it is a directory";
    else {
        switch (primary) {
            case SQLITE_BUSY:
            case SQLITE_LOCKED: words = "the file is in use by another program"; break;
            case SQLITE_FULL: words = "the disk is full"; break;
            case SQLITE_READONLY: words = "the file is read-only"; break;
            case SQLITE_PERM:
            case SQLITE_AUTH: words = "permission denied"; break;
            case SQLITE_CORRUPT:
            case SQLITE_NOTADB: words = "the file is damaged"; break;
            default: words = sys ? std::strerror(sys) : "a disk error";
        }
    }
    // The handle can be null when opening failed for lack of memory; then only the generic text
    // for the code is available.
    const char* detail = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    // The " (" is a separator that UnsavedProgressText relies on to cut the detail off for the
    // player.
    return words + " (" + (detail ? detail : sqlite3_errstr(rc)) + ")";
}

// Decides whether Open may move the file aside, so only codes about the file's content count. A
// lock, a full disk or a missing permission says nothing about the content. Masking covers the
// extended forms of both codes.
bool notAStoreCode(int rc) {
    const int primary = rc & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// UTC, so the names don't jump with time zone or daylight saving. It has a resolution of one
// second; moveAside adds a number when that isn't enough.
std::string timestamp() {
    const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
    return buf;
}

// Doesn't follow a symbolic link, so a link to nowhere still counts as a name in use. A lookup
// that fails, for instance in an unreadable directory, reads as absent.
bool exists(const std::string& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

// A rename that fails rather than replace what is there.
bool renameNoReplace(const std::string& from, const std::string& to, int* err) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // EINVAL and ENOSYS mean that the flag or the call isn't supported, and only they lead to the
    // fallbacks. Any other error, such as EEXIST, is the real answer and goes to the caller.
    if (errno != EINVAL && errno != ENOSYS) {
        *err = errno;
        return false;
    }
    // A file system without that flag: a hard link can't replace either.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return true;
    }
    // EPERM and ENOTSUP point to a file system without hard links. What remains is plain rename,
    // which replaces its target, so the name is looked up first.
    if (errno != EPERM && errno != ENOTSUP) {
        *err = errno;
        return false;
    }
    if (exists(to)) {
        *err = EEXIST;
        return false;
    }
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    *err = errno;
    return false;
}

// A rename or a new file survives a power loss only once its directory entry is synced too. This
// is best effort: a directory that can't be opened is skipped. A bare file name has no parent
// path, hence ".".
void syncDirectoryOf(const std::string& path) {
    const fs::path dir = fs::path(path).parent_path();
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Moves the file and whatever the library keeps beside it to
// <path>.corrupt-<UTC time>[-N], a name none of them has yet (two damaged
// files in one second each keep their own copy).
bool moveAside(const std::string& path, std::string* aside, std::string* error) {
    const std::string stem = path + ".corrupt-" + timestamp();
    // The first try has no number, the later ones end in -2 to -999. A name counts as taken if the
    // file or one of its sidecars has it, so that a moved set stays together under one name.
    for (int n = 1; n < 1000; ++n) {
        const std::string base = n == 1 ? stem : stem + "-" + std::to_string(n);
        bool taken = exists(base);
        for (const char* s : kSidecars) taken = taken || exists(base + s);
        if (taken) continue;
        int err = 0;
        if (!renameNoReplace(path, base, &err)) {
            // Someone took the name after the check above; the next number is tried.
            if (err == EEXIST) continue;
            *error = std::strerror(err);
            return false;
        }
        // A log beside a fresh store would be replayed into it.
        for (const char* s : kSidecars)
            if (exists(path + s) && !renameNoReplace(path + s, base + s, &err)) {
                *error = std::string("could not move ") + path + s + ": " + std::strerror(err);
                return false;
            }
        syncDirectoryOf(path);
        *aside = base;
        return true;
    }
    *error = "too many moved-aside copies";
    return false;
}

// Finalizes on scope exit, which covers the many early returns in init. A statement left open
// would make sqlite3_close refuse to close the connection. Finalizing null does nothing.
struct Stmt {
    sqlite3_stmt* s = nullptr;
    ~Stmt() { sqlite3_finalize(s); }
};

// Runs one or more statements in order and stops at the first that fails, leaving its code in *rc.
bool exec(sqlite3* db, const char* sql, int* rc) {
    *rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    return *rc == SQLITE_OK;
}

// Undoes whatever a failed statement left open.
void rollbackIfOpen(sqlite3* db) {
    // Autocommit is off only inside a transaction. Some errors, a full disk among them, can make
    // SQLite roll back by itself, and a second ROLLBACK would then be an error.
    if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
}

// Writes one key, or deletes it when v is null. The caller's connection uses it outside a
// transaction, where the step is a whole commit; Writer::apply uses it inside one. The statements
// must belong to the same connection.
int bindAndStep(sqlite3_stmt* upsert, sqlite3_stmt* remove, const std::string& key, const PrefsStore::Value* v) {
    sqlite3_stmt* st = v ? upsert : remove;
    // A statement that was stepped can't take new bindings until it is reset.
    sqlite3_reset(st);
    sqlite3_bind_text(st, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    if (v) {
        sqlite3_bind_int(st, 2, static_cast<int>(v->index()));
        // Text is bound with its byte count, so a string with a zero byte inside is stored whole.
        if (auto* i = std::get_if<int>(v)) sqlite3_bind_int64(st, 3, *i);
        else if (auto* f = std::get_if<float>(v)) sqlite3_bind_double(st, 3, *f);
        else {
            auto& s = std::get<std::string>(*v);
            sqlite3_bind_text(st, 3, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
        }
    }
    int rc = sqlite3_step(st);
    // Ends the statement now, so that it holds no lock on the file until the next write. The step
    // has already returned the precise error, so the result of the reset isn't needed.
    sqlite3_reset(st);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Replacing by primary key means that writing the same value twice leaves the same row, so a
// retried batch does no harm.
const char* const kUpsertSql = "INSERT OR REPLACE INTO prefs (key, kind, value) VALUES (?1, ?2, ?3);";
const char* const kRemoveSql = "DELETE FROM prefs WHERE key = ?1;";

// When the second statement fails, the first stays prepared; closeAll or the Writer's destructor
// finalizes it.
bool prepare(sqlite3* db, sqlite3_stmt** upsert, sqlite3_stmt** remove, int* rc) {
    *rc = sqlite3_prepare_v2(db, kUpsertSql, -1, upsert, nullptr);
    if (*rc == SQLITE_OK) *rc = sqlite3_prepare_v2(db, kRemoveSql, -1, remove, nullptr);
    return *rc == SQLITE_OK;
}
}  // namespace

// ------------------------------------------------------------ the writer

// The store's own thread and connection: syncs what the caller's connection
// committed, and owns the writes that could not be committed at once.
struct PrefsStore::Writer {
    // Writes waiting for the disk, newest value per key; clearAll runs first.
    struct Batch {
        bool clearAll = false;
        // No value means delete the key. Setting "a" to 1, then to 2, then deleting it while
        // writes are held back leaves a single entry without a value.
        std::map<std::string, std::optional<Value>> ops;
        bool empty() const { return !clearAll && ops.empty(); }
    };

    // Once the thread runs, only the thread uses this connection and its statements, so they are
    // used without the mutex.
    sqlite3* db = nullptr;
    sqlite3_stmt* upsert = nullptr;
    sqlite3_stmt* remove = nullptr;

    // Guards the fields from pending to backoff. It is released around disk work, so a caller that
    // takes it doesn't wait for the disk.
    mutable std::mutex m;
    // wake tells the thread that there is work or a stop; settled tells Flush that an attempt has
    // ended, well or badly.
    std::condition_variable wake, settled;
    Batch pending;
    // A batch has left pending and is being committed without the lock. Pending can be empty
    // during that time although the file is still behind.
    bool inFlight = false;
    bool stop = false;
    // Number of Flush calls waiting; while it isn't zero, retries keep to the shortest wait.
    int flushing = 0;
    uint64_t committed = 0, synced = 0;  // commit counts: all, and those on the disk
    std::string error;
    // The zero time point lies in the past, so it means "due at once".
    Clock::time_point retryAt{}, syncAt{};
    milliseconds backoff = kFirstRetry;
    std::thread thread;

    // The thread must be joined before its connection is closed. Setting stop under the mutex
    // keeps the thread from missing it between its check and its wait. If init failed before
    // starting the thread, there is nothing to join.
    ~Writer() {
        {
            std::lock_guard<std::mutex> lk(m);
            stop = true;
        }
        wake.notify_all();
        if (thread.joinable()) thread.join();
        sqlite3_finalize(upsert);
        sqlite3_finalize(remove);
        if (db) sqlite3_close(db);
    }

    // Needs the mutex held. True means that no older write is waiting, which is the condition for
    // a direct commit by the caller.
    bool idle() const { return pending.empty() && !inFlight; }

    // Commits the batch as one transaction, so after a failure none of it is in the file and the
    // whole batch can be put back.
    bool apply(const Batch& b, std::string* why) {
        int rc = SQLITE_OK;
        // Takes the write lock at the start, waiting up to kWriterBusyMs, so that another writer
        // is met here and not halfway through the batch.
        bool ok = exec(db, "BEGIN IMMEDIATE;", &rc);
        if (ok && b.clearAll) ok = exec(db, "DELETE FROM prefs;", &rc);
        for (auto it = b.ops.begin(); ok && it != b.ops.end(); ++it) {
            rc = bindAndStep(upsert, remove, it->first, it->second ? &*it->second : nullptr);
            ok = rc == SQLITE_OK;
        }
        if (ok) ok = exec(db, "COMMIT;", &rc);
        if (ok) return true;
        *why = describe(db, rc);
        // Comes after describe, because the rollback would replace the connection's error text.
        rollbackIfOpen(db);
        return false;
    }

    // What is committed reaches the disk: the checkpoint syncs the log, then
    // copies it into the file and syncs that.
    bool sync() {
        // A passive checkpoint doesn't wait for other connections and may copy only part of the
        // log. With 12 frames in the log and 9 copied the result is false, and the thread tries
        // again.
        int log = -1, done = -1;
        const int rc = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &log, &done);
        return rc == SQLITE_OK && done == log;
    }

    // Older writes (a batch that failed) go back under the newer ones.
    void putBack(Batch&& older) {
        if (pending.clearAll) return;  // the newer wipe covers them
        // try_emplace keeps a newer value where both batches have the key: a failed {a=1, b=2}
        // under a pending {a=5} gives {a=5, b=2}.
        for (auto& [k, v] : older.ops) pending.ops.try_emplace(k, std::move(v));
        // An older wipe comes before all the newer writes, so it can lead the merged batch.
        pending.clearAll = older.clearAll;
    }

    // Each pass does one job, first a due write, else a due sync, else sleep. After a job it
    // starts over, because the state may have changed while the mutex was released. Stop ends the
    // loop even if writes are pending, which is why the destructor calls Flush first.
    void run() {
        std::unique_lock<std::mutex> lk(m);
        while (!stop) {
            const auto now = Clock::now();
            if (!pending.empty() && now >= retryAt) {
                Batch b = std::move(pending);
                // Moving copies the clearAll flag and leaves the map in an unspecified state, so
                // pending is reset explicitly; otherwise a wipe would run again.
                pending = Batch{};
                inFlight = true;
                // Calls made during the commit see inFlight and queue into the fresh pending
                // batch.
                lk.unlock();
                std::string why;
                const bool ok = apply(b, &why);
                lk.lock();
                inFlight = false;
                if (ok) {
                    ++committed;
                    error.clear();
                    backoff = kFirstRetry;
                } else {
                    putBack(std::move(b));
                    error = why;
                    // With the backoff grown to 2 s, a Flush of 200 ms would get one attempt; at
                    // 100 ms it can get more.
                    retryAt = Clock::now() + (flushing ? kFirstRetry : backoff);
                    backoff = std::min(backoff * 2, kMaxRetry);
                }
                settled.notify_all();
                continue;
            }
            if (committed > synced && now >= syncAt) {
                // The caller may commit during the sync, and that commit may miss it. If committed
                // goes from 7 to 8 meanwhile, synced becomes 7 and another pass syncs the eighth.
                const uint64_t upTo = committed;
                lk.unlock();
                const bool ok = sync();
                lk.lock();
                if (ok) synced = std::max(synced, upTo);
                else syncAt = Clock::now() + kFirstRetry;
                settled.notify_all();
                continue;
            }
            // Sleeps until the earlier of the two due times, or without limit when nothing is
            // owed. An early wake-up only costs another pass.
            auto until = Clock::time_point::max();
            if (!pending.empty()) until = std::min(until, retryAt);
            if (committed > synced) until = std::min(until, syncAt);
            if (until == Clock::time_point::max()) wake.wait(lk);
            else wake.wait_until(lk, until);
        }
    }
};

// ------------------------------------------------------------- the store

PrefsStore::PrefsStore() = default;

// Tries init once. A file that isn't a store is moved aside and init runs again on a new object;
// any other failure returns nullptr. The error pointer may be null.
std::unique_ptr<PrefsStore> PrefsStore::Open(const std::string& path, std::string* error) {
    // A file-size limit must read as a failed write, not end the game.
    struct sigaction old {};
    // Only the default action, which ends the process, is replaced; a handler that is already
    // installed stays.
    if (sigaction(SIGXFSZ, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) signal(SIGXFSZ, SIG_IGN);

    std::unique_ptr<PrefsStore> s(new PrefsStore());
    s->path_ = path;
    // Without a Writer, changes stop at the map, Save does nothing and Flush returns true.
    if (path == ":memory:" || path.empty()) {
        s->memoryOnly_ = true;
        return s;
    }
    // Noted before init, which can create these files: slot 0 is the store, slots 1 to 3 follow
    // kSidecars.
    bool had[4] = {exists(path)};
    for (int i = 0; i < 3; ++i) had[i + 1] = exists(path + kSidecars[i]);

    std::string why;
    bool notAStore = false;
    if (s->init(&why, &notAStore)) return s;
    // Both connections must be closed before their files are removed or renamed.
    s->closeAll();
    if (!notAStore) {
        // Leave no trace of an attempt that made nothing usable.
        if (!had[0]) {
            // Sidecars are removed only if the store file is new as well: a log beside an existing
            // file can hold commits that aren't in that file yet.
            std::error_code ec;
            fs::remove(path, ec);
            for (int i = 0; i < 3; ++i)
                if (!had[i + 1]) fs::remove(path + kSidecars[i], ec);
        }
        if (error) *error = "cannot open the preferences store " + path + ": " + why;
        return nullptr;
    }

    std::string aside, err;
    if (!moveAside(path, &aside, &err)) {
        if (error) *error = "the preferences store " + path + " is not a store (" + why + ") and could not be moved aside: " + err;
        return nullptr;
    }
    Log::Error("Preferences store " + path + " was not a store (" + why + "); moved it to " + aside +
               " and started with empty preferences");
    s.reset(new PrefsStore());
    s->path_ = path;
    // There is no second move; whatever fails now is returned to the caller.
    if (s->init(&why, &notAStore)) {
        syncDirectoryOf(path);
        return s;
    }
    s->closeAll();
    if (error) *error = "cannot open the preferences store " + path + ": " + why;
    return nullptr;
}

// Changes nothing in the file until it is known to be a store or empty, then loads the map and
// starts the thread. On failure it may leave handles open and values loaded, so the caller must
// run closeAll.
bool PrefsStore::init(std::string* error, bool* notAStore) {
    *notAStore = false;
    std::error_code ec;
    if (fs::is_directory(path_, ec)) {
        *error = "it is a directory";
        return false;
    }
    int rc = sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    auto fail = [&](int code) {
        *error = describe(db_, code);
        *notAStore = notAStoreCode(code);
        return false;
    };
    if (rc != SQLITE_OK) return fail(rc);
    // describe needs extended codes to recognise SQLITE_IOERR_WRITE.
    sqlite3_extended_result_codes(db_, 1);
    // The library opens a write-protected file read-only without a word.
    if (sqlite3_db_readonly(db_, "main") == 1) {
        *error = "the file is read-only";
        return false;
    }
    sqlite3_busy_timeout(db_, kOpenBusyMs);

    // Ours, empty, or someone else's?
    bool havePrefs = false, haveOthers = false;
    {
        // Opening doesn't read the file yet. This query does, so a file that isn't a database
        // fails here with SQLITE_NOTADB.
        Stmt q;
        if ((rc = sqlite3_prepare_v2(db_, "SELECT name FROM sqlite_master WHERE type = 'table';", -1, &q.s, nullptr)) != SQLITE_OK)
            return fail(rc);
        while ((rc = sqlite3_step(q.s)) == SQLITE_ROW) {
            const char* n = reinterpret_cast<const char*>(sqlite3_column_text(q.s, 0));
            const std::string name = n ? n : "";
            // Tables whose names begin with "sqlite_" belong to the library, such as
            // sqlite_sequence, and don't make the file someone else's.
            if (name == "prefs") havePrefs = true;
            else if (name.rfind("sqlite_", 0) != 0) haveOthers = true;
        }
        if (rc != SQLITE_DONE) return fail(rc);
    }
    if (havePrefs) {
        Stmt q;
        if ((rc = sqlite3_prepare_v2(db_, "PRAGMA table_info(prefs);", -1, &q.s, nullptr)) != SQLITE_OK) return fail(rc);
        // Each of the three names adds one, so a table without "kind" reaches only 2 and is
        // refused.
        int found = 0;
        while ((rc = sqlite3_step(q.s)) == SQLITE_ROW) {
            const char* n = reinterpret_cast<const char*>(sqlite3_column_text(q.s, 1));
            const std::string col = n ? n : "";
            if (col == "key" || col == "kind" || col == "value") ++found;
        }
        if (rc != SQLITE_DONE) return fail(rc);
        if (found != 3) {
            *error = "its prefs table has other columns";
            *notAStore = true;
            return false;
        }
    } else if (haveOthers) {
        *error = "it holds another program's tables";
        *notAStore = true;
        return false;
    }
    {
        // A sound file gives a single row, "ok"; otherwise the first row describes a problem and
        // goes into the error.
        Stmt q;
        if ((rc = sqlite3_prepare_v2(db_, "PRAGMA quick_check;", -1, &q.s, nullptr)) != SQLITE_OK) return fail(rc);
        rc = sqlite3_step(q.s);
        if (rc != SQLITE_ROW) return fail(rc);
        const char* verdict = reinterpret_cast<const char*>(sqlite3_column_text(q.s, 0));
        if (!verdict || std::strcmp(verdict, "ok") != 0) {
            *error = std::string("it fails its integrity check (") + (verdict ? verdict : "?") + ")";
            *notAStore = true;
            return false;
        }
    }
    // Only now is the file known to be ours to change. Write-ahead log with
    // NORMAL sync: a commit is one append and no sync; the writer thread's
    // checkpoints do the syncing, never this connection.
    if (!exec(db_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA wal_autocheckpoint=0;", &rc))
        return fail(rc);
    // The value column has no declared type, so SQLite keeps numbers and text as they were bound.
    if (!havePrefs &&
        !exec(db_, "CREATE TABLE prefs (key TEXT PRIMARY KEY NOT NULL, kind INTEGER NOT NULL, value) WITHOUT ROWID;", &rc))
        return fail(rc);
    {
        Stmt q;
        if ((rc = sqlite3_prepare_v2(db_, "SELECT key, kind, value FROM prefs;", -1, &q.s, nullptr)) != SQLITE_OK)
            return fail(rc);
        while ((rc = sqlite3_step(q.s)) == SQLITE_ROW) {
            const char* k = reinterpret_cast<const char*>(sqlite3_column_text(q.s, 0));
            if (!k) continue;
            switch (sqlite3_column_int(q.s, 1)) {
                case kInt: values_[k] = static_cast<int>(sqlite3_column_int64(q.s, 2)); break;
                case kFloat: values_[k] = static_cast<float>(sqlite3_column_double(q.s, 2)); break;
                // Kinds other than 0 and 1 are read as text. The byte count keeps embedded zero
                // bytes, and a null value becomes an empty string.
                default: {
                    const char* v = reinterpret_cast<const char*>(sqlite3_column_text(q.s, 2));
                    values_[k] = std::string(v ? v : "", static_cast<size_t>(sqlite3_column_bytes(q.s, 2)));
                }
            }
        }
        if (rc != SQLITE_DONE) {
            values_.clear();
            return fail(rc);
        }
    }
    if (!prepare(db_, &upsert_, &remove_, &rc)) return fail(rc);
    // From here on a locked file fails at once on this connection, and change hands the write to
    // the thread.
    sqlite3_busy_timeout(db_, 0);

    auto w = std::make_unique<Writer>();
    rc = sqlite3_open_v2(path_.c_str(), &w->db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_extended_result_codes(w->db, 1);
        sqlite3_busy_timeout(w->db, kWriterBusyMs);
        if (exec(w->db, "PRAGMA synchronous=NORMAL; PRAGMA wal_autocheckpoint=0;", &rc))
            prepare(w->db, &w->upsert, &w->remove, &rc);
    }
    // The notAStore flag stays false, so a failure of the second connection never gets the file
    // moved aside.
    if (rc != SQLITE_OK) {
        *error = describe(w->db, rc);
        return false;
    }
    // Syncs what the file already holds (a log left by a crash, a new file).
    w->committed = 1;
    // Starts last, when the connection and counts are set. The raw pointer stays valid because
    // moving the unique_ptr doesn't move the Writer, whose destructor joins the thread.
    w->thread = std::thread([raw = w.get()] { raw->run(); });
    writer_ = std::move(w);
    return true;
}

// Also copes with a store that init left half open. The statements must go before their
// connection, and the cleared pointers make a second call harmless.
void PrefsStore::closeAll() {
    writer_.reset();
    sqlite3_finalize(upsert_);
    sqlite3_finalize(remove_);
    upsert_ = remove_ = nullptr;
    if (db_) sqlite3_close(db_);
    db_ = nullptr;
    values_.clear();
}

// Flush can also fail because only the sync is outstanding. The values are then committed, so
// nothing is logged.
PrefsStore::~PrefsStore() {
    if (writer_ && !Flush(kCloseGrace) && unsaved())
        Log::Error("Preferences: some values could not be saved to " + path_ + ": " + writeError());
    closeAll();
}

// A value of another type gives the default, without conversion: after SetFloat("x", 1.0f),
// GetInt("x", 7) returns 7. The other typed getters do the same.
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

// Updates the map, then commits directly if the thread holds nothing, or else queues. A failed
// commit becomes the first queued write, and later ones line up behind it.
void PrefsStore::change(const std::string& key, const Value* v) {
    if (v) values_[key] = *v;
    else values_.erase(key);
    ++diskWrites_;
    if (!writer_) return;
    Writer& w = *writer_;
    {
        std::lock_guard<std::mutex> lk(w.m);
        if (!w.idle()) {
            // Behind a kept write: the file must see them in order.
            if (v) w.pending.ops[key] = *v;
            else w.pending.ops[key] = std::nullopt;
            // No wake-up is needed: the thread is either committing, and looks at pending
            // afterwards, or already has a retry time.
            return;
        }
    }
    // Runs without the mutex. The queue can't fill up meanwhile, because only the store's own
    // calls and a failed batch in flight add to it.
    const int rc = bindAndStep(upsert_, remove_, key, v);
    const std::string why = rc == SQLITE_OK ? "" : describe(db_, rc);
    if (rc != SQLITE_OK) rollbackIfOpen(db_);
    {
        std::lock_guard<std::mutex> lk(w.m);
        if (rc == SQLITE_OK) ++w.committed;
        else {
            if (v) w.pending.ops[key] = *v;
            else w.pending.ops[key] = std::nullopt;
            w.error = why;
            w.retryAt = Clock::now() + w.backoff;
        }
    }
    w.wake.notify_one();
}

void PrefsStore::SetInt(const std::string& key, int v) {
    auto it = values_.find(key);
    // The comparison includes the type, so setting int 1 over a stored float 1.0 is a real change.
    if (it != values_.end() && it->second == Value(v)) return;  // same value: no disk work
    const Value val(v);
    change(key, &val);
}

void PrefsStore::SetFloat(const std::string& key, float v) {
    auto it = values_.find(key);
    // NaN is not equal to itself, so setting it again is written again.
    if (it != values_.end() && it->second == Value(v)) return;
    const Value val(v);
    change(key, &val);
}

void PrefsStore::SetString(const std::string& key, const std::string& v) {
    auto it = values_.find(key);
    if (it != values_.end() && it->second == Value(v)) return;
    const Value val(v);
    change(key, &val);
}

void PrefsStore::DeleteKey(const std::string& key) {
    if (!values_.count(key)) return;
    change(key, nullptr);
}

void PrefsStore::DeleteAll() {
    values_.clear();
    ++diskWrites_;
    if (!writer_) return;
    Writer& w = *writer_;
    {
        std::lock_guard<std::mutex> lk(w.m);
        if (!w.idle()) {
            // The wipe makes the queued writes pointless, so they are dropped. A batch already in
            // flight lands first and is then wiped.
            w.pending = Writer::Batch{};
            w.pending.clearAll = true;
            return;
        }
    }
    int rc = SQLITE_OK;
    const bool ok = exec(db_, "DELETE FROM prefs;", &rc);
    const std::string why = ok ? "" : describe(db_, rc);
    if (!ok) rollbackIfOpen(db_);
    {
        std::lock_guard<std::mutex> lk(w.m);
        if (ok) ++w.committed;
        else {
            w.pending = Writer::Batch{};
            w.pending.clearAll = true;
            w.error = why;
            w.retryAt = Clock::now() + w.backoff;
        }
    }
    w.wake.notify_one();
}

void PrefsStore::Save() {
    if (!writer_) return;
    {
        std::lock_guard<std::mutex> lk(writer_->m);
        // Makes both a kept write and a sync due now; the backoff stays as it is.
        writer_->retryAt = writer_->syncAt = Clock::time_point{};
    }
    writer_->wake.notify_one();
}

// Makes everything due, then checks again after each attempt of the thread. Work that finishes
// right at the deadline still counts.
bool PrefsStore::Flush(milliseconds grace) {
    if (!writer_) return true;
    Writer& w = *writer_;
    const auto deadline = Clock::now() + grace;
    std::unique_lock<std::mutex> lk(w.m);
    ++w.flushing;
    w.retryAt = w.syncAt = Clock::time_point{};
    w.wake.notify_one();
    const bool done = w.settled.wait_until(lk, deadline, [&] { return w.idle() && w.synced == w.committed; });
    --w.flushing;
    return done;
}

// Stays true while a batch is in flight, so a running retry doesn't look like a recovery.
bool PrefsStore::unsaved() const {
    if (!writer_) return false;
    std::lock_guard<std::mutex> lk(writer_->m);
    return !writer_->idle();
}

// No old text outlives the failure: kept writes leave the queue only through a successful commit
// by the thread, which clears it.
std::string PrefsStore::writeError() const {
    if (!writer_) return "";
    std::lock_guard<std::mutex> lk(writer_->m);
    return writer_->error;
}

// False right after opening, since the commit count starts one ahead, until the first complete
// checkpoint. A memory-only store is never durable.
bool PrefsStore::durable() const {
    if (!writer_) return !memoryOnly_;
    std::lock_guard<std::mutex> lk(writer_->m);
    return writer_->idle() && writer_->synced == writer_->committed;
}

}  // namespace cv
