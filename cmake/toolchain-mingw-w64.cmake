# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (posix threads),
# running the results under Wine's 64-bit loader.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Static: the programs run without MinGW's runtime DLLs next to them. Programs
# that use Qt's DLLs share their C++ runtime instead (BRENNIX_STATIC_RUNTIME=OFF):
# one runtime for both sides of every call.
if(NOT DEFINED BRENNIX_STATIC_RUNTIME OR BRENNIX_STATIC_RUNTIME)
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
endif()
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(BRENNIX_WINE64 wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
  find_program(BRENNIX_WINE64 wine64)
  if(BRENNIX_WINE64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${BRENNIX_WINE64})
  endif()
endif()
