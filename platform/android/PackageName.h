#pragma once
#include <cstddef>
#include <string_view>

namespace cv::android {

// The longest package name kept: the system keeps them below 256 bytes.
inline constexpr size_t kMaxPackageNameBytes = 255;

// What an Android package name can be made of: letters, digits, "_" and
// ".", 1 to maxBytes long. Anything else (blanks, separators, control
// characters) is no package's name.
inline bool IsPackageName(std::string_view name, size_t maxBytes = kMaxPackageNameBytes) {
    if (name.empty() || name.size() > maxBytes) return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.'))
            return false;
    return true;
}

// Without the blanks (space, tab, line ends) around it.
inline std::string_view TrimBlanks(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace cv::android
