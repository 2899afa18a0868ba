/*
 * Reads, writes, lists and deletes files in one folder through an open descriptor, so operations
 * keep addressing the same folder even if its path is later renamed or replaced. Open() makes the
 * folder if needed, and the descriptor is held until the object is destroyed. Names given by
 * callers are checked before they reach the system, links inside the folder are not followed, and
 * only regular files are read or changed. Write() fills a temporary file and renames it over the
 * target; PartialWriteOf() recognises such temporary names. Functions with an error parameter put
 * the reason for a failure there if it is not null.
 */
#include "platform/files/DataFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace cv::files {

namespace {

std::mutex g_clockMutex;
std::function<Clock::time_point()> g_clock;

constexpr std::string_view kPartTag = ".part-";
constexpr size_t kPartDigits = 8;

std::string errnoText(const std::string& what, int err) { return what + ": " + std::strerror(err); }

// Returns false so that callers can fill the message and fail in one statement.
bool refuse(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// ASCII only: slashes, spaces, control characters and the bytes of multi-byte UTF-8 characters are
// refused.
bool plainChar(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-' || c == '+' || c == '~';
}

bool hexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

Clock::time_point fromTimespec(const struct timespec& ts) {
    const auto d = std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(d));
}

struct timespec toTimespec(Clock::time_point t) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    struct timespec ts{};
    ts.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    ts.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    // Division rounds towards zero, but tv_nsec must not be negative. For 1.5 s before the epoch
    // the division gives -1 s and -500000000 ns, which becomes -2 s and +500000000 ns.
    if (ts.tv_nsec < 0) {
        ts.tv_nsec += 1'000'000'000;
        ts.tv_sec -= 1;
    }
    return ts;
}

EntryKind kindOf(mode_t mode) {
    if (S_ISREG(mode)) return EntryKind::File;
    if (S_ISLNK(mode)) return EntryKind::Link;
    if (S_ISDIR(mode)) return EntryKind::Folder;
    return EntryKind::Other;
}

std::string temporaryName(const std::string& name) {
    static std::atomic<uint32_t> counter{0};
    // Process id, clock and counter are mixed so that names made at the same moment or by two
    // processes rarely clash; uniqueness itself comes from O_EXCL in Write().
    const uint32_t seed = static_cast<uint32_t>(::getpid()) * 2654435761u ^
                          static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                          (counter.fetch_add(1) * 40503u);
    char tag[kPartDigits + 1];
    std::snprintf(tag, sizeof tag, "%08x", seed);
    // For example, save.dat becomes .save.dat.part-0012ab3f. The leading dot keeps it from passing
    // IsPlainFileName().
    return "." + name + std::string(kPartTag) + tag;
}

// Opens a regular file of the folder without following a link or waiting on
// a pipe; -1 with *error otherwise.
int openRegular(int dir, const std::string& name, int flags, std::string* error) {
    // O_NONBLOCK stops the open from hanging on a pipe that has no writer; for regular files it
    // has no effect.
    const int fd = ::openat(dir, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        refuse(error, err == ELOOP ? name + " is a link, not a file" : errnoText("cannot open " + name, err));
        return -1;
    }
    struct stat st{};
    // The check is made on the open descriptor, so the file tested is the one the caller will use.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        refuse(error, name + " is not a regular file");
        return -1;
    }
    return fd;
}

}  // namespace

Clock::time_point Now() {
    // The lock is held while the installed clock runs, so that function must not call Now() or
    // SetClock() itself.
    std::lock_guard<std::mutex> lock(g_clockMutex);
    return g_clock ? g_clock() : Clock::now();
}

void SetClock(std::function<Clock::time_point()> clock) {
    std::lock_guard<std::mutex> lock(g_clockMutex);
    g_clock = std::move(clock);
}

bool IsPlainFileName(std::string_view name) {
    if (name.empty() || name.size() > kMaxPlainName) return false;
    if (name.front() == '.' || name.front() == '-' || name.back() == '.') return false;
    if (name.find("..") != std::string_view::npos) return false;
    for (unsigned char c : name)
        if (!plainChar(c)) return false;
    return true;
}

