# What the tests, benchmarks and peer checks need, found before they are
# switched on. Each of RUVGIF_TESTS, RUVGIF_BENCH and RUVGIF_PEERS is ON, OFF
# or AUTO (the default): AUTO builds it only in a top-level build that finds
# what it needs, so that building and installing the library needs none of it.
set(RUVGIF_TESTS AUTO CACHE STRING "Build the tests: ON, OFF or AUTO (when googletest is found)")
set(RUVGIF_BENCH AUTO CACHE STRING
    "Build the benchmarks: ON, OFF or AUTO (when Google Benchmark and giflib are found)")
set(RUVGIF_PEERS AUTO CACHE STRING
    "Build the cross-checks against giflib: ON, OFF or AUTO (when the tests are on and giflib is found)")
set(RUVGIF_CORPUS_DIR ${PROJECT_SOURCE_DIR}/../shared/corpus CACHE PATH
    "The shared GIF corpus; the tests and benchmarks that read it skip when it is missing")
option(RUVGIF_REQUIRE_CORPUS "Fail the configure when RUVGIF_CORPUS_DIR is missing (for CI)" OFF)

if(RUVGIF_REQUIRE_CORPUS AND NOT IS_DIRECTORY ${RUVGIF_CORPUS_DIR})
  message(FATAL_ERROR "ruvgif: RUVGIF_REQUIRE_CORPUS is ON and there is no corpus at "
                      "RUVGIF_CORPUS_DIR=${RUVGIF_CORPUS_DIR} (the shared/corpus folder beside "
                      "the repository)")
endif()

# GoogleTest from Debian's source package, so that every configuration
# (sanitizers, -m32) builds a matching copy; a plain build also takes an
# installed one.
set(GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources (Debian: googletest)")
set(RUVGIF_GTEST_FROM_SOURCE OFF)
set(ruvgif_gtest_found OFF)
if(EXISTS ${GTEST_SOURCE_DIR}/CMakeLists.txt)
  set(RUVGIF_GTEST_FROM_SOURCE ON)
  set(ruvgif_gtest_found ON)
elseif(NOT RUVGIF_M32 AND NOT RUVGIF_SANITIZE)
  find_package(GTest QUIET)
  set(ruvgif_gtest_found ${GTest_FOUND})
endif()
# The 64-bit peers cannot link into an -m32 build.
set(ruvgif_gif_found OFF)
set(ruvgif_benchmark_found OFF)
if(NOT RUVGIF_M32)
  find_package(GIF QUIET)
  find_package(benchmark QUIET)
  set(ruvgif_gif_found ${GIF_FOUND})
  set(ruvgif_benchmark_found ${benchmark_FOUND})
endif()
if(RUVGIF_M32)
  set(RUVGIF_BENCH OFF)
  set(RUVGIF_PEERS OFF)
endif()

# Resolves VAR (ON, OFF or AUTO) to ON or OFF: AUTO is ON in a top-level build
# where FOUND holds; ON without FOUND stops the configure saying what to install.
function(ruvgif_resolve var found needs)
  if("${${var}}" STREQUAL "AUTO")
    if(PROJECT_IS_TOP_LEVEL AND ${found})
      set(${var} ON PARENT_SCOPE)
    else()
      if(PROJECT_IS_TOP_LEVEL)
        message(STATUS "ruvgif: ${var} is off: it needs ${needs}")
      endif()
      set(${var} OFF PARENT_SCOPE)
    endif()
  elseif(${${var}} AND NOT ${found})
    message(FATAL_ERROR "ruvgif: ${var}=${${var}} needs ${needs}; install it, "
                        "or configure with -D${var}=OFF")
  endif()
endfunction()

set(ruvgif_tests_and_gif OFF)
ruvgif_resolve(RUVGIF_TESTS ruvgif_gtest_found
               "googletest (Debian: googletest; elsewhere set GTEST_SOURCE_DIR to its sources)")
if(RUVGIF_TESTS AND ruvgif_gif_found)
  set(ruvgif_tests_and_gif ON)
endif()
ruvgif_resolve(RUVGIF_PEERS ruvgif_tests_and_gif "the tests and giflib (Debian: libgif-dev)")
set(ruvgif_bench_found OFF)
if(ruvgif_benchmark_found AND ruvgif_gif_found)
  set(ruvgif_bench_found ON)
endif()
ruvgif_resolve(RUVGIF_BENCH ruvgif_bench_found
               "Google Benchmark and giflib (Debian: libbenchmark-dev libgif-dev)")

# giflib is the peer that tests and benchmarks compare against.
if(RUVGIF_PEERS OR RUVGIF_BENCH)
  add_library(giflib::giflib ALIAS GIF::GIF)
endif()
