/*
 * Keeps the list of fuzz targets that static registrations fill, looks them up by name, and ends a
 * run on a broken promise through an optional handler or an abort.
 */
#include <cstdio>
#include <cstdlib>

#include "fuzz/FuzzTarget.h"

namespace fuzz {

namespace {
// Function-local, so a registration in another file's static initialiser finds the list built,
// whichever file is initialised first.
std::vector<Target>& targets() {
    static std::vector<Target> t;
    return t;
}
std::function<void(const std::string&)>& failHandler() {
    static std::function<void(const std::string&)> h;
    return h;
}
}  // namespace

bool Register(const char* name, Entry entry) {
    targets().push_back({name, entry});
    return true;
}

const std::vector<Target>& Targets() { return targets(); }

Entry Find(const std::string& name) {
    for (auto& t : targets())
        if (t.name == name) return t.entry;
    return nullptr;
}

void SetFailHandler(std::function<void(const std::string&)> handler) { failHandler() = std::move(handler); }

void Fail(const std::string& what) {
    if (failHandler()) failHandler()(what);
    std::fprintf(stderr, "fuzz target broke a promise: %s\n", what.c_str());
    std::abort();
}

}  // namespace fuzz
