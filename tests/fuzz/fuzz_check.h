#ifndef CONV_TESTS_FUZZ_FUZZ_CHECK_H
#define CONV_TESTS_FUZZ_FUZZ_CHECK_H

#include <cstdio>
#include <cstdlib>

// A property that must hold for every input. A broken one aborts, which both
// libFuzzer and the corpus replay under ctest report as a failure with this text.
#define FUZZ_CHECK(condition)                                                                     \
    do {                                                                                          \
        if (!(condition)) {                                                                       \
            std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                         \
        }                                                                                         \
    } while (false)

#endif
