tb_fuzz_target(edump_packet
  ENTRY ${CMAKE_CURRENT_SOURCE_DIR}/edump_packet.cpp
  SOURCES ${PROJECT_SOURCE_DIR}/hwlink/src/EDumpHeader.cpp
          ${PROJECT_SOURCE_DIR}/hwlink/src/VRXXdr.cpp
          ${PROJECT_SOURCE_DIR}/hwlink/src/VRXXdrUpdates.cpp
          ${PROJECT_SOURCE_DIR}/hwlink/src/VRXXdrRequests.cpp
  LIBS PkgConfig::TIRPC)
