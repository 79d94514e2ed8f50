# The two worlds of the build.
#  firmware: 32-bit host code with the core's data model (ILP32) and SSE maths.
#  android:  native 64-bit code.

set(FW_COMPILE_OPTIONS
  -m32 -msse2 -mfpmath=sse -ffp-contract=off -fno-pie
  -fno-exceptions -fno-rtti -fno-strict-aliasing
  -Wall -Wextra -Werror -Wno-unused-parameter)
set(FW_LINK_OPTIONS -m32 -no-pie)

# Host-side code of the 32-bit world (simulator, tests, benchmarks) may use the
# full language; it only shares the data model.
set(FW_HOST_COMPILE_OPTIONS -m32 -msse2 -mfpmath=sse -ffp-contract=off -fno-pie -Wall -Wextra)

# AddressSanitizer, added to either of the above for the sanitizer builds.
set(FW_ASAN_OPTIONS -fsanitize=address -fno-omit-frame-pointer)

# The whole 32-bit world (firmware, board, application-processor model, ispsim,
# tests, benchmarks) under AddressSanitizer and UBSan: a build of its own with
# clang (tools/sanitize.sh). Every report stops the program. The Android world
# is left out.
option(FW_SANITIZE "Build the whole 32-bit world with AddressSanitizer and UBSan (clang)" OFF)
if(FW_SANITIZE)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "FW_SANITIZE needs clang (CC=clang CXX=clang++)")
  endif()
  set(FW_SANITIZE_LINK_OPTIONS -fsanitize=address,undefined -fno-sanitize-recover=all)
  # The instrumented image has more symbols than the default symbol table holds.
  set(FW_SANITIZE_OPTIONS ${FW_SANITIZE_LINK_OPTIONS} -fno-omit-frame-pointer
    -DOS_SYMBOL_IMAGE_RECORDS=16384u "-DOS_SYMBOL_IMAGE_NAMES=(512u*1024u)")
  list(APPEND FW_COMPILE_OPTIONS ${FW_SANITIZE_OPTIONS})
  list(APPEND FW_HOST_COMPILE_OPTIONS ${FW_SANITIZE_OPTIONS})
  list(APPEND FW_LINK_OPTIONS ${FW_SANITIZE_LINK_OPTIONS})
endif()

# Some hosts run a kernel without 32-bit x86 support: there the 32-bit
# programs (tests, ispsim, benchmarks) run under the user-mode emulator.
set(FW_EMULATOR "" CACHE STRING "Runner for 32-bit host programs (empty: run natively)")
if(NOT DEFINED FW_NATIVE_32_CHECKED)
  set(_probe_dir ${CMAKE_BINARY_DIR}/probe32)
  file(MAKE_DIRECTORY ${_probe_dir})
  file(WRITE ${_probe_dir}/probe.c "int main(void){return 0;}\n")
  execute_process(COMMAND ${CMAKE_C_COMPILER} -m32 ${_probe_dir}/probe.c -o ${_probe_dir}/probe
                  RESULT_VARIABLE _cc_rc OUTPUT_QUIET ERROR_QUIET)
  execute_process(COMMAND ${_probe_dir}/probe RESULT_VARIABLE _run_rc OUTPUT_QUIET ERROR_QUIET)
  if(NOT _run_rc EQUAL 0)
    find_program(QEMU_I386 qemu-i386 REQUIRED)
    set(FW_EMULATOR ${QEMU_I386} CACHE STRING "Runner for 32-bit host programs (empty: run natively)" FORCE)
    message(STATUS "32-bit programs run under ${QEMU_I386}")
  endif()
  set(FW_NATIVE_32_CHECKED TRUE CACHE INTERNAL "")
endif()

