#pragma once
// A property that must hold for every input: when it fails the run stops like a crash, so
// the fuzzer saves the input that broke it.
#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(expr)                                                                                               \
    do {                                                                                                               \
        if (!(expr)) {                                                                                                 \
            std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #expr);                           \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (false)
