// What every client stub of the NX programs shares: the program numbers and
// versions, the null and interface-version procedures, the stub time-out
// and the one call operation the stubs go through.
#pragma once

#include <rpc/xdr.h>

#include <cstdint>

struct __rpc_client; // the RPC library's CLIENT

namespace HwLink {

// Program numbers and versions (decimal on the wire and in rpcinfo).
enum : uint32_t {
    DEVICE_PROGRAM = 20000001, DEVICE_VERSION = 4,
    HOST_PROGRAM = 20000002, HOST_VERSION = 3,
    K88S_PROGRAM = 20000003, K88S_VERSION = 4,
    Q77_PROGRAM = 20000004, Q77_VERSION = 3,
    Q99_PROGRAM = 20000004, Q99_VERSION = 1,
    T73_PROGRAM = 20000005, T73_VERSION = 2,
    R58_PROGRAM = 20000006, R58_VERSION = 1,
    R47_PROGRAM = 20000007, R47_VERSION = 1,
    K27_PROGRAM = 20000008, K27_VERSION = 1
};

// Null procedure of every program, and the interface-version query of
// every model program.
enum : uint32_t {
    NULL_PROCEDURE = 0,
    MODEL_INTERFACE_VERSION_PROCEDURE = 1
};

// Time-out every stub of every program passes with its call.
constexpr long RPC_STUB_TIMEOUT_SEC = 25;
constexpr long RPC_STUB_TIMEOUT_USEC = 0;

// One stub call: the client's call operation with the stub time-out.
// Returns the RPC status (0 success); a null client gives RPC_FAILED's value.
int CallProcedure(__rpc_client* client, uint32_t procedure, xdrproc_t argumentProc,
                  const void* argument, xdrproc_t resultProc, void* result);

template <class A, class R>
int CallProcedure(__rpc_client* client, uint32_t procedure, bool_t (*argumentProc)(XDR*, A*),
                  const A* argument, bool_t (*resultProc)(XDR*, R*), R* result)
{
    return CallProcedure(client, procedure, reinterpret_cast<xdrproc_t>(argumentProc), argument,
                         reinterpret_cast<xdrproc_t>(resultProc), result);
}

// xdr_void as the library's routine type.
inline xdrproc_t VoidProc()
{
    return reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)()>(&xdr_void));
}

} // namespace HwLink
