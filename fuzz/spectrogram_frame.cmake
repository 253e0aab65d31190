tb_fuzz_target(spectrogram_frame STANDALONE
  ENTRY ${CMAKE_CURRENT_SOURCE_DIR}/spectrogram_frame.cpp
  SOURCES ${PROJECT_SOURCE_DIR}/plotkit/fit/SpectrogramFrame.cpp
          ${PROJECT_SOURCE_DIR}/plotkit/fit/SpotAnalysis.cpp
          ${PROJECT_SOURCE_DIR}/plotkit/fit/NormalDensity.cpp
  INCLUDES ${PROJECT_SOURCE_DIR}/plotkit
  LIBRARY plotkit
  LIBS Boost::headers)
