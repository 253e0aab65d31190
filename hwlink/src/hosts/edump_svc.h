// Receiver of the update datagrams. The discovery listener binds one port of
// 55555..55564 and answers discovery queries; for every admitted sending
// computer it starts a data receiver on one of 60000..60499.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

#include "hosts/edump_endpoint.h"

namespace HwLink {

class edump_data_receiver;

class edump_svc_base : public edump_endpoint {
public:
    // Decides whether a computer (IPv4, network byte order) may have a data
    // receiver; unset, every sender is admitted up to the limit.
    typedef std::function<bool(uint32_t senderAddress)> SenderFilter;

    enum : size_t { DEFAULT_DATA_RECEIVER_LIMIT = 64 };
    enum : uint32_t { DEFAULT_IDLE_TIMEOUT_MS = 120000 };

    edump_svc_base();
    ~edump_svc_base() override;

    // Settings taken by the next run_async.
    void setSenderFilter(SenderFilter filter);
    void setDataReceiverLimit(size_t limit);
    // A data receiver that received nothing for this long is retired; its
    // sender discovers a new one when its next post goes unanswered.
    void setIdleTimeout(uint32_t ms);

    size_t dataReceiverCount() const;
    // The data receiver's port for that computer, 0 when it has none.
    uint16_t dataReceiverPort(uint32_t senderAddress) const;
    // Data receivers that could not be started (bind or thread failure).
    uint32_t dataReceiverFailures() const { return _startFailures; }

protected:
    int admit(const sockaddr_in& from) override;
    void answerDiscovery(uint8_t* payload, const sockaddr_in& from) override;
    // Starts the data receivers again after a stop.
    void commsStarting() override;
    void receiveWaiting() override;
    void stopped() override;

private:
    void retireIdleReceivers();

    // Data receivers by sender IPv4 address.
    mutable std::mutex _receiversLock;
    std::map<uint32_t, std::unique_ptr<edump_data_receiver>> _receivers;
    SenderFilter _filter;
    size_t _receiverLimit = DEFAULT_DATA_RECEIVER_LIMIT;
    uint32_t _idleTimeoutMs = DEFAULT_IDLE_TIMEOUT_MS;
    uint32_t _lastIdleCheck = 0;
    // Retired receivers whose threads are still finishing; the listener
    // must not wait for them while queries arrive.
    std::vector<std::unique_ptr<edump_data_receiver>> _retiring;
    std::atomic<uint32_t> _startFailures{0};
};

// The typed face the host uses: edump_svc<HostUpdateMessage, VRXRPCHost>.
template <class Message, class Owner>
class edump_svc : public edump_svc_base {
    static_assert(std::is_same<Message, HostUpdateMessage>::value,
                  "the receiver delivers HostUpdateMessage records");

public:
    void configure(Owner* owner, int (*decoder)(struct __rpc_xdr*, Message*), uint16_t id)
    {
        edump_svc_base::configure(static_cast<IRPCHostSync*>(owner), decoder, id);
    }
};

} // namespace HwLink
