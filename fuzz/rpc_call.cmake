tb_fuzz_target(rpc_call
  ENTRY ${CMAKE_CURRENT_SOURCE_DIR}/rpc_call.cpp
  SOURCES ${PROJECT_SOURCE_DIR}/hwlink/src/rpc/VRXRPCServiceTransports.cpp
          ${PROJECT_SOURCE_DIR}/hwlink/src/rpc/VRXRPCServiceCallAssembler.cpp
  LIBS PkgConfig::ACE PkgConfig::TIRPC)