# Under the user-mode emulator LeakSanitizer cannot stop the world, and the
# emulated 32-bit address space is too tight for the default quarantine.
# The emulator also hands a 32-bit guest the whole 4 GiB, where
# AddressSanitizer's shadow covers the 3 GiB of a 32-bit process only: memory
# mapped above that reads shadow that is not its own (a large window of the
# application processor's memory landed there and reported a fault on a good
# read). QEMU_RESERVED_VA gives the guest the 3 GiB the shadow covers.
set(FW_ASAN_ENV ASAN_OPTIONS=detect_leaks=0:quarantine_size_mb=16 QEMU_RESERVED_VA=0xc0000000)
set(FW_ASAN_RUNNER "")
if(FW_EMULATOR)
  set(FW_ASAN_RUNNER ${CMAKE_COMMAND} -E env ${FW_ASAN_ENV} ${FW_EMULATOR})
endif()
# In the sanitizer build every 32-bit program runs like that, leak checks off
# natively too (the board's models live as long as the process).
if(FW_SANITIZE)
  set(FW_ASAN_RUNNER ${CMAKE_COMMAND} -E env ${FW_ASAN_ENV} UBSAN_OPTIONS=print_stacktrace=1 ${FW_EMULATOR})
  set(FW_EMULATOR "${FW_ASAN_RUNNER}")
endif()

# A test case's time limit. The sanitizer build runs every instruction
# instrumented under the emulator, several times slower: its limit is
# scaled by that.
set(FW_TEST_TIMEOUT 120)
if(FW_SANITIZE)
  math(EXPR FW_TEST_TIMEOUT "${FW_TEST_TIMEOUT} * 5")
endif()

function(fw_target_options tgt)
  target_compile_options(${tgt} PRIVATE ${FW_COMPILE_OPTIONS})
  target_link_options(${tgt} PRIVATE ${FW_LINK_OPTIONS})
endfunction()

function(fw_host_target_options tgt)
  target_compile_options(${tgt} PRIVATE ${FW_HOST_COMPILE_OPTIONS})
  target_link_options(${tgt} PRIVATE ${FW_LINK_OPTIONS})
  if(FW_EMULATOR)
    set_property(TARGET ${tgt} PROPERTY CROSSCOMPILING_EMULATOR "${FW_EMULATOR}")
  endif()
endfunction()

# fw_library_variant(<name> FROM <library> [ONLY <regex>] [COMPILE_OPTIONS <opts...>] [LINK_OPTIONS <opts...>])
#  A static library built from the same sources as <library> (those matching
#  ONLY, when given) with its compile options, definitions and include
#  directories, plus COMPILE_OPTIONS; consumers link with LINK_OPTIONS. For the
#  sanitizer builds of a module.
function(fw_library_variant name)
  cmake_parse_arguments(V "" "FROM;ONLY" "COMPILE_OPTIONS;LINK_OPTIONS" ${ARGN})
  get_target_property(srcs ${V_FROM} SOURCES)
  get_target_property(src_dir ${V_FROM} SOURCE_DIR)
  set(abs "")
  foreach(s ${srcs})
    cmake_path(ABSOLUTE_PATH s BASE_DIRECTORY ${src_dir})
    list(APPEND abs ${s})
  endforeach()
  if(V_ONLY)
    list(FILTER abs INCLUDE REGEX "${V_ONLY}")
  endif()
  add_library(${name} STATIC ${abs})
  foreach(prop COMPILE_OPTIONS COMPILE_DEFINITIONS INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES)
    get_target_property(v ${V_FROM} ${prop})
    if(v)
      set_property(TARGET ${name} PROPERTY ${prop} ${v})
    endif()
  endforeach()
  target_compile_options(${name} PRIVATE ${V_COMPILE_OPTIONS})
  target_link_options(${name} INTERFACE ${V_LINK_OPTIONS})
endfunction()

# GoogleTest for the 32-bit world, built from the distribution's sources.
set(GTEST_SRC_ROOT /usr/src/googletest)
add_library(gtest32 STATIC
  ${GTEST_SRC_ROOT}/googletest/src/gtest-all.cc
  ${GTEST_SRC_ROOT}/googlemock/src/gmock-all.cc)
