// Promotion feeds: whatever the bytes, the reader either refuses the
// document with its problem named, or gives slots the sets can walk without
// leaving their lists.
#include <string>
#include <vector>

#include "fuzz/FuzzTarget.h"
#include "platform/json/JsonReader.h"
#include "promo/IAS_Feed.h"

CORVADINE_FUZZ_TARGET(feed) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string problem;
    // The manager's own limits: 2 MiB and 32 levels deep.
    const std::optional<cv::Json> doc = cv::ReadJson(text, {size_t{2} << 20, 32}, &problem);
    if (!doc) {
        if (problem.empty()) fuzz::Fail("a document was refused without its problem");
        return 0;
    }
    for (const promo::FeedSet set : {promo::FeedSet::Main, promo::FeedSet::Backscreen}) {
        std::vector<promo::IAS_Slot> slots;
        problem.clear();
        if (!promo::ReadFeedSlots(*doc, set, slots, &problem)) {
            if (problem.empty()) fuzz::Fail("a feed was refused without its problem");
            if (!slots.empty()) fuzz::Fail("a refused feed left slots behind");
            continue;
        }
        int lastScreen = 0;
        for (const promo::IAS_Slot& s : slots) {
            if (s.screen < 1 || s.screen > 9) fuzz::Fail("a slot names a screen outside 1 to 9");
            // The main set indexes its screens by number: 1, 2, 3... each in one run.
            if (set == promo::FeedSet::Main && s.screen != lastScreen && s.screen != lastScreen + 1)
                fuzz::Fail("the main set's screens skip or go backwards");
            lastScreen = s.screen;
            const std::string_view id = promo::StoreIdentifier(s.adurl);
            if (!id.empty() && (id.data() < s.adurl.data() || id.data() + id.size() > s.adurl.data() + s.adurl.size()))
                fuzz::Fail("a store identifier lies outside its address");
            if (set == promo::FeedSet::Backscreen && s.adurl.find('=') == std::string::npos)
                fuzz::Fail("a back-screen slot has an address without \"=\"");
        }
    }
    return 0;
}
