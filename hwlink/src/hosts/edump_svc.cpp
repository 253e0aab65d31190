#include "hosts/edump_svc.h"

#include "platform/NetAdapters.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <string>

#include "hosts/EDumpHeader.h"
#include "rpc/VRXXdr.h"

namespace HwLink {

namespace {

const int kSocketBufferSize = 0x1A0000;
const int kReceiveWaitMs = 250;
const uint32_t kSlowDeliveryMs = 20;

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void put16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

} // namespace

edump_svc_base::edump_svc_base()
{
    _buffers.reserve(BUFFER_COUNT);
    for (size_t i = 0; i < BUFFER_COUNT; ++i) {
        _buffers.emplace_back(new Buffer);
        _free.push_back(_buffers.back().get());
    }
    std::cout << "[EDUMP] svc constructed" << std::endl;
}

edump_svc_base::~edump_svc_base()
{
    const uint32_t start = EDump::MillisecondClock();
    if (_running || _comms.joinable() || _user.joinable())
        stop();
    closeSocket();
    {
        std::lock_guard<std::mutex> guard(_receiversLock);
        _receivers.clear();
    }
    _retiring.clear();
    std::cout << "[EDUMP] svc destroyed (port " << _port << ") : " << (EDump::MillisecondClock() - start) << " ms"
              << std::endl;
}

void edump_svc_base::configure(IRPCHostSync* owner, Decoder decoder, uint16_t id)
{
    std::cout << "[EDUMP] svc configure called" << std::endl;
    _owner = owner;
    _decoder = decoder;
    _id = id;
    _state = STATE_CONFIGURED;
}

void edump_svc_base::setPortRange(uint16_t basePort, uint16_t count)
{
    _basePort = basePort;
    _portCount = count;
}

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

bool edump_svc_base::run_async()
{
    std::cout << "[EDUMP] svc run_async called" << std::endl;
    if (_state != STATE_CONFIGURED) {
        std::cerr << "[EDUMP] run_async not configured" << std::endl;
        return false;
    }
    if (_running)
        return true;
    if (!reset()) {
        std::cerr << "[EDUMP] run_async failed reset" << std::endl;
        return false;
    }
    _running = true;
    _threadsDone = 0;
    try {
        _comms = std::thread([this] {
            std::cout << "[EDUMP] svc run_async_launcher (comms thread) called" << std::endl;
            run_comms();
            ++_threadsDone;
        });
        _user = std::thread([this] {
            std::cout << "[EDUMP] svc run_async_launcher (user thread) called" << std::endl;
            run_user();
            ++_threadsDone;
        });
    } catch (const std::system_error&) {
        std::cerr << "[EDUMP] run_async thread creation failed" << std::endl;
        _running = false;
        if (_comms.joinable())
            _comms.join();
        closeSocket();
        return false;
    }
    std::cout << "[EDUMP] svc run_async thread created" << std::endl;
    return true;
}

void edump_svc_base::stop()
{
    const uint32_t start = EDump::MillisecondClock();
    std::cout << "[EDUMP] svc stop called (port " << _port << ")" << std::endl;
    // Threads first: the comms thread may still be starting a data receiver.
    _running = false;
    if (_comms.joinable())
        _comms.join();
    if (_user.joinable())
        _user.join();
    {
        std::lock_guard<std::mutex> guard(_receiversLock);
        // All told first, so their receive waits run out together.
        for (auto& entry : _receivers)
            entry.second->_running = false;
        for (auto& entry : _receivers)
            entry.second->stop();
    }
    // Undelivered buffers go back, or the next run would start short of buffers.
    {
        std::lock_guard<std::mutex> work(_workLock);
        std::lock_guard<std::mutex> free(_freeLock);
        while (!_work.empty()) {
            _free.push_back(_work.front());
            _work.pop_front();
        }
    }
    std::cout << "[EDUMP] svc stop finished (port " << _port << ") : " << (EDump::MillisecondClock() - start)
              << " ms" << std::endl;
    closeSocket();
}

void edump_svc_base::closeSocket()
{
    if (_socket >= 0) {
        ::close(_socket);
        _socket = -1;
    }
}

bool edump_svc_base::reset()
{
    std::cout << "[EDUMP] svc reset called" << std::endl;
    closeSocket();
    _port = 0;
    const uint32_t end = static_cast<uint32_t>(_basePort) + _portCount;
    auto bindTo = [this](uint32_t p) {
        int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (s < 0)
            return false;
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_ANY);
        local.sin_port = htons(static_cast<uint16_t>(p));
        if (::bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            ::close(s);
            return false;
        }
        _socket = s;
        _port = static_cast<uint16_t>(p);
        std::cout << "[EDUMP] svc bound to port " << p << std::endl;
        return true;
    };
    // The sender keeps the port it discovered: data receivers restarted in
    // address order must not swap ports between computers.
    const bool rebound = _isDataReceiver && _previousPort >= _basePort && _previousPort < end
                         && bindTo(_previousPort);
    for (uint32_t p = _basePort; !rebound && p < end && p <= 65535; ++p) {
        if (bindTo(p))
            break;
    }
    if (_socket >= 0)
        _previousPort = _port;
    if (_socket < 0) {
        std::cout << "[EDUMP] svc bind failure " << std::endl;
        return false;
    }
    int size = kSocketBufferSize;
    if (::setsockopt(_socket, SOL_SOCKET, SO_RCVBUF, &size, sizeof size) != 0) {
        std::cout << "[EDUMP] error setting socket receive buffer size: " << std::strerror(errno) << std::endl;
    } else {
        socklen_t len = sizeof size;
        ::getsockopt(_socket, SOL_SOCKET, SO_RCVBUF, &size, &len);
        std::cout << "[EDUMP] socket receive buffer size: " << size << std::endl;
        if (::setsockopt(_socket, SOL_SOCKET, SO_SNDBUF, &size, sizeof size) != 0) {
            std::cout << "[EDUMP] error setting socket receive buffer size: " << std::strerror(errno) << std::endl;
        } else {
            len = sizeof size;
            ::getsockopt(_socket, SOL_SOCKET, SO_SNDBUF, &size, &len);
            std::cout << "[EDUMP] socket send buffer size: " << size << std::endl;
        }
    }
    return true;
}

