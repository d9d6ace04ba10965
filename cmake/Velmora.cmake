# Shared build settings and helpers for every component.

# lld links the programs, which pull in most of the static libraries, in about a third of GNU ld's
# time; GNU ld stays where lld is missing.
option(VELMORA_LLD "Link with lld when the compiler can use it" ON)
if(VELMORA_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld VELMORA_HAVE_LLD)
  if(VELMORA_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

add_library(velmora_options INTERFACE)
target_compile_options(velmora_options INTERFACE
  -Wall -Wextra -Wno-unused-parameter -ffp-contract=off)
target_include_directories(velmora_options INTERFACE ${CMAKE_SOURCE_DIR})
# The collector's heap verifier (`Arena::verify`) runs in debug and sanitizer builds.
target_compile_definitions(velmora_options INTERFACE $<$<CONFIG:Debug>:ANVIL_HEAP_VERIFY>)
if(VELMORA_SANITIZE)
  target_compile_definitions(velmora_options INTERFACE ANVIL_HEAP_VERIFY)
  # g++'s `undefined` group leaves out float-to-integer overflow: it is asked for by name.
  target_compile_options(velmora_options INTERFACE
    -fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=undefined,float-cast-overflow
    -fno-omit-frame-pointer)
  target_link_options(velmora_options INTERFACE -fsanitize=address,undefined,float-cast-overflow)
  # Sanitized code is many times the size of the optimised build's: linked statically into each
  # of the hundred-odd test programs it fills gigabytes. Every component is a shared library
  # there instead, so its code is on disk once. Everything is position-independent, so one
  # precompiled header serves libraries and programs alike.
  target_compile_options(velmora_options INTERFACE -fPIC)
  set(VELMORA_LIBRARY_TYPE SHARED)
else()
  set(VELMORA_LIBRARY_TYPE STATIC)
endif()
if(VELMORA_FUZZ)
  target_compile_options(velmora_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined)
  target_link_options(velmora_options INTERFACE -fsanitize=address,undefined)
endif()

# mimalloc is the process allocator of every program (the game, its tests and benchmarks): linked
# ahead of the C library, it takes over malloc and free and so every operator new, including the
# counting one of anvil_allocation_counter. Sanitizer and fuzz builds keep the C library's
# allocator, which the sanitizers replace with their own.
option(VELMORA_MIMALLOC "Link mimalloc as the process allocator (not in sanitizer or fuzz builds)" ON)
if(VELMORA_MIMALLOC AND NOT VELMORA_SANITIZE AND NOT VELMORA_FUZZ)
  find_package(mimalloc CONFIG)
  if(NOT mimalloc_FOUND)
    message(FATAL_ERROR "mimalloc not found: install libmimalloc-dev (scripts/setup) or configure with -DVELMORA_MIMALLOC=OFF")
  endif()
  # No symbol of it is referenced, so it is kept in the program's needed list explicitly.
  target_link_libraries(velmora_options INTERFACE "-Wl,--push-state,--no-as-needed" mimalloc "-Wl,--pop-state")
  # Its settings, compiled once and linked into every program as an object file of its own (from
  # an archive it would never be pulled: nothing refers to it, its static constructor does the work).
  add_library(velmora_process_allocator OBJECT ${CMAKE_CURRENT_LIST_DIR}/process_allocator.cpp)
  target_link_libraries(velmora_process_allocator PRIVATE velmora_options mimalloc)
  target_sources(velmora_options INTERFACE
    $<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:$<TARGET_OBJECTS:velmora_process_allocator>>)
  set(VELMORA_MIMALLOC_LINKED ON)
endif()

# A test program's own code (fixtures, assertions, the cases' tables) compiles unoptimised: the
# libraries it checks keep the build's optimisation, and that is the code under test. At -O2
# the test programs are nearly half of the optimised build's compile time; unoptimised they take
# about a quarter less to compile (the rest is parsing their headers) and no longer to run. The
# benchmarks keep the build's optimisation.
set(VELMORA_TEST_OPTIMIZATION "-O0" CACHE STRING
  "Optimisation flag of the test programs' own code (empty: the build type's)")
add_library(velmora_test_options INTERFACE)
target_compile_options(velmora_test_options INTERFACE ${VELMORA_TEST_OPTIMIZATION})

# VELMORA_TEST_SCOPE: the folders (relative to the source tree, each with everything under it) and
# test program names whose tests are registered and built by default; empty, every test program.
# Test programs outside it are still defined, out of the default build and unregistered, and the
# libraries build only as far as the chosen tests and the other programs need them. The sanitizer
# build uses it to check the script toolchain and the readers of outside input.
set(VELMORA_TEST_SCOPE "" CACHE STRING "Folders and test program names whose tests are built and run (empty: all)")

# velmora_test_in_scope(<name> <out-var>): whether the test program <name>, defined in the current
# folder, is in VELMORA_TEST_SCOPE.
function(velmora_test_in_scope name out)
  if(NOT VELMORA_TEST_SCOPE OR name IN_LIST VELMORA_TEST_SCOPE)
    set(${out} TRUE PARENT_SCOPE)
    return()
  endif()
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(folder IN LISTS VELMORA_TEST_SCOPE)
    if(rel STREQUAL folder OR rel MATCHES "^${folder}/")
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

# velmora_test_program(<name> <out-var> <sources>...): the executable of a test program, with the
# test options and precompiled header; <out-var> says whether it is in scope (and so to be
# registered). One outside the scope is left out of the default build.
function(velmora_test_program name out)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE velmora_options velmora_test_options)
  target_precompile_headers(${name} REUSE_FROM velmora_pch_test)
  velmora_test_in_scope(${name} in_scope)
  if(NOT in_scope)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
  set(${out} ${in_scope} PARENT_SCOPE)
