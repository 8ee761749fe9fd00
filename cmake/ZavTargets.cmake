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
  set_property(TARGET ${name} PROPERTY ZAV_TEST TRUE)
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

# zav_check_programs(): a test per program under validator/, printer/ and devices/ that runs it with
# --help, its output and errors a pipe nobody reads and SIGPIPE at its default (as the launcher
# starts tools): the program must end by itself with status 0. Call it once every folder is added.
# Not checked: the test binaries, the fuzz replays and the plug-in's test hosts, which stand for
# programs outside the suite.
function(zav_check_programs)
  if(NOT ZAV_BUILD_TESTS OR NOT TARGET zav-unread-output)
    return()
  endif()
  set(outside ostrel_host ostrel_exit_host umockdev_tests)
  set(folders ${PROJECT_SOURCE_DIR})
  while(folders)
    list(POP_FRONT folders folder)
    get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${subfolders})
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${folder})
    if(NOT relative MATCHES "^(validator|printer|devices)(/|$)")
      continue()
    endif()
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      get_target_property(is_test ${target} ZAV_TEST)
      if(NOT type STREQUAL "EXECUTABLE" OR is_test OR target IN_LIST outside OR target MATCHES "^fuzz_")
        continue()
      endif()
      add_test(NAME ${target}.unread_output COMMAND zav-unread-output $<TARGET_FILE:${target}> --help)
      set_tests_properties(${target}.unread_output PROPERTIES LABELS core TIMEOUT 60
                           ENVIRONMENT QT_QPA_PLATFORM=offscreen)
    endforeach()
  endwhile()
endfunction()
