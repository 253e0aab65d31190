// The nine ONC RPC programs spoken with NX devices (numbers and versions in
// client/ProgramStubs.h): their tables and the one table-driven dispatcher every
// program's server dispatcher runs on. A program is a ProgramTable: one
// ProcedureRow per procedure it serves (argument routine, result routine,
// local procedure). Model programs gain rows by adding them to their table;
// the dispatcher itself never changes for a new row.
#pragma once

#include <rpc/xdr.h>

#include <cstddef>
#include <cstdint>
#include <functional>

#include "core/VRXRecords.h"
#include "core/VRXTypes.h"
#include "client/ProgramStubs.h"
#include "rpc/VRXXdr.h"

struct svc_req;
struct __rpc_svcxprt; // the RPC library's SVCXPRT

namespace HwLink {

class VRXDeviceNX;

// What a local procedure may want to know about the call it serves.
struct ProgramTable;
struct CallContext {
    const ProgramTable* table = nullptr;
    svc_req* request = nullptr;
    __rpc_svcxprt* transport = nullptr;
    uint32_t callerAddress = 0; // IPv4 of the caller, network byte order; 0 when unknown
    int protocol = 0;           // 6 stream connection, 17 datagram
};

// Decoded argument in, result to fill out; true when a reply is to be sent.
typedef bool (*LocalProcedure)(void* argument, void* result, const CallContext& context);

struct ProcedureRow {
    uint32_t procedure;
    xdrproc_t argumentProc; // xdr_void for procedures without an argument
    size_t argumentSize;
    xdrproc_t resultProc;
    size_t resultSize;
    LocalProcedure local;
    // False where the result borrows the argument's variable parts, which
    // are freed with the argument.
    bool freeResult;
};

struct ProgramTable {
    uint32_t program;
    uint32_t version;
    const char* name;             // for diagnostics: "Q77", "device", ...
    const char* interfaceVersion; // procedure 1 text of model programs; null for the others
    const ProcedureRow* rows;
    size_t rowCount;
};

// The row serving a procedure, or null.
const ProcedureRow* FindProcedure(const ProgramTable& table, uint32_t procedure);

// Serves one request of the table's program: procedure 0 at once, a listed
// procedure through its row, anything else with svcerr_noproc. An argument
// or result that cannot be freed is logged and the connection it came on
// is dropped; the service and every other connection go on.
void ServeProgram(const ProgramTable& table, svc_req* request, __rpc_svcxprt* transport);

// Frees a result record with the XDR free operation of its routine; 1 on
// success, 0 when the routine refused.
int service_program_freeresult(__rpc_svcxprt* transport, xdrproc_t resultProc, void* result);

// Fills an RPCResult: code, a copy of the text (empty when null), extra 0.
// False when the copy cannot be had (the result then holds an empty text).
bool SetRPCResult(RPCResult* result, VRX_Error code, const char* text);

// What a handler operation a device does not serve answers: code 19 with an
// empty text; true (the reply goes out).
bool AnswerNotSupported(RPCResult& result);

// IPv4 address of the request's caller in network byte order; 0 when the
// transport has no IPv4 caller.
uint32_t CallerAddress(__rpc_svcxprt* transport);

// The NX device of an id hash, looked up under the system lock; null when
// the id map has none. The map does not change while services run, so the
// object stays valid for the call that follows.
VRXDeviceNX* FindDeviceByIdHash(uint32_t idHash);

// Builds a table row from typed routines and a typed local procedure.
template <class A, class R>
struct RowBinder {
    template <bool (*Fn)(A&, R&, const CallContext&)>
    static bool thunk(void* argument, void* result, const CallContext& context)
    {
        return Fn(*static_cast<A*>(argument), *static_cast<R*>(result), context);
    }
};

template <class A, class R, bool (*Fn)(A&, R&, const CallContext&)>
ProcedureRow MakeRow(uint32_t procedure, bool_t (*argumentProc)(XDR*, A*),
                     bool_t (*resultProc)(XDR*, R*), bool freeResult = true)
{
    return ProcedureRow{procedure,
                        reinterpret_cast<xdrproc_t>(argumentProc), sizeof(A),
                        reinterpret_cast<xdrproc_t>(resultProc), sizeof(R),
                        &RowBinder<A, R>::template thunk<Fn>, freeResult};
}

// A row whose procedure takes no argument.
template <class R, bool (*Fn)(R&, const CallContext&)>
ProcedureRow MakeVoidRow(uint32_t procedure, bool_t (*resultProc)(XDR*, R*))
{
    struct Thunk {
        static bool call(void*, void* result, const CallContext& context)
        {
            return Fn(*static_cast<R*>(result), context);
        }
    };
    return ProcedureRow{procedure, VoidProc(), 0,
                        reinterpret_cast<xdrproc_t>(resultProc), sizeof(R), &Thunk::call, true};
}

// Procedure 1 of a model program: code 0 and the table's interface version.
bool AnswerInterfaceVersion(RPCResult& result, const CallContext& context);

inline ProcedureRow InterfaceVersionRow()
{
    return MakeVoidRow<RPCResult, &AnswerInterfaceVersion>(MODEL_INTERFACE_VERSION_PROCEDURE,
                                                           &xdr_RPCResult);
}

// Server-side body of ReadNVRAM (R58 and Q77 procedure 15). The reader is
// the model's synchronous ReadNVRAM: it fills the buffer through the
// VRX_Return (type 122, data = the buffer record) and is never asked for
// more than the buffer holds. Always true: the reply goes out, with an
// empty buffer when there is no such device or the read failed.
typedef std::function<bool(VRXDeviceNX* device, uint32_t size, VRX_Return* result)> NVRAMReader;
bool ServeReadNVRAM(const UnsignedRequest& request, NVRAMBuffer& result, const NVRAMReader& reader);

} // namespace HwLink
