// A failed property ends the run like a crash, so libFuzzer keeps the input.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

// The do/while (0) shell makes the check a single statement, so it can be the body of an unbraced
// if. The condition is evaluated once, and unlike assert it still runs when NDEBUG is defined.
#define FUZZ_CHECK(cond)                                                                \
  do {                                                                                  \
    if (!(cond)) {                                                                      \
      std::fprintf(stderr, "property failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
      std::abort();                                                                     \
    }                                                                                   \
  } while (0)

// Borrows the input without copying: the view is not NUL-terminated and must not outlive the
// buffer.
inline std::string_view fuzz_text(const unsigned char* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}