target_include_directories(gtest32 SYSTEM PUBLIC
  ${GTEST_SRC_ROOT}/googletest/include ${GTEST_SRC_ROOT}/googlemock/include)
target_include_directories(gtest32 PRIVATE
  ${GTEST_SRC_ROOT}/googletest ${GTEST_SRC_ROOT}/googlemock)
target_compile_options(gtest32 PRIVATE -m32 -msse2 -mfpmath=sse -fno-pie -w ${FW_SANITIZE_OPTIONS})
find_package(Threads REQUIRED)
target_link_libraries(gtest32 PUBLIC Threads::Threads)
add_library(gtest32_main STATIC ${GTEST_SRC_ROOT}/googletest/src/gtest_main.cc)
target_compile_options(gtest32_main PRIVATE -m32 -msse2 -mfpmath=sse -fno-pie -w ${FW_SANITIZE_OPTIONS})
target_link_libraries(gtest32_main PUBLIC gtest32)

# The test programs' own sources: most of their compile time is GoogleTest's
# templates, which optimisation and debug information make dearer (-O1 -g1
# costs two thirds more than -O0 -g0) without making the tests faster; the
# code under test keeps its own options. Set it to -O1 -g1 or more to debug a test.
set(FW_TEST_COMPILE_OPTIONS -O0 -g0 CACHE STRING "Options added to the compile of every fw_test's own sources")
# A test program's sources are compiled a few at a time in one unit: GoogleTest's
# headers and templates are then parsed and instantiated once per batch.
option(FW_TEST_UNITY "Compile each test program's sources in batches" ON)
set(FW_TEST_UNITY_BATCH 8 CACHE STRING "Sources per batch of a test program")

# fw_test(NAME <name> SOURCES <files...> [LIBS <libs...>] [BOOT] [NO_MAIN] [SANITIZE] [NO_UNITY] [SUFFIX <suffix>])
#  A 32-bit GoogleTest executable; each test case runs in its own process.
#  BOOT links the whole firmware image, the simulated board and the booted-test
#  support (tests/support) for tests that boot ispfw; without it only LIBS are
#  linked (modules tested on their own, e.g. fw_krx_print or fw_msg_metadata).
#  SANITIZE builds the test's own sources with AddressSanitizer too (LIBS are
#  then the modules' _asan variants). NO_UNITY compiles each source on its own
#  (sources that privately declare the same names cannot share a unit). SUFFIX
#  is appended to every test name.
function(fw_test)
  cmake_parse_arguments(T "BOOT;NO_MAIN;SANITIZE;NO_UNITY" "NAME;SUFFIX" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  fw_host_target_options(${T_NAME})
  target_compile_options(${T_NAME} PRIVATE ${FW_TEST_COMPILE_OPTIONS})
  if(NOT T_NO_UNITY)
    set_target_properties(${T_NAME} PROPERTIES UNITY_BUILD ${FW_TEST_UNITY} UNITY_BUILD_BATCH_SIZE ${FW_TEST_UNITY_BATCH})
  endif()
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/sim/include
    ${PROJECT_SOURCE_DIR}/sim ${PROJECT_SOURCE_DIR}/tests)
  if(NOT FW_SANITIZE)
    # Each test case is a process of its own, under the emulator on most
    # hosts: relocating a shared C++ runtime is about half of a process's start.
    target_link_options(${T_NAME} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
  if(T_BOOT)
    target_link_libraries(${T_NAME} PRIVATE fw_test_support)
  endif()
  if(T_NO_MAIN)
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} gtest32)
  else()
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} gtest32_main)
  endif()
  if(T_SANITIZE)
    target_compile_options(${T_NAME} PRIVATE ${FW_ASAN_OPTIONS})
    target_link_options(${T_NAME} PRIVATE ${FW_ASAN_OPTIONS})
    if(FW_EMULATOR)
      set_property(TARGET ${T_NAME} PROPERTY CROSSCOMPILING_EMULATOR "${FW_ASAN_RUNNER}")
    endif()
  endif()
  set(suffix "")
  if(T_SUFFIX)
    set(suffix TEST_SUFFIX ${T_SUFFIX})
  endif()
  gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 ${suffix}
    PROPERTIES LABELS firmware TIMEOUT ${FW_TEST_TIMEOUT})
