/*
 * Narrows the shared receive endpoint to one sending computer, fixed at construction: data from
 * other addresses is refused with an error status, and only that computer is told the port.
 */
#include "hosts/edump_data_receiver.h"

#include "platform/NetAdapters.h"

#include <iostream>

#include "hosts/EDumpHeader.h"
#include "core/VRXTypes.h"

namespace HwLink {

edump_data_receiver::edump_data_receiver(uint32_t peer) : edump_endpoint(DATA_BASE_PORT, DATA_PORT_COUNT), _peer(peer)
{
}

edump_data_receiver::~edump_data_receiver()
{
    // Before this part goes: the comms thread calls into it.
    if (active())
        stop();
}

int edump_data_receiver::admit(const sockaddr_in& from)
{
    return from.sin_addr.s_addr == _peer ? static_cast<int>(EDUMP_OK) : static_cast<int>(VRX_NO_DESTINATION);
}

// The payload is the received query, which the caller sends back as the reply. A different id is
// overwritten with this one's, so the asker sees who answered.
void edump_data_receiver::answerDiscovery(uint8_t* payload, const sockaddr_in& from)
{
    if (EDump::Get16(payload) != id()) {
        EDump::Put16(payload, id());
        return;
    }
    std::cout << "[EDUMP] svc id request match from: " << Platform::DottedAddress(from.sin_addr.s_addr) << std::endl;
    if (from.sin_addr.s_addr == _peer)
        EDump::Put16(payload + (EDUMP_DISCOVERY_PORT_OFFSET - EDUMP_HEADER_SIZE), port());
}

} // namespace HwLink
