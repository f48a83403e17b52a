# The hardening a distribution expects of a released binary, set by the project itself
# (not only by presets) for GCC and Clang in the optimised builds: Release and
# RelWithDebInfo. A maintainer's own flags still add to it: CFLAGS, CXXFLAGS and LDFLAGS
# reach CMake's variables as usual, and CPPFLAGS, which CMake ignores, is read here. Where
# the maintainer's flags already choose a protection (say -D_FORTIFY_SOURCE=3 or
# -fno-stack-protector), the project's flag for it is left out, so theirs holds.
#
# Cost on bench/run_bench.py's warm runs, counted by callgrind (wall time is within its
# noise): 0.35% more instructions on the large circle, 0.37% on the wide one, almost all
# from the stack protector and the CET landing pads.
#
# The paths of the source and build trees are mapped away (-ffile-prefix-map), so that the
# same commit built in two directories gives the same bytes.

option(KINREADERS_HARDEN "Harden the Release and RelWithDebInfo builds (GCC, Clang)" ON)

if(DEFINED ENV{CPPFLAGS} AND NOT "$ENV{CPPFLAGS}" STREQUAL "")
  separate_arguments(kinreaders_cppflags UNIX_COMMAND "$ENV{CPPFLAGS}")
  add_compile_options(${kinreaders_cppflags})
endif()

if(MSVC)
  return()
endif()

add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
                    -ffile-prefix-map=${CMAKE_BINARY_DIR}=build)

if(NOT KINREADERS_HARDEN)
  return()
endif()

set(kinreaders_maintainer_flags
    "$ENV{CPPFLAGS} ${CMAKE_C_FLAGS} ${CMAKE_CXX_FLAGS} ${CMAKE_EXE_LINKER_FLAGS}")
set(kinreaders_optimised "$<CONFIG:Release,RelWithDebInfo>")

# Adds the compile flags after `family` to the optimised builds unless the maintainer's
# flags mention `family`.
function(kinreaders_harden family)
  if(kinreaders_maintainer_flags MATCHES "${family}")
    return()
  endif()
  foreach(flag ${ARGN})
    add_compile_options("$<${kinreaders_optimised}:${flag}>")
  endforeach()
endfunction()

if(KINREADERS_SANITIZE OR KINREADERS_FUZZ)
  # AddressSanitizer checks every access already: its redzones catch what the stack
  # protector would, and the _FORTIFY_SOURCE wrappers (__memcpy_chk and the like) would
  # bypass its interceptors.
else()
  kinreaders_harden("stack-protector" -fstack-protector-strong)
  # Needs optimisation to act; the Debug build goes without it.
  kinreaders_harden("_FORTIFY_SOURCE" -D_FORTIFY_SOURCE=2)
endif()
kinreaders_harden("format-security" -Wformat -Werror=format-security)

if(WIN32)
  # MinGW-w64: the stack protector's guard and failure routine, and the checks of
  # _FORTIFY_SOURCE, come from the program's own src/platform/stack_protector_windows.cc,
  # not from GCC's libssp, whose seed imports advapi32's CryptGenRandom and with it DLLs
  # that are looked for beside the exe before main. So the flag is not given to the link,
  # which would add libssp. (A maintainer's own -fstack-protector reaches the link and
  # names libssp there, but the core library comes first and holds every symbol the
  # objects need, so nothing is taken from it.) ASLR (also high-entropy), NX and stack
  # probes are on by default in the PE output of today's binutils and GCC.
  if(NOT (KINREADERS_SANITIZE OR KINREADERS_FUZZ))
    set(KINREADERS_OWN_STACK_PROTECTOR ON)
  endif()
  return()
endif()

kinreaders_harden("stack-clash-protection" -fstack-clash-protection)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  kinreaders_harden("cf-protection" -fcf-protection)
endif()

# Position-independent executables, so that ASLR moves the program too. -fPIE for every
# object, the core library's too: CMake's POSITION_INDEPENDENT_CODE would build a static
# library with -fPIC, whose calls between the program's own functions may not be bound
# or inlined locally (2.7% more instructions on the bench's wide circle).
add_compile_options(-fPIE)
add_link_options(-pie)
add_link_options("$<${kinreaders_optimised}:-Wl,-z,relro>" "$<${kinreaders_optimised}:-Wl,-z,now>")
