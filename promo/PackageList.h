#pragma once
// The installed package list as the Android side answers it: package names,
// each followed by ",". The answer is outside text, so it is read within
// caps and only plain package names are kept; the names are only ever
// compared with store addresses.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/android/PackageName.h"

namespace cv { class GameObject; }

namespace promo {

// The maker's package prefixes, asked for in this order.
inline constexpr const char* kMakerPackagePrefixes[2] = {"com.drunwick.", "com.kelvora."};

struct PackageListLimits {
    // Of one answer only this much is read, up to its last "," within it.
    size_t maxAnswerBytes = 256 * 1024;
    // Longer names are no package's.
    size_t maxNameBytes = cv::android::kMaxPackageNameBytes;
    // The list of installed games as a whole holds at most this many.
    size_t maxNames = 4096;
};

// Appends the names of one answer to `into`: the answer trimmed, its final
// "," dropped, split at "," with each piece trimmed; blank pieces and pieces
// that are not package names are left out. With no name to take, logs
// "Installed package array length was 0". Returns how many were appended.
size_t AppendPackageList(std::string_view answer, std::vector<std::string>& into,
                         const cv::GameObject* context = nullptr, const PackageListLimits& limits = {});

}  // namespace promo
