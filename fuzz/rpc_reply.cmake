tb_fuzz_target(rpc_reply
  ENTRY ${CMAKE_CURRENT_SOURCE_DIR}/rpc_reply.cpp
  SOURCES ${PROJECT_SOURCE_DIR}/hwlink/src/client/VRXRPCConnection.cpp
  LIBS PkgConfig::ACE PkgConfig::TIRPC)
