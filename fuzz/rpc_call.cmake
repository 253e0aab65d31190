tb_fuzz_target(rpc_call
  ENTRY ${CMAKE_CURRENT_SOURCE_DIR}/rpc_call.cpp
  SOURCES ${PROJECT_SOURCE_DIR}/hwlink/src/VRXRPCServiceTransports.cpp
          ${PROJECT_SOURCE_DIR}/hwlink/src/VRXRPCServiceCallAssembler.cpp
  LIBS PkgConfig::ACE PkgConfig::TIRPC)
