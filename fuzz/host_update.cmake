tb_fuzz_target(host_update
  ENTRY ${CMAKE_CURRENT_SOURCE_DIR}/host_update.cpp
  SOURCES ${PROJECT_SOURCE_DIR}/hwlink/src/VRXXdr.cpp
          ${PROJECT_SOURCE_DIR}/hwlink/src/VRXXdrUpdates.cpp
          ${PROJECT_SOURCE_DIR}/hwlink/src/VRXXdrRequests.cpp
  LIBS PkgConfig::TIRPC)
