#pragma once
#include <cstddef>
#include <string>

namespace cv {

// Reads a whole regular file of at most maxBytes. False with the reason in
// words ("it is a directory", "larger than 32 MB") otherwise: reading a
// directory through a stream throws, and a device or a pipe may never end.
bool ReadWholeFile(const std::string& path, size_t maxBytes, std::string& out, std::string* why);

}  // namespace cv
