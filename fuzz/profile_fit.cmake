tb_fuzz_target(profile_fit STANDALONE
  ENTRY ${CMAKE_CURRENT_SOURCE_DIR}/profile_fit.cpp
  SOURCES ${PROJECT_SOURCE_DIR}/plotkit/fit/NormalDensity.cpp
          ${PROJECT_SOURCE_DIR}/plotkit/fit/SpotAnalysis.cpp
  INCLUDES ${PROJECT_SOURCE_DIR}/plotkit
  LIBRARY plotkit
  LIBS Boost::headers)
