# tb_add_gtest_dir(<name> <dir> LIBS <libs...> [QT] [LOCK <resource>] [PLATFORM <name>])
# Builds one GoogleTest executable from every .cpp in <dir> and registers its
# cases with CTest. Qt test folders get the shared main that creates a
# QApplication; the others use gtest_main. LOCK serialises the cases with
# every other test holding the same resource (CTest runs each case as its own
# process, in parallel). PLATFORM names the Qt platform the cases draw on when
# the run gives them a display.
#
# Test programs are built unoptimised (they run once; the code under test
# keeps its level) and share what every one of them compiles: GoogleTest as
# one precompiled header and the Qt main, each built once per build folder.
set(TB_TEST_COMPILE_OPTIONS -O0)
if(TB_SANITIZE)
  # Every report ends the program with an error; the port mapper's own
  # allocations are not ours. The fuzz runs source the same options from
  # sanitizer-options.sh in the build folder.
  set(TB_TEST_ENVIRONMENT
    "ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1"
    "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1"
    "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/lsan.supp:print_suppressions=0")
  set(_exports)
  foreach(_e ${TB_TEST_ENVIRONMENT})
    string(APPEND _exports "export ${_e}\n")
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/sanitizer-options.sh "${_exports}")
endif()

# The precompiled header of the test programs, built once by a target of its
# own with the test programs' flags (position-independent executables). The
# Qt test programs get one built with Qt's flags; it holds no Qt header, so
# that Qt's keywords (slots, signals) stay out of the sources that use none.
function(tb_test_framework pch)
  if(TARGET ${pch})
    return()
  endif()
  # An empty source of its own: the header is all this target compiles.
  set(_source ${CMAKE_CURRENT_BINARY_DIR}/${pch}.cpp)
  if(NOT EXISTS ${_source})
    file(WRITE ${_source} "")
  endif()
  add_library(${pch} OBJECT ${_source})
  target_link_libraries(${pch} PRIVATE GTest::gtest GTest::gmock ${ARGN})
  set_target_properties(${pch} PROPERTIES POSITION_INDEPENDENT_CODE OFF
    AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
  target_compile_options(${pch} PRIVATE ${CMAKE_CXX_COMPILE_OPTIONS_PIE} ${TB_TEST_COMPILE_OPTIONS})
  target_compile_definitions(${pch} PRIVATE
    TB_SOURCE_DIR="${PROJECT_SOURCE_DIR}" TB_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set(_headers <gtest/gtest.h> <gmock/gmock.h>
    <atomic> <chrono> <condition_variable> <functional> <map> <memory> <mutex>
    <string> <thread> <vector>)
  target_precompile_headers(${pch} PRIVATE ${_headers})
endfunction()

function(tb_qt_test_main)
  if(TARGET tb_qt_gtest_main)
    return()
  endif()
  add_library(tb_qt_gtest_main OBJECT ${PROJECT_SOURCE_DIR}/cmake/qt_gtest_main.cpp)
  target_link_libraries(tb_qt_gtest_main PUBLIC Qt5::Widgets GTest::gtest)
  target_compile_options(tb_qt_gtest_main PRIVATE ${TB_TEST_COMPILE_OPTIONS})
  set_target_properties(tb_qt_gtest_main PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
endfunction()

function(tb_add_gtest_dir name dir)
  cmake_parse_arguments(ARG "QT" "LOCK;PLATFORM" "LIBS" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT _srcs)
    return()
  endif()
  add_executable(${name} ${_srcs})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock)
  target_compile_options(${name} PRIVATE ${TB_TEST_COMPILE_OPTIONS})
  if(ARG_QT)
    tb_test_framework(tb_qt_gtest_pch Qt5::Widgets)
    target_precompile_headers(${name} REUSE_FROM tb_qt_gtest_pch)
    tb_qt_test_main()
    target_link_libraries(${name} PRIVATE tb_qt_gtest_main Qt5::Widgets Qt5::Test)
  else()
    tb_test_framework(tb_gtest_pch)
    target_precompile_headers(${name} REUSE_FROM tb_gtest_pch)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  target_compile_definitions(${name} PRIVATE
    TB_SOURCE_DIR="${PROJECT_SOURCE_DIR}" TB_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set(_lock)
  if(ARG_LOCK)
    set(_lock RESOURCE_LOCK ${ARG_LOCK})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    TEST_LIST ${name}_TESTS
    PROPERTIES TIMEOUT 300 ${_lock})
  # The discovered cases get their environment from a file CTest reads after
  # the discovery: a list given to PROPERTIES above would keep only its first
  # variable.
  set(_environment QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software
    TRACEBENCH_NETWORKS=127.0.0.1/8 ${TB_TEST_ENVIRONMENT})
  if(ARG_PLATFORM)
    list(APPEND _environment "TB_TEST_PLATFORM=${ARG_PLATFORM}")
  endif()
  set(_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cmake)
  file(WRITE ${_file} "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES ENVIRONMENT \"${_environment}\")\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_file})
endfunction()

# Adds every sub-folder of <dir> that holds sources as one test executable
# named <prefix>_<folder>_tests. Folders named in PORTMAPPER register real
# program numbers with the one port mapper and so never run side by side;
# folders named in X11 draw on the run's X server when it has one. Folders
# named in SKIP are left out (shared helpers, nested trees added apart).
# OUT names a variable that receives the targets made.
function(tb_add_gtest_tree prefix dir)
  cmake_parse_arguments(ARG "QT" "OUT" "LIBS;PORTMAPPER;X11;SKIP" ${ARGN})
  file(GLOB _children CONFIGURE_DEPENDS LIST_DIRECTORIES true ${dir}/*)
  set(_made)
  foreach(_child ${_children})
    if(IS_DIRECTORY ${_child})
      get_filename_component(_area ${_child} NAME)
      if(_area IN_LIST ARG_SKIP)
        continue()
      endif()
      set(_extra)
      if(ARG_QT)
        list(APPEND _extra QT)
      endif()
      if(_area IN_LIST ARG_PORTMAPPER OR "ALL" IN_LIST ARG_PORTMAPPER)
        list(APPEND _extra LOCK portmapper)
      endif()
      if(_area IN_LIST ARG_X11 OR "ALL" IN_LIST ARG_X11)
        list(APPEND _extra PLATFORM xcb)
      endif()
      tb_add_gtest_dir(${prefix}_${_area}_tests ${_child} LIBS ${ARG_LIBS} ${_extra})
      if(TARGET ${prefix}_${_area}_tests)
        list(APPEND _made ${prefix}_${_area}_tests)
      endif()
    endif()
  endforeach()
  if(ARG_OUT)
    set(${ARG_OUT} ${_made} PARENT_SCOPE)
  endif()
endfunction()
