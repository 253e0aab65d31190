# tb_add_gtest_dir(<name> <dir> LIBS <libs...> [QT] [LOCK <resource>])
# Builds one GoogleTest executable from every .cpp in <dir> and registers its
# cases with CTest. Qt test folders get the shared main that creates a
# QApplication; the others use gtest_main. LOCK serialises the cases with
# every other test holding the same resource (CTest runs each case as its own
# process, in parallel).
function(tb_add_gtest_dir name dir)
  cmake_parse_arguments(ARG "QT" "LOCK" "LIBS" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT _srcs)
    return()
  endif()
  add_executable(${name} ${_srcs})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock)
  if(ARG_QT)
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/qt_gtest_main.cpp)
    target_link_libraries(${name} PRIVATE Qt5::Widgets Qt5::Test)
  else()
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
    PROPERTIES TIMEOUT 300 ${_lock}
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software;TRACEBENCH_NETWORKS=127.0.0.1/8")
endfunction()

# Adds every sub-folder of <dir> that holds sources as one test executable
# named <prefix>_<folder>_tests. Folders named in PORTMAPPER register real
# program numbers with the one port mapper and so never run side by side.
function(tb_add_gtest_tree prefix dir)
  cmake_parse_arguments(ARG "QT" "" "LIBS;PORTMAPPER" ${ARGN})
  file(GLOB _children CONFIGURE_DEPENDS LIST_DIRECTORIES true ${dir}/*)
  foreach(_child ${_children})
    if(IS_DIRECTORY ${_child})
      get_filename_component(_area ${_child} NAME)
      set(_extra)
      if(ARG_QT)
        list(APPEND _extra QT)
      endif()
      if(_area IN_LIST ARG_PORTMAPPER)
        list(APPEND _extra LOCK portmapper)
      endif()
      tb_add_gtest_dir(${prefix}_${_area}_tests ${_child} LIBS ${ARG_LIBS} ${_extra})
    endif()
  endforeach()
endfunction()
