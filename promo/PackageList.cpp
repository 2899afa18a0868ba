/*
 * Reads one comma-separated answer into a list the caller keeps, so several answers can share one
 * list and one cap. The text is cut to the byte limit first, then trimmed and rid of its last
 * comma, then walked piece by piece. Each piece that is not blank is refused, counted as over the
 * cap or appended, and the counts become at most one warning per cause after the loop.
 */
#include "promo/PackageList.h"

#include "platform/android/PackageName.h"
#include "platform/core/Log.h"

namespace promo {

size_t AppendPackageList(std::string_view answer, std::vector<std::string>& into, const cv::GameObject* context,
                         const PackageListLimits& limits) {
    if (answer.size() > limits.maxAnswerBytes) {
        // Whole names only: a name cut short would match other games' addresses.
        const size_t lastComma = answer.substr(0, limits.maxAnswerBytes).rfind(',');
        // With a limit of 10, "com.a,com.bcd," is cut to "com.a,". With no comma inside the limit
        // nothing is read at all.
        answer = lastComma == std::string_view::npos ? std::string_view() : answer.substr(0, lastComma + 1);
        cv::Log::Warning("Installed package list is longer than " + std::to_string(limits.maxAnswerBytes) +
                             " bytes; the rest is not read",
                         context);
    }
    std::string_view text = cv::android::TrimBlanks(answer);
    // Every name comes with its ","; only that final separator goes, so a
    // list that lacks it keeps its last name whole.
    if (!text.empty() && text.back() == ',') text.remove_suffix(1);
    size_t pieces = 0, refused = 0, appended = 0, overCap = 0;
    while (!text.empty()) {
        const size_t comma = text.find(',');
        const std::string_view piece = cv::android::TrimBlanks(text.substr(0, comma));
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        if (piece.empty()) continue;
        ++pieces;
        // The name check comes before the cap, so a malformed piece counts as refused even when
        // the list is full.
        if (!cv::android::IsPackageName(piece, limits.maxNameBytes)) {
            ++refused;
        } else if (into.size() >= limits.maxNames) {
            ++overCap;
        } else {
            into.emplace_back(piece);
            ++appended;
        }
    }
    if (refused)
        cv::Log::Warning("Installed package list: " + std::to_string(refused) +
                             (refused == 1 ? " entry that is not a package name was" : " entries that are not package names were") +
                             " left out",
                         context);
    if (overCap)
        cv::Log::Warning("Installed package list: more than " + std::to_string(limits.maxNames) + " names; " +
                             std::to_string(overCap) + " left out",
                         context);
    // Also holds for an empty answer, where both counts are 0. Names over the cap keep it false,
    // though none was appended.
    if (pieces == refused) cv::Log::Info("Installed package array length was 0", context);
    return appended;
}

}  // namespace promo
