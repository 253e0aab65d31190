/*
 * Gives each computer that sends a matching discovery query its own data receiver and retires
 * receivers that have gone quiet. The base endpoint drives it through hooks: commsStarting first,
 * then answerDiscovery and admit as datagrams arrive, receiveWaiting in the lulls, and stopped
 * after the join. The receiver map, filter, limit and idle timeout are shared with callers on
 * other threads, so they are touched under _receiversLock.
 */
#include "hosts/edump_svc.h"

#include "platform/NetAdapters.h"

#include <iostream>

#include "hosts/EDumpHeader.h"
#include "hosts/edump_data_receiver.h"
#include "core/VRXTypes.h"

namespace HwLink {

namespace {

// How often the listener looks for idle data receivers.
const uint32_t kIdleCheckMs = 250;

} // namespace

edump_svc_base::edump_svc_base() : edump_endpoint(DISCOVERY_BASE_PORT, DISCOVERY_PORT_COUNT) {}

// Stopping has to happen here: from the base destructor, the virtual call to stopped() would no
// longer reach this class and the data receivers would not be told to end.
edump_svc_base::~edump_svc_base()
{
    // Before this part goes: the comms thread calls into it.
    if (active())
        stop();
    std::lock_guard<std::mutex> guard(_receiversLock);
    _receivers.clear();
    _retiring.clear();
}

// The filter is later called with _receiversLock held, so it must not call this object's setters
// or receiver getters: the mutex is not recursive.
void edump_svc_base::setSenderFilter(SenderFilter filter)
{
    std::lock_guard<std::mutex> guard(_receiversLock);
    _filter = std::move(filter);
}

void edump_svc_base::setDataReceiverLimit(size_t limit)
{
    std::lock_guard<std::mutex> guard(_receiversLock);
    _receiverLimit = limit;
}

void edump_svc_base::setIdleTimeout(uint32_t ms)
{
    std::lock_guard<std::mutex> guard(_receiversLock);
    _idleTimeoutMs = ms;
}

size_t edump_svc_base::dataReceiverCount() const
{
    std::lock_guard<std::mutex> guard(_receiversLock);
    return _receivers.size();
}

uint16_t edump_svc_base::dataReceiverPort(uint32_t senderAddress) const
{
    std::lock_guard<std::mutex> guard(_receiversLock);
    auto it = _receivers.find(senderAddress);
    return it == _receivers.end() ? 0 : it->second->port();
}

int edump_svc_base::admit(const sockaddr_in& from)
{
    std::lock_guard<std::mutex> guard(_receiversLock);
    return !_filter || _filter(from.sin_addr.s_addr) ? static_cast<int>(EDUMP_OK) : static_cast<int>(VRX_NO_DESTINATION);
}

void edump_svc_base::commsStarting()
{
    std::lock_guard<std::mutex> guard(_receiversLock);
    for (auto& entry : _receivers) {
        if (!entry.second->run_async()) {
            ++_startFailures;
            std::cout << "[EDUMP] error restarting data receiver for host: " << Platform::DottedAddress(entry.first)
                      << std::endl;
        }
        // Restarts the idle clock, so that a pause of 300000 ms is not held against the default
        // timeout of 120000.
        entry.second->touch();
    }
}

void edump_svc_base::stopped()
{
    std::lock_guard<std::mutex> guard(_receiversLock);
    // All told first, so their receive waits run out together.
    for (auto& entry : _receivers)
        entry.second->requestStop();
    // The entries stay in the map, which lets commsStarting start the same receivers again.
    for (auto& entry : _receivers)
        entry.second->stop();
}

void edump_svc_base::answerDiscovery(uint8_t* payload, const sockaddr_in& from)
{
    const uint32_t sender = from.sin_addr.s_addr;
    uint8_t* portBytes = payload + (EDUMP_DISCOVERY_PORT_OFFSET - EDUMP_HEADER_SIZE);
    // A query for another id gets this listener's id back and creates no receiver.
    if (EDump::Get16(payload) != id()) {
        EDump::Put16(payload, id());
        return;
    }
    std::cout << "[EDUMP] svc id request match from: " << Platform::DottedAddress(sender) << std::endl;
    std::lock_guard<std::mutex> guard(_receiversLock);
    auto it = _receivers.find(sender);
    if (it != _receivers.end()) {
        std::cout << "[EDUMP] data receiver already exists for host: " << Platform::DottedAddress(sender)
                  << " at port: " << it->second->port() << std::endl;
        it->second->touch();
        EDump::Put16(portBytes, it->second->port());
        return;
    }
    // Refused senders get port 0, which the sender takes as no receiver.
    if (_filter && !_filter(sender)) {
        std::cout << "[EDUMP] data receiver refused for host: " << Platform::DottedAddress(sender) << std::endl;
        return;
    }
    // With the default of 64, the 65th computer is refused; receivers already moved to _retiring
    // no longer count.
    if (_receivers.size() >= _receiverLimit) {
        std::cout << "[EDUMP] data receiver limit reached, refused host: " << Platform::DottedAddress(sender)
                  << std::endl;
        return;
    }
    std::cout << "[EDUMP] allocating new data receiver" << std::endl;
    // Kept local until its threads run, so a failed start never enters the map and the sender's
    // next query tries again.
    std::unique_ptr<edump_data_receiver> receiver(new edump_data_receiver(sender));
    receiver->configure(owner(), decoder(), id());
    receiver->touch();
    if (!receiver->run_async()) {
        receiver->stop();
        receiver.reset();
        ++_startFailures;
        std::cout << "[EDUMP] error allocating new data receiver" << std::endl;
        return;
    }
    // Read before the move, which leaves receiver null.
    const uint16_t port = receiver->port();
    _receivers.emplace(sender, std::move(receiver));
    EDump::Put16(portBytes, port);
    std::cout << "[EDUMP] new data receiver started at port: " << port << std::endl;
}

void edump_svc_base::receiveWaiting() { retireIdleReceivers(); }

void edump_svc_base::retireIdleReceivers()
{
    const uint32_t now = EDump::MillisecondClock();
    // Unsigned subtraction survives the clock's wrap: from 4294967200 to 154 it gives 250, so the
    // check runs.
    if (now - _lastIdleCheck < kIdleCheckMs)
        return;
    _lastIdleCheck = now;
    std::lock_guard<std::mutex> guard(_receiversLock);
    // Those retired earlier whose threads have ended are joined at once.
    for (auto it = _retiring.begin(); it != _retiring.end();) {
        if ((*it)->finished())
            it = _retiring.erase(it);
        else
            ++it;
    }
    for (auto it = _receivers.begin(); it != _receivers.end();) {
        if (now - it->second->lastActivity() > _idleTimeoutMs) {
            std::cout << "[EDUMP] retiring idle data receiver for host: " << Platform::DottedAddress(it->first)
                      << " at port: " << it->second->port() << std::endl;
            // Joining would hold up this thread for a receive wait.
            it->second->requestStop();
            // Leaving the map frees the sender's slot, so its next query gets a fresh receiver
            // even while the old threads are still ending.
            _retiring.push_back(std::move(it->second));
            it = _receivers.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace HwLink
