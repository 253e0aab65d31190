/*
 * Relays loop commands that arrive by UDP to a target object and carries the replies back.
 * ServerLoop receives and decodes a frame, notes its sender under the message pointer and hands
 * the message on. Replies queued through ProcessInMessage are taken up by InMessageLoop, which
 * looks up that sender and transmits. Both threads share one socket under _socketLock, while the
 * sender table has a lock of its own. The connected flag, set by the receiving side, decides
 * whether replies go out.
 */
#include "hosts/VRXLegacyHost.h"

#include "net/UDPSocket.h"
#include "hardware/VRXLoopInMessage.h"
#include "hardware/VRXLoopOutMessage9Bit.h"

#include <arpa/inet.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace HwLink {

namespace {

// Longest single wait on the socket, so that a reply never waits long for
// a receive that holds the socket.
constexpr int kReceiveSliceMs = 20;
constexpr size_t kMaxPendingSenders = 256;

} // namespace

VRXLegacyHost::VRXLegacyHost(const char* name, VRXDeviceTypes type)
    : VRXHost(name, type, nullptr),
      _socket(new UDPSocket("255.255.255.255", kDefaultPort, kSocketBufferSize, kSocketTimeoutMs))
{
}

// Shutdown must come first, because the two loops use the socket and the current message until
// they are joined.
VRXLegacyHost::~VRXLegacyHost()
{
    Shutdown();
    delete _socket;
    delete _currentOutMessage;
}

bool VRXLegacyHost::SetPeerAddress(const char* address)
{
    in_addr parsed{};
    if (!address || inet_pton(AF_INET, address, &parsed) != 1)
        return false;
    std::lock_guard<std::mutex> guard(_socketLock);
    _socket->SetIP(address);
    _allowedPeer = (parsed.s_addr == INADDR_BROADCAST) ? 0 : parsed.s_addr;
    return true;
}

bool VRXLegacyHost::StartUp()
{
    std::lock_guard<std::recursive_mutex> guard(_startStopLock);
    if (_running.load())
        return true;
    // Set before the threads start, since both loops end as soon as they see it false.
    _running.store(true);
    _messagingActive.store(true);
    setConnected(false);
    _thread1InLoop.store(true);
    _thread2InLoop.store(true);
    _thread1 = std::thread(&VRXLegacyHost::ServerLoop, this);
    _thread2 = std::thread(&VRXLegacyHost::InMessageLoop, this);
    return true;
}

bool VRXLegacyHost::Shutdown()
{
    std::lock_guard<std::recursive_mutex> guard(_startStopLock);
    std::printf("shutting down.\n");
    // The exchange makes the pauses below happen only for the call that really stops the host; a
    // repeated Shutdown skips them.
    const bool wasRunning = _running.exchange(false);
    if (wasRunning)
        std::this_thread::sleep_for(sleep100Millisecond);
    setConnected(false);
    if (wasRunning)
        std::this_thread::sleep_for(sleep100Millisecond);
    // Joins both loops and drops replies nobody will send.
    VRXHardware::Shutdown();
    // Taken only once the loops have ended: both of them need this lock, so holding it during the
    // join could block them for good.
    std::lock_guard<std::mutex> socketGuard(_socketLock);
    _socket->Close();
    return true;
}

bool VRXLegacyHost::ProcessOutMessage(VRXLoopOutMessage* message)
{
    // Commands come in over the socket; none is taken from the system.
    VRXLoopOutMessage::Refuse(message, VRX_NOT_SUPPORTED);
    return false;
}

bool VRXLegacyHost::ProcessInMessage(VRXLoopInMessage* message)
{
    return EnqueueInMessage(message);
}

VRX_Error VRXLegacyHost::dataByType(DeviceData*, unsigned*)
{
    return VRX_NOT_SUPPORTED;
}

VRX_Error VRXLegacyHost::returnDataByType(DeviceData*)
{
    return VRX_NOT_SUPPORTED;
}

bool VRXLegacyHost::dataTypeChanged(VRX_DataTypes)
{
    return false;
}

int VRXLegacyHost::SendTo(const Sender& to, const void* data, int length)
{
    char text[INET_ADDRSTRLEN];
    in_addr address{};
    address.s_addr = to.address;
    if (!inet_ntop(AF_INET, &address, text, sizeof text))
        return -1;
    std::lock_guard<std::mutex> guard(_socketLock);
    // The socket answers its peer only; point it at this sender for the
    // one send and back at the configured peer afterwards.
    char configured[VRXSocket::kAddressLength + 1];
    // The address is copied out because the next line changes the one the socket holds.
    std::snprintf(configured, sizeof configured, "%s", _socket->GetIPAddress());
    _socket->SetIP(text);
    const int sent = _socket->ServerSend(data, length, to.port);
    _socket->SetIP(configured);
    return sent;
}

VRX_Error VRXLegacyHost::ProcessAsynchronousMessage(unsigned char* datagram, unsigned int length)
{
    if (!_running.load() || !datagram)
        return VRX_COMMS_LOST;
    Sender peer;
    {
        std::lock_guard<std::mutex> guard(_socketLock);
        if (!_hasLastPeer)
            return VRX_COMMS_LOST;
        // Copied so the lock is released before SendTo, which takes the same non-recursive mutex
        // and would otherwise deadlock.
        peer = _lastPeer;
    }
    peer.port = _asyncPort;
    return SendTo(peer, datagram, int(length)) > 0 ? VRX_Error(VRX_SUCCESS)
                                                    : VRX_Error(VRX_COMMS_LOST);
}

