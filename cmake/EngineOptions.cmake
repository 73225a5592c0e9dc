# Compiler launcher, warnings and sanitizers shared by every target of the project.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()

add_compile_options(-Wall -Wextra -Wno-unused-parameter)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GCC 12 reports false positives on std::vector and std::string moves at -O2.
  add_compile_options(-Wno-stringop-overflow -Wno-array-bounds -Wno-restrict)
endif()

set(ENGINE_IS_CLANG OFF)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(ENGINE_IS_CLANG ON)
endif()

if(ENGINE_SANITIZE STREQUAL "address")
  set(ENGINE_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  if(ENGINE_IS_CLANG)
    # The function check needs RTTI of every callee, which C callbacks into zlib or OpenSSL lack.
    list(APPEND ENGINE_SANITIZER_FLAGS -fno-sanitize=function)
  endif()
elseif(ENGINE_SANITIZE STREQUAL "thread")
  set(ENGINE_SANITIZER_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
elseif(NOT ENGINE_SANITIZE STREQUAL "")
  message(FATAL_ERROR "ENGINE_SANITIZE must be empty, 'address' or 'thread'")
endif()
if(ENGINE_SANITIZER_FLAGS)
  add_compile_options(${ENGINE_SANITIZER_FLAGS})
  add_link_options(${ENGINE_SANITIZER_FLAGS})
endif()

# libFuzzer needs Clang and does not run under ThreadSanitizer; otherwise the fuzz targets link a
# small driver that replays files.
set(ENGINE_LIBFUZZER OFF)
if(ENGINE_IS_CLANG AND ENGINE_BUILD_TESTS AND NOT ENGINE_SANITIZE STREQUAL "thread")
  set(ENGINE_LIBFUZZER ON)
  # Coverage counters in the library too, so that the fuzzers see which paths of the parsers
  # an input reached.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
