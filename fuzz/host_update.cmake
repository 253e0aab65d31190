tb_fuzz_target(host_update
  ENTRY ${CMAKE_CURRENT_SOURCE_DIR}/host_update.cpp
  SOURCES ${PROJECT_SOURCE_DIR}/hwlink/src/rpc/VRXXdr.cpp
          ${PROJECT_SOURCE_DIR}/hwlink/src/rpc/VRXXdrUpdates.cpp
          ${PROJECT_SOURCE_DIR}/hwlink/src/rpc/VRXXdrRequests.cpp
  LIBS PkgConfig::TIRPC)