std::optional<std::string> PartialWriteOf(std::string_view name) {
    if (name.size() < 1 + kPartTag.size() + kPartDigits || name.front() != '.') return std::nullopt;
    const std::string_view digits = name.substr(name.size() - kPartDigits);
    for (char c : digits)
        if (!hexDigit(c)) return std::nullopt;
    // For .a.txt.part-0012ab3f, rest is a.txt.part- and target is a.txt. A tag with nothing before
    // it is refused, as is a target that is not a plain name.
    const std::string_view rest = name.substr(1, name.size() - 1 - kPartDigits);
    if (rest.size() <= kPartTag.size() || rest.substr(rest.size() - kPartTag.size()) != kPartTag) return std::nullopt;
    const std::string_view target = rest.substr(0, rest.size() - kPartTag.size());
    if (!IsPlainFileName(target)) return std::nullopt;
    return std::string(target);
}

// ------------------------------------------------------------- DataFolder

std::shared_ptr<DataFolder> DataFolder::Open(const std::string& dataDir, const std::string& name, std::string* error) {
    if (dataDir.empty()) {
        refuse(error, "there is no data directory");
        return nullptr;
    }
    if (!IsPlainFileName(name)) {
        refuse(error, "not a plain folder name: " + name);
        return nullptr;
    }
    // The data directory is the player's (or the platform's) choice: it is
    // taken as given, links included. Our own folder inside it is not.
    std::error_code ec;
    // The error code is ignored here, since a directory that could not be made shows up as a
    // failure of the open below.
    std::filesystem::create_directories(dataDir, ec);
    const int base = ::open(dataDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (base < 0) {
        const int err = errno;
        refuse(error, errnoText("cannot open the data directory " + dataDir, err));
        return nullptr;
    }
    if (::mkdirat(base, name.c_str(), 0700) != 0 && errno != EEXIST) {
        const int err = errno;
        refuse(error, errnoText("cannot make " + dataDir + "/" + name, err));
        ::close(base);
        return nullptr;
    }
    const int fd = ::openat(base, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int err = errno;
    ::close(base);
    if (fd < 0) {
        refuse(error, err == ELOOP || err == ENOTDIR ? dataDir + "/" + name + " is not a folder (a link or a file is in its place)"
                                                     : errnoText("cannot open " + dataDir + "/" + name, err));
        return nullptr;
    }
    return std::shared_ptr<DataFolder>(new DataFolder(fd, dataDir + "/" + name));
}

DataFolder::~DataFolder() {
    if (fd_ >= 0) ::close(fd_);
}

bool DataFolder::IsFile(const std::string& name) const {
    if (!IsPlainFileName(name)) return false;
    struct stat st{};
    return ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

bool DataFolder::Read(const std::string& name, size_t maxBytes, std::string& out, std::string* error) const {
    out.clear();
    if (!IsPlainFileName(name)) return refuse(error, "not a plain file name: " + name);
    const int fd = openRegular(fd_, name, O_RDONLY, error);
    if (fd < 0) return false;
    struct stat st{};
    ::fstat(fd, &st);
    // The limit is tested before the buffer is sized, so an oversized file never costs its memory.
    if (static_cast<uint64_t>(st.st_size) > maxBytes) {
        ::close(fd);
        return refuse(error, name + " is larger than " + std::to_string(maxBytes) + " bytes");
    }
    out.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    // The file may grow while it is read; what is past the size it had is not taken.
    while (got < out.size()) {
        const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            out.clear();
            return refuse(error, errnoText("cannot read " + name, err));
        }
        // The file became shorter than its recorded size; out is then cut to the bytes really
        // read.
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    out.resize(got);
    return true;
}

bool DataFolder::Write(const std::string& name, std::string_view bytes, std::string* error) const {
    if (!IsPlainFileName(name)) return refuse(error, "not a plain file name: " + name);
    struct stat st{};
    // A missing file passes, as it will be created. Without this check the rename would replace a
    // link or pipe of that name.
    if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode))
        return refuse(error, name + " is not a regular file; it is left alone");
    std::string temp;
    int fd = -1;
    // O_EXCL makes the open fail if the name exists, so no other writer's temporary file is
    // reused; a clash gets a new name, up to 4 tries.
    for (int attempt = 0; attempt < 4 && fd < 0; ++attempt) {
        temp = temporaryName(name);
        fd = ::openat(fd_, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        const int err = errno;
        if (fd < 0 && err != EEXIST) return refuse(error, errnoText("cannot write " + name, err));
    }
    if (fd < 0) return refuse(error, "cannot write " + name + ": no free temporary name");
    // Drops the temporary file on failure. The caller passes errno by value, because close() and
    // unlinkat() may change it.
    auto fail = [&](const std::string& what, int err) {
        ::close(fd);
        ::unlinkat(fd_, temp.c_str(), 0);
        return refuse(error, errnoText(what, err));
    };
    size_t put = 0;
    while (put < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + put, bytes.size() - put);
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes sets no errno, so EIO stands in; carrying on could loop forever.
        if (n <= 0) {
            const int err = n < 0 ? errno : EIO;
            return fail("cannot write " + name, err);
        }
        put += static_cast<size_t>(n);
    }
    // On disk before it takes the real name, so a power cut leaves the old
    // file or the new one, never a short one.
    if (::fsync(fd) != 0) {
        const int err = errno;
        return fail("cannot write " + name, err);
    }
    // Past this call the descriptor must not be closed again, so these failures clean up by hand
    // instead of through fail().
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlinkat(fd_, temp.c_str(), 0);
        return refuse(error, errnoText("cannot write " + name, err));
    }
    // Both names are in the same folder, so the rename replaces the old file in one step and
    // readers see either the old content or the new.
    if (::renameat(fd_, temp.c_str(), fd_, name.c_str()) != 0) {
        const int err = errno;
        ::unlinkat(fd_, temp.c_str(), 0);
        return refuse(error, errnoText("cannot write " + name, err));
    }
    return true;
}

