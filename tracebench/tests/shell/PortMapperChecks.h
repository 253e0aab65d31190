// What the port mapper on 127.0.0.1 offers: whether one answers at all
// (LoopbackTest::PortmapperAvailable), and whether it forwards remote calls
// (the announce broadcast goes through them; rpcbind does so only when
// started with -r).
#pragma once

#include "tests/support/LoopbackTestSupport.h"

#include <rpc/pmap_rmt.h>

#include <cstdint>

namespace ShellTest {

using LoopbackTest::PortmapperAvailable;

// Calls the null procedure of a registered program through the port
// mapper's remote call: true when the answer comes back.
inline bool PortMapperForwardsCalls(uint32_t program, uint32_t version)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(PMAPPORT);
    timeval wait{1, 0};
    u_long port = 0;
    const clnt_stat status = pmap_rmtcall(&address, program, version, 0, reinterpret_cast<xdrproc_t>(&xdr_void),
                                          nullptr, reinterpret_cast<xdrproc_t>(&xdr_void), nullptr, wait, &port);
    return status == RPC_SUCCESS;
}

} // namespace ShellTest
