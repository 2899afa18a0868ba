#pragma once
// Files of the app's data directory. A part of the game that keeps files
// (the promotion images) gets a folder of its own there, so nothing it does
// can reach the preferences store or anything else. Names handed in may come
// from outside input: every call takes a plain file name only, works through
// the open folder (never through a path that could be swapped), never follows
// a symbolic link and never creates anything outside the folder. Failures
// come back as text, never as exceptions.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cv::files {

using Clock = std::chrono::system_clock;

// The wall clock that file times are set from and compared with; tests put
// a manual one in. An empty function restores the system's.
Clock::time_point Now();
void SetClock(std::function<Clock::time_point()> clock);

// Longest plain name, so that a temporary name built on it still fits every
// file system the game runs on.
inline constexpr size_t kMaxPlainName = 200;

// A name that means one file directly inside a folder on every platform:
// letters, digits and "._-+~" only; not empty, not longer than
// kMaxPlainName, no ".." in it, not starting with "." or "-" and not ending
// with ".". Separators, control characters, NUL, percent signs and every
// other byte make a name not plain.
bool IsPlainFileName(std::string_view name);

// A whole-file write is made under a temporary name first and renamed over
// the real one. A crash can leave such a file behind; this gives the name it
// was meant for, or nothing for any other name.
std::optional<std::string> PartialWriteOf(std::string_view name);

enum class EntryKind { File, Link, Folder, Other };

struct Entry {
    std::string name;
    EntryKind kind = EntryKind::Other;  // the entry itself: a link is a Link, never what it points at
    Clock::time_point modified;
    uint64_t size = 0;
};

class DataFolder {
public:
    // Opens the folder `name` (a plain name) directly inside dataDir, making
    // it (and dataDir) when missing. The folder may not be a link.
    static std::shared_ptr<DataFolder> Open(const std::string& dataDir, const std::string& name, std::string* error);
    ~DataFolder();
    DataFolder(const DataFolder&) = delete;
    DataFolder& operator=(const DataFolder&) = delete;

    // dataDir + "/" + name: for messages.
    const std::string& path() const { return path_; }

    // Each call below takes a plain name (or a partial write's name where it
    // says so); any other name fails with an error and touches nothing.

    // A regular file of that name (a link, a folder or a pipe is not).
    bool IsFile(const std::string& name) const;
    // The whole of a regular file of at most maxBytes.
    bool Read(const std::string& name, size_t maxBytes, std::string& out, std::string* error) const;
    // Replaces (or makes) the file with exactly these bytes: written and
    // flushed under a temporary name, then renamed. An entry of that name
    // that is not a regular file is left alone and the write fails.
    bool Write(const std::string& name, std::string_view bytes, std::string* error) const;
    // Sets the last write time of a regular file.
    bool SetModified(const std::string& name, Clock::time_point when, std::string* error) const;
    // Deletes a regular file (a partial write's name is taken too); one that
    // is not there counts as deleted; anything else is left alone and fails.
    bool Remove(const std::string& name, std::string* error) const;
    // What is directly inside, without "." and "..".
    bool List(std::vector<Entry>& out, std::string* error) const;

private:
    DataFolder(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    int fd_;
    std::string path_;
};

}  // namespace cv::files