edump_svc_base::Buffer* edump_svc_base::takeFree()
{
    std::lock_guard<std::mutex> guard(_freeLock);
    if (_free.empty())
        return nullptr;
    Buffer* b = _free.front();
    _free.pop_front();
    return b;
}

void edump_svc_base::putFree(Buffer* buffer)
{
    std::lock_guard<std::mutex> guard(_freeLock);
    _free.push_back(buffer);
}

size_t edump_svc_base::freeCount() const
{
    std::lock_guard<std::mutex> guard(_freeLock);
    return _free.size();
}

void edump_svc_base::run_comms()
{
    std::cout << "[EDUMP] svc run_comms called" << std::endl;
    {
        std::lock_guard<std::mutex> guard(_receiversLock);
        for (auto& entry : _receivers) {
            if (!entry.second->run_async()) {
                ++_startFailures;
                std::cout << "[EDUMP] error restarting data receiver for host: " << Platform::DottedAddress(entry.first) << std::endl;
            }
            entry.second->_lastActivity = EDump::MillisecondClock();
        }
    }
    std::cout << "[EDUMP] svc run_comms starting receive loop" << std::endl;
    while (_running)
        receivePass();
    std::cout << "[EDUMP] svc run_comms finished receive loop" << std::endl;
}

void edump_svc_base::receivePass()
{
    const size_t freeBuffers = freeCount();
    if (freeBuffers < 5)
        std::cout << "[EDUMP] WARNING free_message queue size: " << freeBuffers << std::endl;
    Buffer* buffer = takeFree();
    if (!buffer) {
        sleepMs(50);
        return;
    }
    sockaddr_in from{};
    ssize_t n = -1;
    while (_running) {
        retireIdleReceivers();
        pollfd pfd{_socket, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, kReceiveWaitMs);
        if (ready <= 0)
            continue;
        socklen_t fromLength = sizeof from;
        n = ::recvfrom(_socket, buffer->bytes, sizeof buffer->bytes, 0, reinterpret_cast<sockaddr*>(&from),
                       &fromLength);
        if (n >= 0)
            break;
    }
    if (!_running) {
        std::cout << "[EDUMP] svc receive exiting" << std::endl;
        putFree(buffer);
        return;
    }
    _remoteAddress = from.sin_addr.s_addr;
    _remotePort = ntohs(from.sin_port);
    buffer->size = static_cast<size_t>(n);
    buffer->sender = from.sin_addr.s_addr;
    // Too short to carry a type: nothing to answer.
    if (buffer->size < EDUMP_HEADER_SIZE) {
        putFree(buffer);
        return;
    }
    const uint16_t type = get16(buffer->bytes + 12);
    if (type == EDUMP_TYPE_DATA) {
        handleData(buffer, from);
        return;
    }
    uint16_t status = EDUMP_STATUS_BAD_TYPE;
    if (type == EDUMP_TYPE_DISCOVERY) {
        std::cout << "[EDUMP] svc discovery query received" << std::endl;
        status = static_cast<uint16_t>(EDump::Validate(buffer->bytes, buffer->size, EDUMP_TYPE_DISCOVERY, 0, false));
        if (status == 0 && get16(buffer->bytes + 16) == EDUMP_DISCOVERY_PAYLOAD)
            handleDiscovery(buffer, from);
    }
    EDumpHeader h = EDumpHeader::Read(buffer->bytes);
    h.magic = EDUMP_MAGIC;
    h.protocol = EDUMP_PROTOCOL;
    h.type = EDUMP_TYPE_REPLY;
    h.status = status;
    // Never answer with bytes that were not received.
    if (h.length + EDUMP_HEADER_SIZE > buffer->size)
        h.length = static_cast<uint16_t>(buffer->size - EDUMP_HEADER_SIZE);
    h.Write(buffer->bytes);
    EDump::SetChecksum(buffer->bytes);
    sendReply(buffer->bytes, h.length + EDUMP_HEADER_SIZE, from);
    putFree(buffer);
}

