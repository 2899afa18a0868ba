#pragma once
// The promotion feed as the sets read it. The feed comes from the network, so
// it is checked once, when it arrives: a document that breaks the format is
// refused whole with the problem named, and the sets never walk a slot that
// could send them out of bounds.
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/JsonReader.h"

namespace promo {

// One slot of a kept feed document.
struct IAS_Slot {
    int screen = 0;       // next-to-last character of "slotid", 1 to 9
    char letter = 0;      // last character of "slotid"
    std::string adurl;
    std::string imgurl;
};

enum class FeedSet { Main, Backscreen };

// Reads the slots of a feed document in walking order: back to front for the
// main set (whose screens must then come as 1, 2, 3... each in one run), in
// document order for the back screen (whose "adurl" must hold an "="). False
// with the problem, naming the slot by its place in the document as served.
bool ReadFeedSlots(const cv::Json& root, FeedSet set, std::vector<IAS_Slot>& out, std::string* problem);

// The part of a store address between its first "=" and the next one (or the
// end): the game's identifier. Empty when there is no "=".
std::string_view StoreIdentifier(std::string_view adurl);

// Substring test of the candidate rules; an empty needle is in nothing, so a
// blank setting or list entry never hides every promotion.
inline bool Mentions(std::string_view haystack, std::string_view needle) {
    return !needle.empty() && haystack.find(needle) != std::string_view::npos;
}

}  // namespace promo
