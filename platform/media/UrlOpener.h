#pragma once
#include <functional>
#include <string>
#include <vector>

namespace cv {

// Opening a web page with the system. Only http and https addresses are
// handed on, straight to SDL's opener (which starts the desktop's handler
// without a shell); anything else is refused and logged. Headless runs open
// nothing and only remember what they were asked to open.
class Url {
public:
    // An http:// or https:// address with a host and no blanks or control
    // characters.
    static bool IsWebAddress(const std::string& address);
    // True when the address was handed on (or, headless, recorded).
    static bool Open(const std::string& address);
    // Replaces what a handed-on address goes to (tests); empty restores the
    // default: the system in windowed runs, the record in headless ones.
    static void SetOpener(std::function<bool(const std::string&)> opener);
    // Every address handed on in this process, in order.
    static const std::vector<std::string>& opened();
    static void ClearOpened();
};

}  // namespace cv
