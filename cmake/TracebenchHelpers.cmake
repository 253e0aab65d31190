# tb_add_gtest_dir(<name> <dir> LIBS <libs...> [QT])
# Builds one GoogleTest executable from every .cpp in <dir> and registers its
# cases with CTest. Qt test folders get the shared main that creates a
# QApplication; the others use gtest_main.
function(tb_add_gtest_dir name dir)
  cmake_parse_arguments(ARG "QT" "" "LIBS" ${ARGN})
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
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software;TRACEBENCH_NETWORKS=127.0.0.1/8")
endfunction()

# Adds every sub-folder of <dir> that holds sources as one test executable
# named <prefix>_<folder>_tests.
function(tb_add_gtest_tree prefix dir)
  cmake_parse_arguments(ARG "QT" "" "LIBS" ${ARGN})
  file(GLOB _children CONFIGURE_DEPENDS LIST_DIRECTORIES true ${dir}/*)
  foreach(_child ${_children})
    if(IS_DIRECTORY ${_child})
      get_filename_component(_area ${_child} NAME)
      if(ARG_QT)
        tb_add_gtest_dir(${prefix}_${_area}_tests ${_child} LIBS ${ARG_LIBS} QT)
      else()
        tb_add_gtest_dir(${prefix}_${_area}_tests ${_child} LIBS ${ARG_LIBS})
      endif()
    endif()
  endforeach()
endfunction()
