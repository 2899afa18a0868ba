#pragma once
// Times as the player reads them: minutes, seconds and hundredths,
// "01:15.50". The level HUD, its finish panel and the menu's level buttons
// all write times this way; the component offers it to any other text.
#include <string>

#include "platform/core/Component.h"
#include "platform/core/Object.h"

namespace cv {
class Text;
}

namespace shell {

// Hundredths are cut off, not rounded (0.999 s reads 00:00.99), and minutes
// are not wrapped into hours (an hour reads 60:00.00). A time below zero, or
// not a number, reads as 00:00.00.
std::string FormatSeconds(float seconds);

class FormatSecondsScript : public cv::Component {
public:
    cv::Ref<cv::Text> text;  // where ShowSeconds writes; the Text on this object when unset
    std::string prefix;      // written before the time ("Best: ")

    static std::string FormatSeconds(float seconds) { return shell::FormatSeconds(seconds); }
    void ShowSeconds(float seconds);
};

}  // namespace shell