bool DataFolder::SetModified(const std::string& name, Clock::time_point when, std::string* error) const {
    if (!IsPlainFileName(name)) return refuse(error, "not a plain file name: " + name);
    const int fd = openRegular(fd_, name, O_RDONLY, error);
    if (fd < 0) return false;
    struct timespec times[2];
    times[0].tv_sec = 0;
    // Leaves the access time as it is; only times[1], the modification time, is set.
    times[0].tv_nsec = UTIME_OMIT;
    times[1] = toTimespec(when);
    const bool ok = ::futimens(fd, times) == 0;
    const int err = errno;
    ::close(fd);
    return ok ? true : refuse(error, errnoText("cannot set the time of " + name, err));
}

bool DataFolder::Remove(const std::string& name, std::string* error) const {
    // Names of unfinished writes are allowed too, although they start with a dot, so that
    // leftovers can be deleted.
    if (!IsPlainFileName(name) && !PartialWriteOf(name)) return refuse(error, "not a plain file name: " + name);
    struct stat st{};
    if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        const int err = errno;
        // A file already gone counts as deleted, here and if it vanishes before the unlink.
        if (err == ENOENT) return true;
        return refuse(error, errnoText("cannot delete " + name, err));
    }
    if (!S_ISREG(st.st_mode)) return refuse(error, name + " is not a regular file; it is left alone");
    if (::unlinkat(fd_, name.c_str(), 0) != 0) {
        const int err = errno;
        if (err != ENOENT) return refuse(error, errnoText("cannot delete " + name, err));
    }
    return true;
}

bool DataFolder::List(std::vector<Entry>& out, std::string* error) const {
    out.clear();
    // A descriptor of its own: a listing has a read position.
    const int fd = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        return refuse(error, errnoText("cannot list " + path_, err));
    }
    // On success the stream owns fd and closedir() closes it; on failure it must be closed here.
    DIR* d = ::fdopendir(fd);
    if (!d) {
        const int err = errno;
        ::close(fd);
        return refuse(error, errnoText("cannot list " + path_, err));
    }
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st{};
        if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
        Entry entry;
        entry.name = name;
        entry.kind = kindOf(st.st_mode);
        entry.modified = fromTimespec(st.st_mtim);
        entry.size = static_cast<uint64_t>(st.st_size);
        out.push_back(std::move(entry));
    }
    ::closedir(d);
    return true;
}

}  // namespace cv::files
