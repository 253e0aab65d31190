tb_fuzz_target(rpc_reply
  ENTRY ${CMAKE_CURRENT_SOURCE_DIR}/rpc_reply.cpp
  LIBS PkgConfig::ACE PkgConfig::TIRPC)
