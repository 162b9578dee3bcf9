// What a fuzz target checks beyond "it did not crash": a property that does
// not hold ends the process with a message and an abort, so that libFuzzer
// keeps the input as a crash and the replay test fails on it.
#pragma once

#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void PropertyFailed(const char* property, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: property does not hold: %s\n", file, line, property);
    std::abort();
}

#define FUZZ_CHECK(property) \
    ((property) ? static_cast<void>(0) : PropertyFailed(#property, __FILE__, __LINE__))
