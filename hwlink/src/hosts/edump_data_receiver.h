// The data receiver of one sending computer: it binds one port of
// 60000..60499 (its earlier one first, so that the sender that discovered
// it finds it again after a restart) and takes data datagrams from that
// computer only.
#pragma once

#include <cstdint>

#include "hosts/edump_endpoint.h"

namespace HwLink {

class edump_data_receiver : public edump_endpoint {
public:
    // peer: the computer served (IPv4, network byte order).
    explicit edump_data_receiver(uint32_t peer);
    ~edump_data_receiver() override;

    uint32_t peer() const { return _peer; }

protected:
    int admit(const sockaddr_in& from) override;
    // Only the listener allocates; a data receiver names itself to its own computer.
    void answerDiscovery(uint8_t* payload, const sockaddr_in& from) override;
    // The port of the last run.
    uint16_t preferredPort() const override { return port(); }

private:
    const uint32_t _peer;
};

} // namespace HwLink
