// One received update datagram: header checks over exactly the bytes
// received, then the payload decoded within the header's length.
#include <cstdint>
#include <cstdlib>

#include "hosts/EDumpHeader.h"
#include "rpc/VRXXdr.h"

using namespace HwLink;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const uint16_t types[] = {EDUMP_TYPE_DATA, EDUMP_TYPE_REPLY, EDUMP_TYPE_DISCOVERY};
    for (uint16_t type : types)
        EDump::Validate(data, size, type, 0, true);
    if (EDump::Validate(data, size, EDUMP_TYPE_DATA, 0, false) != EDUMP_OK)
        return 0;
    const EDumpHeader h = EDumpHeader::Read(data);
    if (h.length + EDUMP_HEADER_SIZE > size)
        std::abort(); // validation must have refused it
    HostUpdateMessage message;
    if (XdrDecode(xdr_HostUpdateMessage, data + EDUMP_HEADER_SIZE, h.length, message))
        XdrFree(xdr_HostUpdateMessage, message);
    return 0;
}