endfunction()

# Precompiled headers, parsed once per build and shared by every library (the standard headers
# they all read) and every test program (those plus GoogleTest).
set(VELMORA_PCH_STD
  <algorithm> <cstdint> <functional> <memory> <optional> <string> <string_view> <unordered_map>
  <variant> <vector>)
file(WRITE ${CMAKE_BINARY_DIR}/velmora_pch.cpp "")
add_library(velmora_pch_lib OBJECT ${CMAKE_BINARY_DIR}/velmora_pch.cpp)
target_link_libraries(velmora_pch_lib PRIVATE velmora_options)
target_precompile_headers(velmora_pch_lib PRIVATE ${VELMORA_PCH_STD})
if(VELMORA_TESTS)
  add_library(velmora_pch_test OBJECT ${CMAKE_BINARY_DIR}/velmora_pch.cpp)
  target_link_libraries(velmora_pch_test PRIVATE velmora_options velmora_test_options GTest::gtest)
  target_precompile_headers(velmora_pch_test PRIVATE <gtest/gtest.h> ${VELMORA_PCH_STD})
endif()

# velmora_library(<name> [STATIC] [NO_UNITY] SOURCES ... [DEPS ...]): one static library per component (shared
# in sanitizer builds, see above). STATIC: static in every build, for code that must be linked into
# the program itself: a replacement of the global operator new only takes effect there, and a
# library that links GoogleTest (a static library) would otherwise hold a second copy of its state.
# NO_UNITY: every file compiles on its own, for a library whose files' local names still collide.
function(velmora_library name)
  cmake_parse_arguments(ARG "STATIC;NO_UNITY" "" "SOURCES;DEPS" ${ARGN})
  set(type ${VELMORA_LIBRARY_TYPE})
  if(ARG_STATIC)
    set(type STATIC)
  endif()
  add_library(${name} ${type} ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC velmora_options ${ARG_DEPS})
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(VELMORA_SANITIZE AND rel MATCHES "^anvil/")
    # The script toolchain is optimised in sanitizer builds. Its tests run three times there (as
    # they are and under both collector stress switches), mostly in these libraries, and take
    # half the time optimised. And unoptimised, a dispatch loop's frame keeps every handler's
    # locals, each with its sanitizer redzones: over 100 KB under clang, so scripts re-entering
    # through native calls would exhaust the native stack long before the VM's own depth limit.
    # (The shared precompiled header is unoptimised, so these libraries go without it.)
    target_compile_options(${name} PRIVATE -O1)
  else()
    target_precompile_headers(${name} REUSE_FROM velmora_pch_lib)
  endif()
  if(VELMORA_TEST_SCOPE)
    # Built when a program in the build needs it.
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
  if(NOT ARG_NO_UNITY)
    velmora_unity_sources(${name})
  endif()
