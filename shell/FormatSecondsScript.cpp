#include "shell/FormatSecondsScript.h"

#include <cmath>
#include <cstdio>

#include "platform/core/Registry.h"
#include "platform/media/Widgets.h"

namespace shell {

std::string FormatSeconds(float seconds) {
    // The product in float, as the times are kept (0.29 s reads .29, not
    // .28); the whole hundredths in 64 bits, so no stored time overflows.
    const float scaled = seconds * 100.0f;
    const long long t = std::isfinite(scaled) && scaled > 0 && scaled < 9.0e18f ? static_cast<long long>(std::trunc(scaled)) : 0;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld.%02lld", t / 6000, (t % 6000) / 100, t % 100);
    return buf;
}

void FormatSecondsScript::ShowSeconds(float seconds) {
    cv::Text* t = text ? text.get() : GetComponent<cv::Text>();
    if (t) t->text = prefix + FormatSeconds(seconds);
}

REGISTER_COMPONENT(FormatSecondsScript, FIELDS(text, prefix), OPERATIONS(ShowSeconds));

}  // namespace shell
