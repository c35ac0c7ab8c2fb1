# Cross-compiles for macOS 12 with zig, which carries the macOS C library
# headers and the system libraries' link stubs, so no Apple SDK is needed.
# One architecture a build: FOLIOSWITCH_MACOS_ARCH is arm64 or x86_64 (see
# the macos-* presets and scripts/cross-macos, which joins the two).
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_VERSION 21)  # Darwin 21 is macOS 12
set(CMAKE_OSX_DEPLOYMENT_TARGET 12.0)

set(FOLIOSWITCH_MACOS_ARCH arm64 CACHE STRING "arm64 or x86_64")
if(FOLIOSWITCH_MACOS_ARCH STREQUAL "arm64")
  set(CMAKE_SYSTEM_PROCESSOR arm64)
  set(zig_target aarch64-macos.12.0-none)
elseif(FOLIOSWITCH_MACOS_ARCH STREQUAL "x86_64")
  set(CMAKE_SYSTEM_PROCESSOR x86_64)
  set(zig_target x86_64-macos.12.0-none)
else()
  message(FATAL_ERROR "FOLIOSWITCH_MACOS_ARCH must be arm64 or x86_64")
endif()

# The wrappers in cmake/zig run the zig that scripts/install-deps keeps in
# the user's cache folder (or $ZIG): say so now if it is not there, or if it
# is not the running user's own: then another user could have put it there,
# or could change it while it runs (scripts/trusted-path; the wrappers check
# the folder itself before each run, everything in it is checked here).
if(DEFINED ENV{ZIG})
  set(zig_program "$ENV{ZIG}")
  set(zig_trust "$ENV{ZIG}")
else()
  if("$ENV{XDG_CACHE_HOME}" MATCHES "^/")
    set(zig_tools "$ENV{XDG_CACHE_HOME}/folioswitch-tools")
  else()
    set(zig_tools "$ENV{HOME}/.cache/folioswitch-tools")
  endif()
  set(zig_program "${zig_tools}/zig/zig")
  set(zig_trust --all "${zig_tools}")
endif()
if(NOT EXISTS "${zig_program}")
  message(FATAL_ERROR "no zig at ${zig_program}; run scripts/install-deps macos")
endif()
execute_process(
  COMMAND "${CMAKE_CURRENT_LIST_DIR}/../scripts/trusted-path" ${zig_trust}
  RESULT_VARIABLE zig_trusted OUTPUT_QUIET ERROR_VARIABLE zig_distrust)
if(NOT zig_trusted EQUAL 0)
  string(STRIP "${zig_distrust}" zig_distrust)
  message(FATAL_ERROR "the zig at ${zig_program} is not run: it is not this "
          "user's own (${zig_distrust}); run the macOS build as the user who "
          "owns it, or set XDG_CACHE_HOME to a folder of this user's")
endif()

set(zig "${CMAKE_CURRENT_LIST_DIR}/zig")
set(CMAKE_C_COMPILER "${zig}/cc")
set(CMAKE_CXX_COMPILER "${zig}/c++")
set(CMAKE_AR "${zig}/ar" CACHE FILEPATH "")
set(CMAKE_RANLIB "${zig}/ranlib" CACHE FILEPATH "")
set(CMAKE_C_COMPILER_TARGET ${zig_target})
set(CMAKE_CXX_COMPILER_TARGET ${zig_target})

# zig's linker keeps a debug map in the program: the path of every object
# file it linked, from the build folder and from zig's cache. Leaving
# debug information out (-S) keeps the program the same wherever it is
# built; the symbols stay.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,-S")
# zig signs only what it links for arm64; scripts/sign-macos-program signs
# the x86_64 program after the link, and needs room after its load
# commands for one more, which zig leaves only when asked.
if(FOLIOSWITCH_MACOS_ARCH STREQUAL "x86_64")
  string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -Wl,-headerpad,0x100")
endif()

# Nothing of this machine's own libraries or headers may be used.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
