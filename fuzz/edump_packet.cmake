tb_fuzz_target(edump_packet
  ENTRY ${CMAKE_CURRENT_SOURCE_DIR}/edump_packet.cpp
  SOURCES ${PROJECT_SOURCE_DIR}/hwlink/src/hosts/EDumpHeader.cpp
          ${PROJECT_SOURCE_DIR}/hwlink/src/rpc/VRXXdr.cpp
          ${PROJECT_SOURCE_DIR}/hwlink/src/rpc/VRXXdrUpdates.cpp
          ${PROJECT_SOURCE_DIR}/hwlink/src/rpc/VRXXdrRequests.cpp
  LIBS PkgConfig::TIRPC)
