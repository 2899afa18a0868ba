// The libFuzzer entry of one fuzz program; which target it runs is fixed
// when it is built.
#include <cstdio>
#include <cstdlib>

#include "fuzz/FuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fuzz::Entry entry = [] {
        const fuzz::Entry e = fuzz::Find(CORVADINE_FUZZ_NAME);
        if (!e) {
            std::fprintf(stderr, "no fuzz target named %s\n", CORVADINE_FUZZ_NAME);
            std::abort();
        }
        return e;
    }();
    return entry(data, size);
}
