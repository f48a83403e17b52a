// The stack protector's guard and failure routines for the MinGW build, in place of GCC's
// libssp. libssp seeds its guard with advapi32's CryptGenRandom, an import that has the
// loader bring in the cryptographic provider (rsaenh.dll) and, on Windows 8 and later,
// cryptsp.dll, whose own dependencies (bcrypt.dll, crypt32.dll) are looked for beside the
// exe first; all before main, where SetDefaultDllDirectories comes too late. A DLL of
// one of those names in a Downloads folder would run in the program. Here the guard is
// seeded from kernel32 alone, as MSVC seeds its /GS cookie, together with the CPU's random
// number generator where it has one; and a failed check ends the process at once.
//
// Built into the program only where cmake/hardening.cmake turns the stack protector on;
// as a member of the core library it is linked only when a protected function or a
// fortified string call refers to it.

#include <cpuid.h>
#include <immintrin.h>
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

// The image's own load address, which ASLR moves (high-entropy on 64-bit Windows).
extern "C" IMAGE_DOS_HEADER __ImageBase;

extern "C" {

// Read by the prologue and checked by the epilogue of every protected function. The
// value before the seed is MSVC's default cookie; the seed always replaces it.
std::uintptr_t __stack_chk_guard = 0x00002B992DDFA232;

[[noreturn]] void __stack_chk_fail();
[[noreturn]] void __chk_fail();
void* __memcpy_chk(void* destination, const void* source, std::size_t length, std::size_t size);
void* __memmove_chk(void* destination, const void* source, std::size_t length, std::size_t size);
void* __mempcpy_chk(void* destination, const void* source, std::size_t length, std::size_t size);
void* __memset_chk(void* destination, int value, std::size_t length, std::size_t size);
char* __strcpy_chk(char* destination, const char* source, std::size_t size);
char* __strcat_chk(char* destination, const char* source, std::size_t size);
char* __strncpy_chk(char* destination, const char* source, std::size_t length, std::size_t size);
char* __strncat_chk(char* destination, const char* source, std::size_t length, std::size_t size);

}  // extern "C"

namespace {

constexpr std::uintptr_t kUnseededGuard = 0x00002B992DDFA232;

// Ends the process without unwinding, running handlers or flushing anything: the stack
// may be an attacker's by now. A fail-fast (Windows 8 and later) cannot be caught by any
// exception handler in the process; before it, TerminateProcess, as MSVC's /GS does.
[[noreturn]] __attribute__((no_stack_protector)) void endAtOnce(unsigned int code) {
  if (::IsProcessorFeaturePresent(PF_FASTFAIL_AVAILABLE)) {
    __asm__ volatile("int $0x29" : : "c"(code) : "memory");
  }
  ::TerminateProcess(::GetCurrentProcess(), STATUS_STACK_BUFFER_OVERRUN);
  __builtin_trap();
}

// A 64-bit finaliser (MurmurHash3's): every input bit reaches every output bit, so that
// the guard's low bytes depend on the high-entropy parts of the sources, not only on
// the clock's slowly moving low bits.
__attribute__((no_stack_protector)) std::uint64_t mix(std::uint64_t state, std::uint64_t value) {
  state ^= value;
  state ^= state >> 33;
  state *= 0xFF51AFD7ED558CCDull;
  state ^= state >> 33;
  state *= 0xC4CEB9FE1A85EC53ull;
  state ^= state >> 33;
  return state;
}

// The CPU's random number generator, or 0 where there is none (or it keeps failing).
__attribute__((no_stack_protector, target("rdrnd"))) std::uint64_t hardwareRandom() {
  unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || (ecx & bit_RDRND) == 0) return 0;
  unsigned long long value = 0;
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (_rdrand64_step(&value)) return value;
  }
  return 0;
}

