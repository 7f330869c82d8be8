# Build helpers shared by every component: warnings, sanitizers, and one function per kind of target.

include(GoogleTest)

# The fuzz preset lists its targets here for the test command.
file(REMOVE "${PROJECT_BINARY_DIR}/fuzzers.txt")

set(QUOR_SCRIPTS_DIR "${PROJECT_SOURCE_DIR}/scripts")
set(QUOR_TEST_DISPLAY_STATE "${PROJECT_BINARY_DIR}/test-display")

add_library(quor_warnings INTERFACE)
target_compile_options(quor_warnings INTERFACE -Wall -Wextra -Wpedantic $<$<BOOL:${QUOR_WERROR}>:-Werror>)
add_library(quor::warnings ALIAS quor_warnings)

if(QUOR_FUZZ)
  # Coverage for libFuzzer in everything the fuzz targets link.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(QUOR_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(QUOR_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Every test labelled "threads" (the code with its own threads), for the thread-sanitizer build.
if(NOT QUOR_FUZZ)
  add_custom_target(quor_threaded_tests)
endif()

# quor_library(name [STATIC|INTERFACE] [INCLUDE_DIR dir] SOURCES ... PUBLIC_LIBS ... PRIVATE_LIBS ...)
# A library with its public headers in include/ (or INCLUDE_DIR, for a program's own libraries, whose
# headers sit beside their sources), aliased as quor::name.
function(quor_library name)
  cmake_parse_arguments(L "INTERFACE" "INCLUDE_DIR" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  if(NOT L_INCLUDE_DIR)
    set(L_INCLUDE_DIR "${CMAKE_CURRENT_SOURCE_DIR}/include")
  endif()
  if(L_INTERFACE)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${L_INCLUDE_DIR}")
    target_link_libraries(${name} INTERFACE ${L_PUBLIC_LIBS})
  else()
    add_library(${name} STATIC ${L_SOURCES})
    target_include_directories(${name} PUBLIC "${L_INCLUDE_DIR}" PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/src")
    target_link_libraries(${name} PUBLIC ${L_PUBLIC_LIBS} PRIVATE quor::warnings ${L_PRIVATE_LIBS})
  endif()
  add_library(quor::${name} ALIAS ${name})
endfunction()

# quor_add_test(name SOURCES ... LIBS ... [DISPLAY] [LOCK resource] [LABELS ...] [TIMEOUT s]
#               [ENVIRONMENT VAR=value])
# One GoogleTest executable. Plain tests are discovered case by case; DISPLAY tests run as one
# CTest entry on the shared test display (started by the test_display fixture).
function(quor_add_test name)
  cmake_parse_arguments(T "DISPLAY" "LOCK;TIMEOUT;ENVIRONMENT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(QUOR_FUZZ)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE quor::warnings GTest::gtest GTest::gmock GTest::gtest_main ${T_LIBS})
  if("threads" IN_LIST T_LABELS)
    add_dependencies(quor_threaded_tests ${name})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if(T_DISPLAY)
    add_test(NAME ${name} COMMAND "${QUOR_SCRIPTS_DIR}/on-test-display" "${QUOR_TEST_DISPLAY_STATE}"
                                  $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED test_display TIMEOUT ${T_TIMEOUT}
                                            LABELS "display;${T_LABELS}")
    # Tests on the shared display move the pointer, grab keys and change the layout: one at a time.
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "x11_layout;${T_LOCK}")
    if(T_ENVIRONMENT)
      set_tests_properties(${name} PROPERTIES ENVIRONMENT "${T_ENVIRONMENT}")
    endif()
  else()
    # Discovered cases take one label (the discovery splits a list): the given one, else "unit".
    set(label unit)
    if(T_LABELS)
      list(GET T_LABELS 0 label)
    endif()
    set(environment "")
    if(T_ENVIRONMENT)
      set(environment ENVIRONMENT "${T_ENVIRONMENT}")
    endif()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS ${label} ${environment})
  endif()
endfunction()

# quor_add_fuzzer(name SOURCES ... LIBS ... CORPUS dir): a libFuzzer target (fuzz preset only),
# run by the test command for a bounded time.
function(quor_add_fuzzer name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT QUOR_FUZZ)
    return()
  endif()
  add_executable(${name} ${F_SOURCES})
  file(APPEND "${PROJECT_BINARY_DIR}/fuzzers.txt" "${CMAKE_CURRENT_BINARY_DIR}/${name} ${F_CORPUS}\n")
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
endfunction()

# One X server (Xorg, dummy driver) for the whole CTest run: started before the first DISPLAY
# test and stopped after the last.
function(quor_add_test_display_fixture)
  add_test(NAME test_display_start
           COMMAND "${QUOR_SCRIPTS_DIR}/test-display" start "${QUOR_TEST_DISPLAY_STATE}")
  add_test(NAME test_display_stop
           COMMAND "${QUOR_SCRIPTS_DIR}/test-display" stop "${QUOR_TEST_DISPLAY_STATE}")
  set_tests_properties(test_display_start PROPERTIES FIXTURES_SETUP test_display TIMEOUT 60)
  set_tests_properties(test_display_stop PROPERTIES FIXTURES_CLEANUP test_display TIMEOUT 30)
endfunction()
