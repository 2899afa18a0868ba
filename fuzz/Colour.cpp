// The stored form of colours: any text reads as a colour or as (0, 0, 0, 0),
// and what is written reads back bit for bit.
#include <cstring>

#include "fuzz/FuzzTarget.h"
#include "platform/prefs/Prefs.h"

CORVADINE_FUZZ_TARGET(colour) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const cv::Color c = cv::Prefs::DecodeColor(text);
    const std::string stored = cv::Prefs::EncodeColor(c);
    if (stored.size() != 24) fuzz::Fail("a stored colour is not 24 characters");
    const cv::Color back = cv::Prefs::DecodeColor(stored);
    if (std::memcmp(&back, &c, sizeof c) != 0) fuzz::Fail("a colour does not read back as written");
    return 0;
}