endfunction()

# Fuzz targets: clang's libFuzzer with AddressSanitizer, 32-bit like the
# firmware. The build's compiler is GCC, so clang runs from custom commands:
# the firmware modules under test with the firmware's own options
# (FW_COMPILE_OPTIONS), the harness with the host-side ones.
find_program(FW_FUZZ_CXX NAMES clang++ clang++-14)
# UBSan too: every report stops the run like AddressSanitizer's.
set(FW_FUZZ_SAN -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
set(FW_FUZZ_OPTIONS -std=c++17 -g -O1 ${FW_FUZZ_SAN} -fsanitize=fuzzer-no-link)

# fw_fuzz_target(NAME <name> SOURCES <harness files...> MODULES <firmware module libraries...>
#                PARTS <module>:<source relative to its directory>...)
#  Builds ${CMAKE_CURRENT_BINARY_DIR}/<name> (target build_<name>, part of the default build).
#  PARTS names single sources of a module whose other sources the target does
#  not link; they are compiled as their module compiles them.
function(fw_fuzz_target)
  cmake_parse_arguments(F "" "NAME" "SOURCES;MODULES;PARTS" ${ARGN})
  set(obj_dir ${CMAKE_CURRENT_BINARY_DIR}/${F_NAME}.objs)
  set(objs "")
  # fuzz_compile(<source> <options...>)
  macro(fuzz_compile src)
    file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR} ${src})
    string(MAKE_C_IDENTIFIER "${_rel}" _id)
    set(_obj ${obj_dir}/${_id}.o)
    add_custom_command(OUTPUT ${_obj}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${obj_dir}
      COMMAND ${FW_FUZZ_CXX} ${ARGN} ${FW_FUZZ_OPTIONS} -MD -MF ${_obj}.d -c ${src} -o ${_obj}
      DEPENDS ${src}
      DEPFILE ${_obj}.d
      COMMENT "Building ${F_NAME}: ${src}"
      VERBATIM)
    list(APPEND objs ${_obj})
  endmacro()
  # module_flags(<module>): mod_srcs (absolute), mod_dir and mod_flags of a module.
  macro(module_flags mod)
    get_target_property(mod_srcs ${mod} SOURCES)
    get_target_property(mod_dir ${mod} SOURCE_DIR)
    get_target_property(mod_incs ${mod} INCLUDE_DIRECTORIES)
    get_target_property(mod_defs ${mod} COMPILE_DEFINITIONS)
    set(mod_flags "")
    foreach(i ${mod_incs})
      list(APPEND mod_flags -I${i})
    endforeach()
    if(mod_defs)
      foreach(d ${mod_defs})
        list(APPEND mod_flags -D${d})
      endforeach()
    endif()
    set(_abs "")
    foreach(s ${mod_srcs})
      cmake_path(ABSOLUTE_PATH s BASE_DIRECTORY ${mod_dir})
      list(APPEND _abs ${s})
    endforeach()
    set(mod_srcs ${_abs})
  endmacro()
  foreach(mod ${F_MODULES})
    module_flags(${mod})
    foreach(s ${mod_srcs})
      fuzz_compile(${s} ${FW_COMPILE_OPTIONS} ${mod_flags})
    endforeach()
  endforeach()
  foreach(part ${F_PARTS})
    string(REPLACE ":" ";" part "${part}")
    list(GET part 0 mod)
    list(GET part 1 file)
    module_flags(${mod})
    cmake_path(ABSOLUTE_PATH file BASE_DIRECTORY ${mod_dir} OUTPUT_VARIABLE s)
    if(NOT s IN_LIST mod_srcs)
      message(FATAL_ERROR "fw_fuzz_target(${F_NAME}): ${file} is not a source of ${mod}")
    endif()
    fuzz_compile(${s} ${FW_COMPILE_OPTIONS} ${mod_flags})
  endforeach()
  foreach(s ${F_SOURCES})
    cmake_path(ABSOLUTE_PATH s BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    fuzz_compile(${s} ${FW_HOST_COMPILE_OPTIONS} -Werror -I${PROJECT_SOURCE_DIR}/src -I${PROJECT_SOURCE_DIR}/tests)
  endforeach()
  set(bin ${CMAKE_CURRENT_BINARY_DIR}/${F_NAME})
  add_custom_command(OUTPUT ${bin}
    COMMAND ${FW_FUZZ_CXX} ${FW_LINK_OPTIONS} ${FW_FUZZ_SAN} -fsanitize=fuzzer ${objs} -o ${bin}
    DEPENDS ${objs}
    COMMENT "Linking the fuzzer ${F_NAME}"
    VERBATIM)
  add_custom_target(build_${F_NAME} ALL DEPENDS ${bin})
endfunction()

# Android world (64-bit).
set(ANDROID_INCLUDE_DIR /usr/include/android)
set(ANDROID_LIB_DIR /usr/lib/x86_64-linux-gnu/android)
set(ANDROID_COMPILE_OPTIONS -Wall -Wextra -Werror -Wno-unused-parameter -fPIC)

function(android_target_options tgt)
  target_compile_options(${tgt} PRIVATE ${ANDROID_COMPILE_OPTIONS})
  target_include_directories(${tgt} PRIVATE ${ANDROID_INCLUDE_DIR} ${PROJECT_SOURCE_DIR}/android/platform/include)
  target_link_directories(${tgt} PRIVATE ${ANDROID_LIB_DIR})
  target_link_options(${tgt} PRIVATE -Wl,-rpath,${ANDROID_LIB_DIR})
endfunction()

find_package(GTest REQUIRED)
# android_test(NAME <name> SOURCES <files...> [LIBS <libs...>])
function(android_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_compile_options(${T_NAME} PRIVATE -Wall -Wextra)
  target_include_directories(${T_NAME} PRIVATE ${ANDROID_INCLUDE_DIR} ${PROJECT_SOURCE_DIR}/android
    ${PROJECT_SOURCE_DIR}/android/platform/include ${PROJECT_SOURCE_DIR}/tests)
  target_link_directories(${T_NAME} PRIVATE ${ANDROID_LIB_DIR})
  target_link_options(${T_NAME} PRIVATE -Wl,-rpath,${ANDROID_LIB_DIR})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS android TIMEOUT 120)
endfunction()

# Adds every directory below the current source dir that has a CMakeLists.txt,
# looking through directories that have none (tests/android/ holds only
# tests/android/<deliverable>/). A directory that has one adds its own
# children, usually with this function.
function(add_child_directories)
  cmake_parse_arguments(A "" "UNDER" "" ${ARGN})
  set(base ${CMAKE_CURRENT_SOURCE_DIR})
  set(rel "")
  if(A_UNDER)
    set(rel "${A_UNDER}/")
  endif()
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${base} ${base}/${rel}*)
  list(SORT children)
  if(FW_SANITIZE)
    # The sanitizer build has no Android world.
    list(FILTER children EXCLUDE REGEX "^android$")
  endif()
  foreach(c ${children})
    if(IS_DIRECTORY ${base}/${c})
      if(EXISTS ${base}/${c}/CMakeLists.txt)
        add_subdirectory(${c})
      else()
        add_child_directories(UNDER ${c})
      endif()
    endif()
  endforeach()
endfunction()
