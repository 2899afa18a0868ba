#pragma once
// Holding the preferences store's file locked the way another program would:
// a second connection in this process, or a separate process.
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace storelocks {

// A second connection that holds the write lock until released.
struct LockHolder {
    sqlite3* db = nullptr;
    explicit LockHolder(const std::filesystem::path& file, bool exclusive) {
        sqlite3_open(file.c_str(), &db);
        if (exclusive) sqlite3_exec(db, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; COMMIT; BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr);
        else sqlite3_exec(db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr);
    }
    void release() {
        if (!db) return;
        sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        db = nullptr;
    }
    ~LockHolder() { release(); }
};

// Another process holding the store locked: it takes the lock, says so, and
// lets go when the pipe closes.
struct LockingProcess {
    pid_t pid = -1;
    int toChild = -1;
    LockingProcess(const std::filesystem::path& file, bool exclusive) {
        int go[2], ready[2];
        if (pipe(go) != 0 || pipe(ready) != 0) return;
        pid = fork();
        if (pid == 0) {
            close(go[1]);
            close(ready[0]);
            LockHolder h(file, exclusive);
            char c = 'r';
            if (write(ready[1], &c, 1) != 1) _exit(1);
            while (read(go[0], &c, 1) > 0) {}
            h.release();
            _exit(0);
        }
        close(go[0]);
        close(ready[1]);
        toChild = go[1];
        char c;
        if (read(ready[0], &c, 1) != 1) pid = -1;
        close(ready[0]);
    }
    void release() {
        if (toChild >= 0) close(toChild);
        toChild = -1;
        if (pid > 0) waitpid(pid, nullptr, 0);
        pid = -1;
    }
    ~LockingProcess() { release(); }
};

}  // namespace storelocks
