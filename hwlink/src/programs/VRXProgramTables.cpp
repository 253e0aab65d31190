#include "programs/VRXProgramTables.h"

#include <rpc/rpc.h>

#include <ace/Log_Msg.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "rpc/VRXRPCService.h"
#include "rpc/VRXXdr.h"
#include "system/VRXSystem.h"

namespace HwLink {

namespace {

// Argument and result records up to this size live on the reactor
// thread's stack; larger model records get a heap area per call.
constexpr size_t kStackArea = 4096;

class RecordArea {
public:
    explicit RecordArea(size_t size)
    {
        if (size > sizeof(_stack)) {
            _heap.reset(new (std::nothrow) std::max_align_t[(size + sizeof(std::max_align_t) - 1) /
                                                            sizeof(std::max_align_t)]);
            _data = _heap.get();
        } else {
            _data = _stack;
        }
        if (_data)
            std::memset(_data, 0, size);
    }
    void* get() const { return _data; }

private:
    alignas(std::max_align_t) unsigned char _stack[kStackArea];
    std::unique_ptr<std::max_align_t[]> _heap;
    void* _data = nullptr;
};

// A connection whose records cannot be freed is in an unknown state: the
// service closes it once the dispatcher returns. The datagram socket is
// shared by every caller and stays open.
void dropConnection(const ProgramTable& table, const CallContext& context, const char* what)
{
    ACE_ERROR((LM_ERROR, "%IRPC %s dispatcher: unable to free %s%s.\n", table.name, what,
               context.protocol == IPPROTO_TCP ? ", dropping the connection" : ""));
    VRX_RPC::Service::DropConnection(context.transport);
}

TB_XDR_CALLER bool_t runFree(xdrproc_t proc, void* record)
{
    XDR xdrs;
    std::memset(&xdrs, 0, sizeof xdrs);
    xdrs.x_op = XDR_FREE;
    return (*proc)(&xdrs, record, 0);
}

} // namespace

const ProcedureRow* FindProcedure(const ProgramTable& table, uint32_t procedure)
{
    for (size_t i = 0; i < table.rowCount; ++i) {
        if (table.rows[i].procedure == procedure)
            return &table.rows[i];
    }
    return nullptr;
}

void ServeProgram(const ProgramTable& table, svc_req* request, SVCXPRT* transport)
{
    if (request->rq_proc == NULL_PROCEDURE) {
        svc_sendreply(transport, VoidProc(), nullptr);
        return;
    }
    const ProcedureRow* row = FindProcedure(table, static_cast<uint32_t>(request->rq_proc));
    if (!row) {
        svcerr_noproc(transport);
        return;
    }

    RecordArea argument(row->argumentSize);
    RecordArea result(row->resultSize);
    if (!argument.get() || !result.get()) {
        svcerr_systemerr(transport);
        return;
    }

    CallContext context;
    context.table = &table;
    context.request = request;
    context.transport = transport;
    context.callerAddress = CallerAddress(transport);
    context.protocol = VRX_RPC::Service::TransportProtocol(transport);

    if (!svc_getargs(transport, row->argumentProc, static_cast<caddr_t>(argument.get()))) {
        // What the decode allocated before it failed is ours to free.
        runFree(row->argumentProc, argument.get());
        svcerr_decode(transport);
        return;
    }

    if (row->local(argument.get(), result.get(), context)) {
        if (!svc_sendreply(transport, row->resultProc, static_cast<caddr_t>(result.get())))
            svcerr_systemerr(transport);
    }

    bool freed = true;
    if (!svc_freeargs(transport, row->argumentProc, static_cast<caddr_t>(argument.get()))) {
        std::fprintf(stderr, "%s", "unable to free arguments");
        dropConnection(table, context, "arguments");
        freed = false;
    }
    if (row->freeResult && !service_program_freeresult(transport, row->resultProc, result.get())) {
        std::fprintf(stderr, "%s", "unable to free results");
        if (freed)
            dropConnection(table, context, "results");
    }
}

int service_program_freeresult(SVCXPRT*, xdrproc_t resultProc, void* result)
{
    return runFree(resultProc, result) ? 1 : 0;
}

bool SetRPCResult(RPCResult* result, VRX_Error code, const char* text)
{
    result->code = code;
    result->extra = 0;
    const char* source = text ? text : "";
    size_t length = std::strlen(source);
    if (length > VRX_MAX_TEXT_LENGTH)
        length = VRX_MAX_TEXT_LENGTH;
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (!copy) {
        // A static empty text would be freed with the result.
        copy = static_cast<char*>(std::malloc(1));
        if (copy)
            copy[0] = '\0';
        result->text = copy;
        return false;
    }
    std::memcpy(copy, source, length);
    copy[length] = '\0';
    result->text = copy;
    return true;
}

bool AnswerNotSupported(RPCResult& result)
{
    SetRPCResult(&result, VRX_NOT_SUPPORTED, "");
    return true;
}

uint32_t CallerAddress(SVCXPRT* transport)
{
    const netbuf* address = svc_getrpccaller(transport);
    if (!address || !address->buf || address->len < sizeof(sockaddr_in))
        return 0;
    sockaddr_in in;
    std::memcpy(&in, address->buf, sizeof in);
    return in.sin_family == AF_INET ? in.sin_addr.s_addr : 0;
}

VRXDeviceNX* FindDeviceByIdHash(uint32_t idHash)
{
    VRXSystem::GetLock();
    VRXDeviceNX* device = VRXSystem::GetHardware(idHash);
    VRXSystem::ReleaseLock();
    return device;
}

bool AnswerInterfaceVersion(RPCResult& result, const CallContext& context)
{
    const char* version = context.table ? context.table->interfaceVersion : nullptr;
    SetRPCResult(&result, VRX_SUCCESS, version);
    return true;
}

bool ServeReadNVRAM(const UnsignedRequest& request, NVRAMBuffer& result, const NVRAMReader& reader)
{
    const uint32_t requested = request.value;
    uint32_t bufferSize = requested;
    if (requested == 0)
        bufferSize = 65536;
    else if (requested >= VRX_MAX_NVRAM_BYTES)
        bufferSize = VRX_MAX_NVRAM_BYTES;

    auto empty = [&result]() {
        std::free(result.data);
        result.data = nullptr;
        result.length = 0;
        return true;
    };

    // Zeroed: whatever the device leaves unwritten below the length it
    // reports goes on the wire, and must not be old heap contents.
    result.data = static_cast<char*>(std::calloc(bufferSize, 1));
    if (!result.data)
        return empty();
    result.length = bufferSize;

    VRXDeviceNX* device = FindDeviceByIdHash(request.header.deviceIDHash);
    if (!device || !reader)
        return empty();

    VRX_Return read(VRX_SUCCESS, VRX_NVRAM_BUFFER, &result);
    // The device writes into this buffer: never let it believe it is larger.
    const uint32_t size = requested < bufferSize ? requested : bufferSize;
    if (!reader(device, size, &read))
        return empty();
    if (!result.data || result.length > bufferSize) {
        // A length past the buffer would send heap bytes that were never written.
        if (!result.data)
            result.length = 0;
        else
            result.length = bufferSize;
    }
    return true;
}

} // namespace HwLink
