#pragma once
// A fuzz target: one function that takes any bytes and must neither crash,
// leak nor break its promises, whatever they are.
//
//     CORVADINE_FUZZ_TARGET(colour) { ...; return 0; }
//
// defines one and registers it by name. The libFuzzer programs of a fuzz
// build and the regression test of every build (which replays each saved
// input) both find it by that name.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace fuzz {

using Entry = int (*)(const uint8_t* data, size_t size);
struct Target {
    std::string name;
    Entry entry;
};

bool Register(const char* name, Entry entry);
const std::vector<Target>& Targets();
Entry Find(const std::string& name);

// A promise the code under test broke (a refusal without its message, say).
// Stops the program so that the fuzzer keeps the input; the regression test
// turns it into a failure instead.
[[noreturn]] void Fail(const std::string& what);
void SetFailHandler(std::function<void(const std::string&)> handler);  // must not return

}  // namespace fuzz

#define CORVADINE_FUZZ_TARGET(name)                                                                       \
    static int corvadine_fuzz_##name(const uint8_t* data, size_t size);                                  \
    [[maybe_unused]] static const bool corvadine_fuzz_registered_##name =                                \
        ::fuzz::Register(#name, corvadine_fuzz_##name);                                                   \
    static int corvadine_fuzz_##name(const uint8_t* data, size_t size)