void VRXLegacyHost::RememberSender(VRXLoopOutMessage* message, const Sender& sender)
{
    std::lock_guard<std::mutex> guard(_sendersLock);
    // A pointer already in the table gets its sender replaced but is not queued twice, so the map
    // and the order list keep the same entries.
    if (_senders.find(message) == _senders.end())
        _senderOrder.push_back(message);
    _senders[message] = sender;
    // With 256 commands pending, the next one pushes out the oldest. A late reply to that one then
    // goes to the last peer instead.
    while (_senderOrder.size() > kMaxPendingSenders) {
        _senders.erase(_senderOrder.front());
        _senderOrder.pop_front();
    }
}

// The pointer serves only as a key and is not dereferenced. A null or unknown message returns
// false and leaves *sender untouched.
bool VRXLegacyHost::TakeSender(VRXLoopOutMessage* message, Sender* sender)
{
    std::lock_guard<std::mutex> guard(_sendersLock);
    auto it = _senders.find(message);
    if (!message || it == _senders.end())
        return false;
    *sender = it->second;
    _senders.erase(it);
    for (auto order = _senderOrder.begin(); order != _senderOrder.end(); ++order) {
        if (*order == message) {
            _senderOrder.erase(order);
            break;
        }
    }
    return true;
}

VRX_Error VRXLegacyHost::ProcessHostInMessages()
{
    if (!_currentOutMessage)
        _currentOutMessage = new VRXLoopOutMessage9Bit(this, kReceiveBufferSize);

    int received = -1;
    Sender sender;
    // One step waits up to the socket's full timeout, in slices: with 5000 ms it keeps polling for
    // about five seconds, releasing the lock between receives.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(_socket->GetTimeout());
    while (true) {
        {
            std::lock_guard<std::mutex> guard(_socketLock);
            const int timeout = _socket->GetTimeout();
            _socket->SetTimeout(kReceiveSliceMs);
            received = _socket->ServerReceive(_receiveBuffer, int(sizeof _receiveBuffer));
            // The full timeout is put back after each slice; otherwise the next step would compute
            // its deadline from 20 ms.
            _socket->SetTimeout(timeout);
            if (received > 0) {
                sender.address = _socket->PeerAddress();
                sender.port = _socket->PeerPort();
                if (_allowedPeer == 0 || sender.address == _allowedPeer) {
                    _lastPeer = sender;
                    _hasLastPeer = true;
                    break;
                }
                received = -1; // not our peer: nothing to relay
            }
        }
        if (!_running.load() || std::chrono::steady_clock::now() >= deadline)
            break;
        // A closed socket fails at once; do not spin on it.
        std::this_thread::sleep_for(sleepMillisecond);
    }

    // A step that ends without an accepted frame marks the host disconnected, and InMessageLoop
    // discards replies until a frame arrives again.
    if (received <= 0) {
        setConnected(false);
        return VRX_TIMEOUT;
    }
    setConnected(true);
    if (_currentOutMessage->DecodeMessage(_receiveBuffer, uint32_t(received)) != VRX_SUCCESS)
        return VRX_SUCCESS; // not a loop frame: dropped, the message is reused
    if (VRXHardware* target = _outMessageTarget) {
        VRXLoopOutMessage9Bit* message = _currentOutMessage;
        // Cleared before the handover, because the message now belongs to the target; the next
        // step allocates a new one. Without a target the message is kept and reused.
        _currentOutMessage = nullptr;
        // Recorded before the target sees the command, since the reply may reach the other thread
        // before ProcessOutMessage returns.
        RememberSender(message, sender);
        target->ProcessOutMessage(message);
    }
    return VRX_SUCCESS;
}

void VRXLegacyHost::ServerLoop()
{
    {
        std::lock_guard<std::mutex> guard(_socketLock);
        _socket->ServerReset();
    }
    std::this_thread::sleep_for(sleep100Millisecond);
    while (_running.load()) {
        ProcessHostInMessages();
        std::this_thread::yield();
    }
    _thread1InLoop.store(false);
}

void VRXLegacyHost::InMessageLoop()
{
    while (_running.load()) {
        VRXLoopInMessage* message = WaitAndDequeueInMessage();
        // A wait can end without a message; going round again rechecks _running, which lets
        // Shutdown end the loop.
        if (!message)
            continue;
        Sender to;
        bool known = TakeSender(message->GetOutMessage(), &to);
        // Replies with no recorded sender, such as messages that answer no command, go to the last
        // accepted peer if there is one.
        if (!known) {
            std::lock_guard<std::mutex> guard(_socketLock);
            known = _hasLastPeer;
            to = _lastPeer;
        }
        if (isConnected() && known) {
            VRXLoopMessage::Message raw = message->GetRawMessage();
            SendTo(to, raw.data, int(raw.length));
        } else {
            std::printf("Not connected.\n");
        }
        // The message is freed whether it was sent or dropped, and only after its out-message
        // pointer and raw bytes have been used.
        delete message;
    }
    _thread2InLoop.store(false);
}

} // namespace HwLink
