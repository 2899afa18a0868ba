/*
 * Checks a web address, hands it to a replaceable opener or to SDL, and remembers the ones that
 * went through. The check comes first, so neither route sees an address that failed it. The opener
 * and the record are function-local statics shared by the whole process, without locking.
 */
#include "platform/media/UrlOpener.h"

#include <SDL.h>

#include <cctype>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"

namespace cv {

namespace {
std::function<bool(const std::string&)>& opener() {
    static std::function<bool(const std::string&)> fn;
    return fn;
}
std::vector<std::string>& record() {
    static std::vector<std::string> list;
    return list;
}
// Only s is folded to lower case, so the prefix must be written in lower case.
bool startsWithNoCase(const std::string& s, const char* prefix) {
    size_t i = 0;
    for (; prefix[i]; ++i)
        if (i >= s.size() || std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    return true;
}
// How a refused address appears in the log: it may come from outside, so
// control characters are spelled out (no forged lines) and it is cut short.
std::string printable(const std::string& a) {
    // Counts bytes of the input: a newline becomes the four characters \x0a, so the result can be
    // longer than this.
    constexpr size_t kShown = 200;
    std::string out;
    for (size_t i = 0; i < a.size() && i < kShown; ++i) {
        const unsigned char c = static_cast<unsigned char>(a[i]);
        if (c < 0x20 || c == 0x7f) {
            static const char* hex = "0123456789abcdef";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    if (a.size() > kShown) out += "...";
    return out;
}
}  // namespace

bool Url::IsWebAddress(const std::string& a) {
    size_t hostStart = 0;
    if (startsWithNoCase(a, "https://")) hostStart = 8;
    else if (startsWithNoCase(a, "http://")) hostStart = 7;
    else return false;
    if (a.size() > 4096) return false;
    // Unsigned, so that UTF-8 bytes from 0x80 up don't compare as negative and get refused as
    // control characters.
    for (unsigned char c : a)
        if (c <= 0x20 || c == 0x7f) return false;
    // A host must follow: not empty, not straight into a path, query or user part.
    if (hostStart >= a.size()) return false;
    const char first = a[hostStart];
    return first != '/' && first != '?' && first != '#' && first != '@' && first != ':';
}

bool Url::Open(const std::string& address) {
    if (!IsWebAddress(address)) {
        Log::Warning("Not opening '" + printable(address) + "': only http and https addresses are opened");
        return false;
    }
    bool ok = true;
    // An installed opener wins even in a headless run, and its result decides whether the address
    // is recorded. With neither an opener nor a windowed engine, ok stays true and the address is
    // just recorded.
    if (auto& fn = opener()) ok = fn(address);
    else if (Engine::Exists() && !Engine::Get().headless()) {
        ok = SDL_OpenURL(address.c_str()) == 0;
        if (!ok) Log::Warning("Could not open '" + address + "': " + SDL_GetError());
    }
    if (ok) record().push_back(address);
    return ok;
}

void Url::SetOpener(std::function<bool(const std::string&)> fn) { opener() = std::move(fn); }
const std::vector<std::string>& Url::opened() { return record(); }
void Url::ClearOpened() { record().clear(); }

}  // namespace cv
