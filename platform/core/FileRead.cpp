/*
 * Checks a path's type and size before opening it, then fills the caller's string with a single
 * read. Failures found before that read leave out as it was.
 */
#include "platform/core/FileRead.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace cv {

namespace {
// Megabytes round down: 33554432 gives "32 MB", while 1048575, one short of a megabyte, is printed
// in bytes.
std::string megabytes(size_t bytes) {
    return bytes >= (size_t(1) << 20) ? std::to_string(bytes >> 20) + " MB" : std::to_string(bytes) + " bytes";
}
}  // namespace

bool ReadWholeFile(const std::string& path, size_t maxBytes, std::string& out, std::string* why) {
    namespace fs = std::filesystem;
    auto fail = [&](const std::string& w) {
        if (why) *why = w;
        return false;
    };
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (ec || !fs::exists(st)) return fail("no such file");
    if (fs::is_directory(st)) return fail("it is a directory");
    if (!fs::is_regular_file(st)) return fail("it is not a regular file");
    const uintmax_t size = fs::file_size(path, ec);
    if (ec) return fail(ec.message());
    // The limit is inclusive, and testing it before out is sized means an oversized file costs no
    // memory.
    if (size > maxBytes) return fail("larger than " + megabytes(maxBytes));
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return fail(std::strerror(errno));
    out.assign(static_cast<size_t>(size), '\0');
    // Asks for no more than the size taken above, so bytes appended since then are left out.
    const size_t got = size ? std::fread(out.data(), 1, out.size(), f) : 0;
    const bool err = std::ferror(f) != 0;
    std::fclose(f);
    if (err) return fail("read error");
    out.resize(got);  // it may have shrunk since
    return true;
}

}  // namespace cv
