// Feeds arbitrary bytes, as the server's side of a connection, to the
// client's reply reading: record marks, reply headers, verifiers, results.
// The first byte picks the reader's buffer size and the result routine.
#include "client/VRXRPCConnection.h"

#include <ace/Log_Msg.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

struct Source {
    const uint8_t* data;
    size_t size;
    size_t pos;
    size_t chunk;

    static int read(void* ctx, char* buf, int len, rpc_err& err)
    {
        Source* self = static_cast<Source*>(ctx);
        size_t n = std::min({size_t(len), self->chunk, self->size - self->pos});
        if (n == 0) {
            err.re_status = RPC_CANTRECV;
            return -1;
        }
        std::memcpy(buf, self->data + self->pos, n);
        self->pos += n;
        return int(n);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        ACE_LOG_MSG->priority_mask(0, ACE_Log_Msg::PROCESS);
        ACE_LOG_MSG->priority_mask(0, ACE_Log_Msg::THREAD);
        return true;
    }();
    (void)quiet;
    if (size < 1)
        return 0;
    const uint8_t mode = data[0];
    Source source{data + 1, size - 1, 0, (mode & 0x40) ? 1u : 4096u};

    using namespace HwLink::VRX_RPC;
    ReplyReader reader;
    if (!reader.init((mode & 0x80) ? 16 : 400, &Source::read, &source))
        return 0;
    AUTH* auth = authnone_create();
    // The reply to the first call may be preceded by anything; later calls
    // read on from wherever the earlier ones stopped.
    const uint32_t xid = 0x01020304;
    for (int call = 0; call < 4 && source.pos < source.size; ++call) {
        rpc_err err;
        std::memset(&err, 0, sizeof err);
        if (mode & 1) {
            char* text = nullptr;
            ReadReply(reader, xid - uint32_t(call), auth, AsXdrProc(xdr_wrapstring), &text, err);
            xdr_free(AsXdrProc(xdr_wrapstring), reinterpret_cast<char*>(&text));
        } else {
            int value = 0;
            ReadReply(reader, xid - uint32_t(call), auth, AsXdrProc(xdr_int), &value, err);
        }
    }
    return 0;
}
