# Cross-builds the Windows console program (kinreaders.exe) with Debian's MinGW-w64
# (package g++-mingw-w64-x86-64-posix). The -posix compilers bring std::thread and
# std::mutex, which GoogleTest needs. Tests run the .exe files through Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KINREADERS_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KINREADERS_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KINREADERS_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KINREADERS_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KINREADERS_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(KINREADERS_WINE NAMES wine wine64)
if(KINREADERS_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KINREADERS_WINE})
endif()
