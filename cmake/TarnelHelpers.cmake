# Small helpers shared by every part of the build.

if(TARNEL_TESTS)
  find_package(GTest REQUIRED)
endif()

# tarnel_add_test(name SOURCES ... [LIBS ...] [JVM] [ENV k=v ...])
# One ctest entry per test executable. JVM tests carry the label "jvm" and are
# only built when TARNEL_JVM_TESTS is on (never in the sanitizer build).
function(tarnel_add_test name)
  cmake_parse_arguments(T "JVM" "" "SOURCES;LIBS;ENV" ${ARGN})
  if(NOT TARNEL_TESTS OR (T_JVM AND NOT TARNEL_JVM_TESTS))
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  add_test(NAME ${name} COMMAND ${name})
  if(T_JVM)
    set_tests_properties(${name} PROPERTIES LABELS jvm)
  endif()
  if(T_ENV)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${T_ENV}")
  endif()
endfunction()

# tarnel_add_fuzzer(name SOURCES ... [LIBS ...] [CORPUS dir])
# Built only with TARNEL_FUZZ; registered with ctest under the label "fuzz" to run
# for TARNEL_FUZZ_SECONDS on a copy of its seed corpus (the repository stays untouched).
function(tarnel_add_fuzzer name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT TARNEL_FUZZ)
    return()
  endif()
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
  if(F_CORPUS)
    set(seed_arg ${F_CORPUS})
  else()
    set(seed_arg "")
  endif()
  add_test(NAME ${name}
           COMMAND ${CMAKE_COMMAND} -DFUZZER=$<TARGET_FILE:${name}> -DWORK=${work}
                   -DSEEDS=${seed_arg} -DSECONDS=${TARNEL_FUZZ_SECONDS}
                   -P ${PROJECT_SOURCE_DIR}/cmake/RunFuzzer.cmake)
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 900)
  # One target that builds every fuzzer and only what they need: the fuzzing
  # stage of the test run builds that, not every test of the tree again.
  if(NOT TARGET tarnel_fuzzers)
    add_custom_target(tarnel_fuzzers)
  endif()
  add_dependencies(tarnel_fuzzers ${name})
endfunction()

# tarnel_add_subdirs([FIRST dir ...]): adds every direct subfolder that has a
# CMakeLists.txt, the FIRST ones before the rest, so parts can be added without
# editing a shared list.
function(tarnel_add_subdirs)
  cmake_parse_arguments(S "" "" "FIRST" ${ARGN})
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  set(ordered)
  foreach(first ${S_FIRST})
    list(APPEND ordered ${CMAKE_CURRENT_SOURCE_DIR}/${first})
  endforeach()
  foreach(child ${children})
    if(NOT child IN_LIST ordered)
      list(APPEND ordered ${child})
    endif()
  endforeach()
  foreach(child ${ordered})
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# tarnel_no_undefined(target): a shared library must resolve every symbol it uses
# at link time. Not in clang sanitizer builds: there the sanitizer runtime is
# linked into the executable only, and libraries find it when they are loaded.
function(tarnel_no_undefined target)
  if(NOT (CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND (TARNEL_SANITIZE OR TARNEL_FUZZ)))
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()
