// Decodes arbitrary bytes as a posted update (bare, as the datagram path
// carries it, and behind the request header of host procedure 2). What
// decodes must encode again and reach a fixed point after one round.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "rpc/VRXXdr.h"

using namespace HwLink;

namespace {

template <class T>
void roundTrip(bool_t (*proc)(XDR*, T*), const uint8_t* data, size_t size)
{
    T record;
    if (!XdrDecode(proc, data, size, record))
        return;
    std::vector<uint8_t> first;
    if (!XdrEncode(proc, record, first))
        std::abort();
    XdrFree(proc, record);

    T again;
    if (!XdrDecode(proc, first, again))
        std::abort();
    std::vector<uint8_t> second;
    if (!XdrEncode(proc, again, second) || second != first)
        std::abort();
    XdrFree(proc, again);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    roundTrip(xdr_HostUpdateMessage, data, size);
    roundTrip(xdr_HostUpdateRequest, data, size);
    return 0;
}
