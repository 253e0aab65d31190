tb_fuzz_target(host_update
  ENTRY ${CMAKE_CURRENT_SOURCE_DIR}/host_update.cpp
  SOURCES ${PROJECT_SOURCE_DIR}/hwlink/src/rpc/VRXXdr.cpp
          ${PROJECT_SOURCE_DIR}/hwlink/src/rpc/VRXXdrUpdates.cpp
          ${PROJECT_SOURCE_DIR}/hwlink/src/rpc/VRXXdrRequests.cpp
          # The model records register their DeviceData arms as they load.
          ${PROJECT_SOURCE_DIR}/hwlink/src/rpc/ModelRecords.cpp
          ${PROJECT_SOURCE_DIR}/hwlink/src/rpc/R58Records.cpp
          ${PROJECT_SOURCE_DIR}/hwlink/src/rpc/R47Records.cpp
          ${PROJECT_SOURCE_DIR}/hwlink/src/rpc/T73Records.cpp
          ${PROJECT_SOURCE_DIR}/hwlink/src/rpc/K88SRecords.cpp
          ${PROJECT_SOURCE_DIR}/hwlink/src/rpc/K27Records.cpp
          ${PROJECT_SOURCE_DIR}/hwlink/src/rpc/Q77Records.cpp
          ${PROJECT_SOURCE_DIR}/hwlink/src/rpc/Q99Records.cpp
  LIBS PkgConfig::TIRPC)