void edump_svc_base::sendReply(const uint8_t* bytes, size_t size, const sockaddr_in& to)
{
    ::sendto(_socket, bytes, size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

bool edump_svc_base::alreadyAccepted(uint16_t senderPort, uint32_t sequence) const
{
    for (size_t i = 0; i < _recentCount; ++i)
        if (_recent[i].sequence == sequence && _recent[i].port == senderPort)
            return true;
    return false;
}

void edump_svc_base::noteAccepted(uint16_t senderPort, uint32_t sequence)
{
    _recent[_recentNext] = Accepted{senderPort, sequence};
    _recentNext = (_recentNext + 1) % (sizeof _recent / sizeof _recent[0]);
    if (_recentCount < sizeof _recent / sizeof _recent[0])
        ++_recentCount;
}

void edump_svc_base::handleData(Buffer* buffer, const sockaddr_in& from)
{
    int verdict = EDump::Validate(buffer->bytes, buffer->size, EDUMP_TYPE_DATA, 0, false);
    EDumpHeader h = EDumpHeader::Read(buffer->bytes);
    bool deliver = verdict == EDUMP_OK;
    if (deliver) {
        // A data receiver serves one computer; the listener serves none
        // that the filter refuses.
        bool admitted;
        if (_isDataReceiver) {
            admitted = from.sin_addr.s_addr == _peer;
        } else {
            std::lock_guard<std::mutex> guard(_receiversLock);
            admitted = !_filter || _filter(from.sin_addr.s_addr);
        }
        if (!admitted) {
            verdict = VRX_NO_DESTINATION;
            deliver = false;
        }
    }
    if (deliver) {
        _lastActivity = EDump::MillisecondClock();
        // A retry of a datagram accepted before: its acknowledgement was lost.
        const uint16_t senderPort = ntohs(from.sin_port);
        if (h.status != 0 && alreadyAccepted(senderPort, h.sequence)) {
            ++_duplicates;
            deliver = false;
        } else {
            noteAccepted(senderPort, h.sequence);
        }
    }
    uint8_t ack[EDUMP_HEADER_SIZE];
    EDumpHeader reply;
    reply.sequence = h.sequence;
    reply.type = EDUMP_TYPE_REPLY;
    reply.status = static_cast<uint16_t>(verdict);
    reply.length = 0;
    reply.Write(ack);
    EDump::SetChecksum(ack);
    sendReply(ack, sizeof ack, from);
    if (deliver) {
        std::lock_guard<std::mutex> guard(_workLock);
        _work.push_back(buffer);
    } else {
        putFree(buffer);
    }
}

void edump_svc_base::handleDiscovery(Buffer* buffer, const sockaddr_in& from)
{
    uint8_t* payload = buffer->bytes + EDUMP_HEADER_SIZE;
    const uint16_t asked = get16(payload);
    const uint32_t sender = from.sin_addr.s_addr;
    std::cout << "[EDUMP] svc id request: " << asked << std::endl;
    if (asked != _id) {
        put16(payload, _id);
        return;
    }
    std::cout << "[EDUMP] svc id request match from: " << Platform::DottedAddress(sender) << std::endl;
    if (_isDataReceiver) {
        // Only the listener allocates; a data receiver names itself to its own computer.
        if (sender == _peer)
            put16(buffer->bytes + EDUMP_DISCOVERY_PORT_OFFSET, _port);
        return;
    }
    std::lock_guard<std::mutex> guard(_receiversLock);
    auto it = _receivers.find(sender);
    if (it != _receivers.end()) {
        std::cout << "[EDUMP] data receiver already exists for host: " << Platform::DottedAddress(sender)
                  << " at port: " << it->second->port() << std::endl;
        it->second->_lastActivity = EDump::MillisecondClock();
        put16(buffer->bytes + EDUMP_DISCOVERY_PORT_OFFSET, it->second->port());
        return;
    }
    // Refused senders get port 0, which the sender takes as no receiver.
    if (_filter && !_filter(sender)) {
        std::cout << "[EDUMP] data receiver refused for host: " << Platform::DottedAddress(sender) << std::endl;
        return;
    }
    if (_receivers.size() >= _receiverLimit) {
        std::cout << "[EDUMP] data receiver limit reached, refused host: " << Platform::DottedAddress(sender) << std::endl;
        return;
    }
    std::cout << "[EDUMP] allocating new data receiver" << std::endl;
    std::unique_ptr<edump_svc_base> receiver(new edump_svc_base);
    receiver->configure(_owner, _decoder, _id);
    receiver->setPortRange(DATA_BASE_PORT, DATA_PORT_COUNT);
    receiver->_isDataReceiver = true;
    receiver->_peer = sender;
    receiver->_lastActivity = EDump::MillisecondClock();
    if (!receiver->run_async()) {
        receiver->stop();
        receiver.reset();
        ++_startFailures;
        std::cout << "[EDUMP] error allocating new data receiver" << std::endl;
        return;
    }
    const uint16_t port = receiver->port();
    _receivers.emplace(sender, std::move(receiver));
    put16(buffer->bytes + EDUMP_DISCOVERY_PORT_OFFSET, port);
    std::cout << "[EDUMP] new data receiver started at port: " << port << std::endl;
}

void edump_svc_base::retireIdleReceivers()
{
    if (_isDataReceiver)
        return;
    const uint32_t now = EDump::MillisecondClock();
    if (now - _lastIdleCheck < static_cast<uint32_t>(kReceiveWaitMs))
        return;
    _lastIdleCheck = now;
    // Those retired earlier whose threads have ended are joined at once.
    for (auto it = _retiring.begin(); it != _retiring.end();) {
        if ((*it)->_threadsDone == 2)
            it = _retiring.erase(it);
        else
            ++it;
    }
    std::lock_guard<std::mutex> guard(_receiversLock);
    for (auto it = _receivers.begin(); it != _receivers.end();) {
        if (now - it->second->_lastActivity > _idleTimeoutMs) {
            std::cout << "[EDUMP] retiring idle data receiver for host: " << Platform::DottedAddress(it->first)
                      << " at port: " << it->second->port() << std::endl;
            // Joining would hold up this thread for a receive wait.
            it->second->_running = false;
            _retiring.push_back(std::move(it->second));
            it = _receivers.erase(it);
        } else {
            ++it;
        }
    }
}

void edump_svc_base::run_user()
{
    std::cout << "[EDUMP] svc run_user called" << std::endl;
    std::cout << "[EDUMP] svc run_user starting user message processing loop" << std::endl;
    while (_running) {
        Buffer* buffer = nullptr;
        {
            std::lock_guard<std::mutex> guard(_workLock);
            if (!_work.empty()) {
                buffer = _work.front();
                _work.pop_front();
            }
        }
        if (buffer) {
            // The header's length bounds the decode: the rest of the buffer is
            // padding or bytes of an earlier datagram.
            const size_t length = get16(buffer->bytes + 16);
            if (XdrDecode(reinterpret_cast<xdrproc_t>(_decoder), buffer->bytes + EDUMP_HEADER_SIZE, length,
                          &_decoded, sizeof _decoded)) {
                const uint32_t start = EDump::MillisecondClock();
                VRX_Return scratch;
                if (_owner)
                    _owner->PostUpdate(_decoded, buffer->sender, &scratch);
                const uint32_t elapsed = EDump::MillisecondClock() - start;
                if (elapsed > kSlowDeliveryMs)
                    std::cerr << "[EDUMP] WARNING user callback time = " << elapsed << " ms" << std::endl;
            } else {
                std::cerr << "[EDUMP] XDR DECODE error" << std::endl;
            }
            XdrFree(reinterpret_cast<xdrproc_t>(_decoder), &_decoded, sizeof _decoded);
            putFree(buffer);
        }
        sleepMs(1);
    }
    std::cout << "[EDUMP] svc run_user finished user message processing loop" << std::endl;
}

} // namespace HwLink
