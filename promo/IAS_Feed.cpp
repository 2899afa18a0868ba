/*
 * Turns a parsed feed document into the flat list of slots that one promotion set walks.
 * ReadFeedSlots checks and copies each slot in a single pass and gives up at the first broken
 * rule, so a caller gets either the complete list or an empty one. StoreIdentifier works
 * separately, on the address text alone.
 */
#include "promo/IAS_Feed.h"

namespace promo {

// The result is a view into adurl, so it must not outlive that text. For "id=com.game=x" it gives
// "com.game".
std::string_view StoreIdentifier(std::string_view adurl) {
    const size_t first = adurl.find('=');
    if (first == std::string_view::npos) return {};
    const size_t next = adurl.find('=', first + 1);
    return adurl.substr(first + 1, next == std::string_view::npos ? std::string_view::npos : next - first - 1);
}

bool ReadFeedSlots(const cv::Json& root, FeedSet set, std::vector<IAS_Slot>& out, std::string* problem) {
    out.clear();
    // Clears what earlier slots already added, so a refusal at slot 5 leaves no half-read list.
    // The problem pointer may be null.
    auto refuse = [&](std::string why) {
        out.clear();
        if (problem) *problem = std::move(why);
        return false;
    };
    if (!root.is_object()) return refuse("the document is not a JSON object");
    const cv::Json* slots = cv::JsonArray(root, "slots");
    if (!slots) return refuse("the document has no \"slots\" array");

    const bool main = set == FeedSet::Main;
    const size_t count = slots->size();
    out.reserve(count);
    // Starting from 0 forces the first main slot walked onto screen 1: the run 1, 1, 2 passes,
    // while 1, 3 and 1, 2, 1 are refused.
    int current = 0;
    for (size_t walked = 0; walked < count; ++walked) {
        const size_t index = main ? count - 1 - walked : walked;
        const std::string where = "slot " + std::to_string(index + 1);
        const cv::Json& slot = (*slots)[index];
        if (!slot.is_object()) return refuse(where + " is not an object");
        const std::string* slotid = cv::JsonText(slot, "slotid");
        const std::string* adurl = cv::JsonText(slot, "adurl");
        const std::string* imgurl = cv::JsonText(slot, "imgurl");
        if (!slotid) return refuse(where + " has no text \"slotid\"");
        if (!adurl) return refuse(where + " has no text \"adurl\"");
        if (!imgurl) return refuse(where + " has no text \"imgurl\"");
        if (slotid->size() < 2) return refuse(where + ": \"slotid\" \"" + *slotid + "\" is shorter than two characters");
        // The length test above keeps size() - 2 from wrapping around. A "slotid" of "ad2b" gives
        // screen 2 and letter b.
        const char digit = (*slotid)[slotid->size() - 2];
        if (digit < '1' || digit > '9')
            return refuse(where + ": \"slotid\" \"" + *slotid + "\" has no screen number 1 to 9 before its last character");
        IAS_Slot s;
        s.screen = digit - '0';
        s.letter = slotid->back();
        if (main) {
            // Screens must come as 1, 2, 3... each in one run: the selection
            // indexes its screens by number.
            if (s.screen != current && s.screen != current + 1)
                return refuse("screens out of order: screen " + std::to_string(s.screen) + " (" + where + ") after " +
                              (current ? "screen " + std::to_string(current) : std::string("none")) +
                              " in the back-to-front walk");
            current = s.screen;
        } else if (adurl->find('=') == std::string::npos) {
            return refuse(where + ": \"adurl\" has no \"=\" before the game's identifier");
        }
        s.adurl = *adurl;
        s.imgurl = *imgurl;
        out.push_back(std::move(s));
    }
    return true;
}

}  // namespace promo
