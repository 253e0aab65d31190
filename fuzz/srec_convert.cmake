tb_fuzz_target(srec_convert
  ENTRY ${CMAKE_CURRENT_SOURCE_DIR}/srec_convert.cpp
  SOURCES ${PROJECT_SOURCE_DIR}/hwlink/src/VRXFileSystem.cpp
          ${PROJECT_SOURCE_DIR}/hwlink/src/VRXCRC32.cpp
          ${PROJECT_SOURCE_DIR}/hwlink/src/VRXFirmwareImage.cpp
  LIBS ZLIB::ZLIB)
