#include <gtest/gtest.h>
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" {
extern std::uintptr_t __stack_chk_guard;
[[noreturn]] void __stack_chk_fail();
void* __memcpy_chk(void* destination, const void* source, std::size_t length, std::size_t size);
void* __memmove_chk(void* destination, const void* source, std::size_t length, std::size_t size);
void* __mempcpy_chk(void* destination, const void* source, std::size_t length, std::size_t size);
void* __memset_chk(void* destination, int value, std::size_t length, std::size_t size);
char* __strcpy_chk(char* destination, const char* source, std::size_t size);
char* __strcat_chk(char* destination, const char* source, std::size_t size);
char* __strncpy_chk(char* destination, const char* source, std::size_t length, std::size_t size);
char* __strncat_chk(char* destination, const char* source, std::size_t length, std::size_t size);
}

namespace {

// How a failed check ends the process, on Windows and under Wine.
bool endedAtOnce(int status) { return static_cast<DWORD>(status) == STATUS_STACK_BUFFER_OVERRUN; }

// Anything that a normal end or a caught exception would run writes to the standard
// error stream, which the death tests require to stay empty.
void tellOnAnyOrderlyEnd() {
  std::atexit([] { std::fputs("atexit handler ran\n", stderr); });
  ::SetUnhandledExceptionFilter([](EXCEPTION_POINTERS*) -> LONG {
    std::fputs("exception filter ran\n", stderr);
    return EXCEPTION_CONTINUE_SEARCH;
  });
  ::AddVectoredExceptionHandler(1, [](EXCEPTION_POINTERS*) -> LONG {
    std::fputs("exception handler ran\n", stderr);
    return EXCEPTION_CONTINUE_SEARCH;
  });
}

// Writes `length` bytes into a 16-byte array on its own stack.
__attribute__((noinline)) void fillOwnBuffer(std::size_t length) {
  char buffer[16];
  volatile char* bytes = buffer;
  for (std::size_t i = 0; i < length; ++i) bytes[i] = 'x';
}

TEST(StackProtectorTest, GuardIsSeededBeforeTheProgramRuns) {
  // Not the value it holds before the seed, and with a NUL byte that a string copy cannot
  // write back in the middle of an overrun.
  EXPECT_NE(std::uintptr_t{0x00002B992DDFA232}, __stack_chk_guard);
  EXPECT_EQ(0u, __stack_chk_guard & 0xFF);
  EXPECT_NE(0u, __stack_chk_guard >> 8);
}

TEST(StackProtectorDeathTest, OverrunOfAStackBufferEndsTheProcessAtOnce) {
#if defined(__SSP_STRONG__) || defined(__SSP_ALL__) || defined(__SSP__)
  volatile std::size_t length = 64;
  EXPECT_EXIT(
      {
        tellOnAnyOrderlyEnd();
        fillOwnBuffer(length);
        std::fputs("returned\n", stderr);
      },
      endedAtOnce, "^$");
#else
  GTEST_SKIP() << "built without the stack protector";
#endif
}

TEST(StackProtectorDeathTest, FailedCheckEndsTheProcessAtOnce) {
  EXPECT_EXIT(
      {
        tellOnAnyOrderlyEnd();
        __stack_chk_fail();
      },
      endedAtOnce, "^$");
}

// Each fortified function: a call that just fits does what the plain function does; one
// byte more ends the process. The destination is 8 bytes, and holds "ab" to begin with.
TEST(StackProtectorDeathTest, FortifiedStringFunctionsStopAtTheDestinationSize) {
  struct Case {
    const char* name;
    void (*call)(char* destination, std::size_t extra);
    const char* expected;  // the destination's first 8 bytes after a call that fits
  };
  static const char kSource[] = "0123456789abcdef";
  const Case cases[] = {
      {"memcpy", [](char* d, std::size_t e) { __memcpy_chk(d, kSource, 8 + e, 8); }, "01234567"},
      {"memmove", [](char* d, std::size_t e) { __memmove_chk(d, kSource, 8 + e, 8); }, "01234567"},
      {"mempcpy",
       [](char* d, std::size_t e) {
         if (__mempcpy_chk(d, kSource, 8 + e, 8) != d + 8) std::abort();
       },
       "01234567"},
      {"memset", [](char* d, std::size_t e) { __memset_chk(d, 'z', 8 + e, 8); }, "zzzzzzzz"},
      {"strcpy", [](char* d, std::size_t e) { __strcpy_chk(d, e ? "0123456x" : "0123456", 8); },
       "0123456\0"},
      {"strcat", [](char* d, std::size_t e) { __strcat_chk(d, e ? "012345" : "01234", 8); },
       "ab01234\0"},
      {"strncpy", [](char* d, std::size_t e) { __strncpy_chk(d, "012", 8 + e, 8); },
       "012\0\0\0\0\0"},
      {"strncat", [](char* d, std::size_t e) { __strncat_chk(d, "0123456789", 5 + e, 8); },
       "ab01234\0"},
  };
  for (const Case& c : cases) {
    char destination[16] = "ab";
    c.call(destination, 0);
    EXPECT_EQ(std::string(c.expected, 8), std::string(destination, 8)) << c.name;
    EXPECT_EXIT(
        {
          tellOnAnyOrderlyEnd();
          char overrun[16] = "ab";
          c.call(overrun, 1);
        },
        endedAtOnce, "^$")
        << c.name;
  }
}

}  // namespace
