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

function(fw_target_options tgt)
  target_compile_options(${tgt} PRIVATE ${FW_COMPILE_OPTIONS})
  target_link_options(${tgt} PRIVATE ${FW_LINK_OPTIONS})
endfunction()

function(fw_host_target_options tgt)
  target_compile_options(${tgt} PRIVATE ${FW_HOST_COMPILE_OPTIONS})
  target_link_options(${tgt} PRIVATE ${FW_LINK_OPTIONS})
  if(FW_EMULATOR)
    set_target_properties(${tgt} PROPERTIES CROSSCOMPILING_EMULATOR ${FW_EMULATOR})
  endif()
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
target_compile_options(gtest32 PRIVATE -m32 -msse2 -mfpmath=sse -fno-pie -w)
find_package(Threads REQUIRED)
target_link_libraries(gtest32 PUBLIC Threads::Threads)
add_library(gtest32_main STATIC ${GTEST_SRC_ROOT}/googletest/src/gtest_main.cc)
target_compile_options(gtest32_main PRIVATE -m32 -msse2 -mfpmath=sse -fno-pie -w)
target_link_libraries(gtest32_main PUBLIC gtest32)

# fw_test(NAME <name> SOURCES <files...> [LIBS <libs...>] [BOOT])
#  A 32-bit GoogleTest executable; each test case runs in its own process.
#  BOOT links the whole firmware image and the simulated board (for tests that
#  boot ispfw); without it only LIBS are linked (pure modules).
function(fw_test)
  cmake_parse_arguments(T "BOOT;NO_MAIN" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  fw_host_target_options(${T_NAME})
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/sim/include
    ${PROJECT_SOURCE_DIR}/tests)
  if(T_BOOT)
    target_link_libraries(${T_NAME} PRIVATE ispfw sim_board)
  endif()
  if(T_NO_MAIN)
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} gtest32)
  else()
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} gtest32_main)
  endif()
  gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS firmware TIMEOUT 120)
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

# Adds every direct child directory of the current source dir that has a CMakeLists.txt.
function(add_child_directories)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(c ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${c} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${c}/CMakeLists.txt)
      add_subdirectory(${c})
    endif()
  endforeach()
endfunction()