// The sources of MSVC's /GS cookie (the time as a file time, the process and thread ids,
// the performance counter, an address on the stack) with the image's address and the
// CPU's generator. The lowest byte is zero, so that a string copy that runs into the
// guard cannot write it back whole: it would have to write the NUL and go on.
__attribute__((no_stack_protector)) std::uintptr_t freshGuard() {
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  LARGE_INTEGER counter{};
  ::QueryPerformanceCounter(&counter);
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  state = mix(state, (std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime);
  state = mix(state, (std::uint64_t{::GetCurrentProcessId()} << 32) | ::GetCurrentThreadId());
  state = mix(state, static_cast<std::uint64_t>(counter.QuadPart));
  state = mix(state, reinterpret_cast<std::uintptr_t>(&now));
  state = mix(state, reinterpret_cast<std::uintptr_t>(&__ImageBase));
  state = mix(state, hardwareRandom());
  std::uintptr_t guard = static_cast<std::uintptr_t>(state) & ~std::uintptr_t{0xFF};
  if (guard == 0 || guard == kUnseededGuard) guard = kUnseededGuard ^ 0x5A5A5A5A5A5A5A00ull;
  return guard;
}

// A TLS callback: the loader calls it once the DLLs the exe imports are initialised and
// before the exe's entry point, so before any code of the program, the C runtime's start
// and the constructors included, has a protected frame. Changing the guard while such a
// frame is live would fail its check on return; this callback and what it calls are
// built without the protector. The callbacks run in the order of their sections: .CRT$XLB
// comes before the runtime's own (.CRT$XLC and later).
__attribute__((no_stack_protector)) void NTAPI seedGuard(PVOID, DWORD reason, PVOID) {
  static bool seeded = false;
  if (reason != DLL_PROCESS_ATTACH || seeded) return;
  seeded = true;
  __stack_chk_guard = freshGuard();
}

__attribute__((section(".CRT$XLB"), used)) const PIMAGE_TLS_CALLBACK kSeedGuardCallback = seedGuard;

}  // namespace

extern "C" {

void __stack_chk_fail() { endAtOnce(FAST_FAIL_STACK_COOKIE_CHECK_FAILURE); }

// The checks that _FORTIFY_SOURCE puts in front of MinGW's string functions where the
// compiler knows the destination's size: a copy longer than it ends the process.
void __chk_fail() { endAtOnce(FAST_FAIL_RANGE_CHECK_FAILURE); }

void* __memcpy_chk(void* destination, const void* source, std::size_t length, std::size_t size) {
  if (length > size) __chk_fail();
  return __builtin_memcpy(destination, source, length);
}

void* __memmove_chk(void* destination, const void* source, std::size_t length, std::size_t size) {
  if (length > size) __chk_fail();
  return __builtin_memmove(destination, source, length);
}

void* __mempcpy_chk(void* destination, const void* source, std::size_t length, std::size_t size) {
  if (length > size) __chk_fail();
  return static_cast<char*>(__builtin_memcpy(destination, source, length)) + length;
}

void* __memset_chk(void* destination, int value, std::size_t length, std::size_t size) {
  if (length > size) __chk_fail();
  return __builtin_memset(destination, value, length);
}

char* __strcpy_chk(char* destination, const char* source, std::size_t size) {
  const std::size_t length = __builtin_strlen(source);
  if (length >= size) __chk_fail();
  return static_cast<char*>(__builtin_memcpy(destination, source, length + 1));
}

char* __strcat_chk(char* destination, const char* source, std::size_t size) {
  const std::size_t kept = __builtin_strlen(destination);
  const std::size_t added = __builtin_strlen(source);
  if (kept >= size || added >= size - kept) __chk_fail();
  __builtin_memcpy(destination + kept, source, added + 1);
  return destination;
}

char* __strncpy_chk(char* destination, const char* source, std::size_t length, std::size_t size) {
  if (length > size) __chk_fail();
  return __builtin_strncpy(destination, source, length);
}

char* __strncat_chk(char* destination, const char* source, std::size_t length, std::size_t size) {
  const std::size_t kept = __builtin_strlen(destination);
  const std::size_t added = ::strnlen(source, length);
  if (kept >= size || added >= size - kept) __chk_fail();
  __builtin_memcpy(destination + kept, source, added);
  destination[kept + added] = '\0';
  return destination;
}

}  // extern "C"
