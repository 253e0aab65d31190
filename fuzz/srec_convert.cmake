tb_fuzz_target(srec_convert
  ENTRY ${CMAKE_CURRENT_SOURCE_DIR}/srec_convert.cpp
  SOURCES ${PROJECT_SOURCE_DIR}/hwlink/src/files/VRXFileSystem.cpp
          ${PROJECT_SOURCE_DIR}/hwlink/src/files/VRXCRC32.cpp
          ${PROJECT_SOURCE_DIR}/hwlink/src/files/VRXFirmwareImage.cpp
  LIBS ZLIB::ZLIB)
