#ifndef KINREADERS_BASE_COMPILER_HINTS_H_
#define KINREADERS_BASE_COMPILER_HINTS_H_

// The compiler-specific calls the program makes, each behind a plain function, so that
// the rest of the code is standard C++20 for every compiler. A compiler none of the
// branches knows gets no hint, and the program works the same, a little slower.
#if defined(_MSC_VER) && (defined(_M_X64) || defined(_M_IX86))
#include <xmmintrin.h>
#endif

namespace kinreaders {

// Asks for the cache line at `address` to be loaded, without waiting for it: a hint
// that never faults, whatever the address.
inline void prefetchForReading(const void* address) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(address);
#elif defined(_MSC_VER) && (defined(_M_X64) || defined(_M_IX86))
  _mm_prefetch(static_cast<const char*>(address), _MM_HINT_T0);
#else
  static_cast<void>(address);
#endif
}

}  // namespace kinreaders

#endif  // KINREADERS_BASE_COMPILER_HINTS_H_
