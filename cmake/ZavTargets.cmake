# Shared compile settings for every target of the suite.
function(zav_settings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                         -Wno-sign-conversion)
  if(ZAV_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

if(ZAV_SANITIZE)
  add_compile_options(-fsanitize=${ZAV_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${ZAV_SANITIZE})
endif()

# zav_library(name [SHARED] SOURCES... LIBS...): a library with the suite's settings.
function(zav_library name)
  cmake_parse_arguments(ARG "SHARED" "" "SOURCES;LIBS" ${ARGN})
  if(ARG_SHARED)
    add_library(${name} SHARED ${ARG_SOURCES})
  else()
    add_library(${name} STATIC ${ARG_SOURCES})
  endif()
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  zav_settings(${name})
  # Files of one library repeat the same headers (Qt for the windows); batches parse them once.
  if(ZAV_UNITY_BUILD)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
endfunction()

# zav_test(name LABEL label SOURCES... LIBS...): one GoogleTest binary registered with ctest.
# Tests labelled "core" run again under the sanitizer presets.
function(zav_test name)
  if(NOT ZAV_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  zav_settings(${name})
  # Test code is large and gains nothing from optimising; the code under test keeps the preset's level.
  target_compile_options(${name} PRIVATE -O0)
  # Test files repeat the same heavy headers (GoogleTest, Qt); compiling them in batches parses those once.
  if(ZAV_UNITY_BUILD)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
  # UBSan doubles the build time of large test files; the code under test keeps it.
  if(ZAV_SANITIZE MATCHES "undefined")
    target_compile_options(${name} PRIVATE -fno-sanitize=undefined)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${ARG_LABEL}" TIMEOUT 120)
endfunction()

# zav_suite_tool(target FOLDER Statistics NAME NewTallix_ZAVSuiteEdition): puts the program into the
# suite folder that the launcher starts tools from: build/<preset>/suite/<FOLDER>/<NAME>, and the same
# place under the install prefix. The launcher itself goes to the root (FOLDER .).
function(zav_suite_tool target)
  cmake_parse_arguments(ARG "" "FOLDER;NAME" "" ${ARGN})
  set(folder ${PROJECT_BINARY_DIR}/suite/${ARG_FOLDER})
  add_custom_command(TARGET ${target} POST_BUILD
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
                     COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${target}> ${folder}/${ARG_NAME}
                     VERBATIM)
  install(PROGRAMS $<TARGET_FILE:${target}> DESTINATION ${ARG_FOLDER} RENAME ${ARG_NAME})
endfunction()