endfunction()

# Libraries and test programs compile their sources in batches of eight (unity builds): most of a
# file's compile time is the headers it shares with the other files of its component, and a batch
# reads them once. That cuts the build's CPU time to about a third, which is what a 2-core CI
# machine waits on. File-local names (anonymous namespaces, statics) must therefore differ between
# the files of one component. VELMORA_UNITY=OFF compiles every file on its own (to find a file that
# no longer builds alone).
option(VELMORA_UNITY "Compile the sources of each library and test program in batches" ON)
function(velmora_unity_sources target)
  if(VELMORA_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
endfunction()

# Where batches of eight in list order make one compile step much longer than the rest (several
# heavy files together), a component chooses its batches:
#   velmora_unity_batch_size(<target> <n>): batches of <n> files, in list order;
#   velmora_unity_groups(<target> GROUP <files>... GROUP <files>...): each GROUP's files are one
#   batch; a file in no group compiles on its own.
# Both do nothing for a target this build does not define, or when VELMORA_UNITY is off. Every new
# batch parses the shared headers once more, so this is for the few targets that need it.
function(velmora_unity_batch_size target size)
  if(TARGET ${target} AND VELMORA_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD_BATCH_SIZE ${size})
  endif()
endfunction()

function(velmora_unity_groups target)
  if(NOT TARGET ${target} OR NOT VELMORA_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD_MODE GROUP)
  set(group 0)
  foreach(arg IN LISTS ARGN)
    if(arg STREQUAL "GROUP")
      math(EXPR group "${group} + 1")
    else()
      set_source_files_properties(${arg} PROPERTIES UNITY_GROUP "${target}_${group}")
    endif()
  endforeach()
endfunction()

# A sanitized program takes a second or two of CPU just to start (relocating and mapping the
# sanitizer's data), so in sanitizer builds each test program is one CTest test that runs all its
# tests, instead of one process per test. CI runs the optimised build's programs whole too: a
# process per test costs more than most tests take.
option(VELMORA_TEST_PROGRAMS_WHOLE "Register each test program as one CTest test" ${VELMORA_SANITIZE})

# velmora_test(<name> SOURCES ... [DEPS ...] [GC_STRESS] [OWN_MAIN] [OWN_DATA_HOME]): a GoogleTest
# executable registered with CTest. GC_STRESS marks tests that CI also runs under the collector
# stress switch (their label gets the suffix "_gc_stress": discovered tests carry one label, a list
# does not survive). OWN_MAIN: the sources define main (GoogleTest's is not linked).
# OWN_DATA_HOME: the tests run with XDG_DATA_HOME set to a folder of their own in the build tree, so
# the process-wide LOCAL_DIR is that folder's "Velmora".
function(velmora_test name)
  if(NOT VELMORA_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "GC_STRESS;OWN_MAIN;OWN_DATA_HOME" "" "SOURCES;DEPS" ${ARGN})
  velmora_test_program(${name} in_scope ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest)
  if(NOT ARG_OWN_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  velmora_unity_sources(${name})
  if(NOT in_scope)
    return()
  endif()
  set(env_modification "")
  if(ARG_OWN_DATA_HOME)
    set(data_home ${CMAKE_CURRENT_BINARY_DIR}/${name}-data-home)
    file(MAKE_DIRECTORY ${data_home})
    set(env_modification ENVIRONMENT_MODIFICATION "XDG_DATA_HOME=set:${data_home}")
  endif()
  # The label is the top-level folder of the component (anvil, kiln, velmora, ...).
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*" "" label "${rel}")
  if(ARG_GC_STRESS)
    string(APPEND label "_gc_stress")
  endif()
  if(VELMORA_TEST_PROGRAMS_WHOLE)
    add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    set_tests_properties(${name} PROPERTIES
      ENVIRONMENT "VELMORA_SOURCE_DIR=${CMAKE_SOURCE_DIR}" LABELS "${label}" ${env_modification})
    return()
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    DISCOVERY_MODE PRE_TEST
    # Listing the tests of a sanitized program on a busy machine can take longer than the default 5 s.
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "VELMORA_SOURCE_DIR=${CMAKE_SOURCE_DIR}" LABELS "${label}" ${env_modification})
endfunction()

# velmora_gl_test(<name> SOURCES ... [DEPS ...] [DRIVER_LEAKS]): a GoogleTest program on a real GL
# context (SDL's offscreen driver), registered as the one CTest test <name>, run in its source
# folder and labelled with the component's top-level folder. DRIVER_LEAKS: the GL driver SDL loads
# for this program keeps allocations past exit, which the sanitizer build would report as leaks of
# ours, so its leak check is off.
function(velmora_gl_test name)
  if(NOT VELMORA_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "DRIVER_LEAKS" "" "SOURCES;DEPS" ${ARGN})
  velmora_test_program(${name} in_scope ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main)
  if(NOT in_scope)
    return()
  endif()
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*" "" label "${rel}")
  set(environment "SDL_VIDEODRIVER=offscreen" "VELMORA_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
    "VELMORA_PICTURE_OUT=${CMAKE_BINARY_DIR}/pictures")
  if(ARG_DRIVER_LEAKS)
    list(APPEND environment "ASAN_OPTIONS=detect_leaks=0")
  endif()
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  set_tests_properties(${name} PROPERTIES LABELS "${label}" ENVIRONMENT "${environment}")
endfunction()

# velmora_x11_test(<name> SOURCES ... [DEPS ...] [SCREEN <w>x<h>]): a GoogleTest program that
# needs an X server, built as <name>_tests and registered as the one CTest test <name>, run in its
# source folder under Xvfb (a screen of 1920x1080 unless SCREEN says otherwise, no window manager)
# with SDL's x11 driver and labelled with the component's top-level folder and "x11". Without
# xvfb-run it is built and not registered.
function(velmora_x11_test name)
  if(NOT VELMORA_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "SCREEN" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_SCREEN)
    set(ARG_SCREEN 1920x1080)
  endif()
  velmora_test_program(${name}_tests in_scope ${ARG_SOURCES})
  target_link_libraries(${name}_tests PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main)
  velmora_unity_sources(${name}_tests)
  find_program(XVFB_RUN xvfb-run)
  if(XVFB_RUN AND in_scope)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    string(REGEX REPLACE "/.*" "" label "${rel}")
    add_test(NAME ${name}
      COMMAND ${XVFB_RUN} -a -s "-screen 0 ${ARG_SCREEN}x24 -noreset -nolisten tcp" $<TARGET_FILE:${name}_tests>
      WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    set_tests_properties(${name} PROPERTIES LABELS "${label};x11"
      ENVIRONMENT "SDL_VIDEODRIVER=x11;VELMORA_SOURCE_DIR=${CMAKE_SOURCE_DIR};VELMORA_PICTURE_OUT=${CMAKE_BINARY_DIR}/pictures")
  endif()
endfunction()
