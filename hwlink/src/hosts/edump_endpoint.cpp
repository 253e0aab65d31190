/*
 * Receives update datagrams on a UDP port and delivers them to the configured owner, using two
 * threads. The comms thread takes a buffer from the free list, receives into it, answers
 * discovery, acknowledges data and queues what it accepted. The user thread decodes each queued
 * buffer, calls PostUpdate and puts the buffer back. Slow deliveries therefore do not hold up
 * acknowledgements until the buffers run out. configure() must come before run_async(), and
 * derived classes decide who is admitted and what a discovery query is told.
 */
#include "hosts/edump_endpoint.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <system_error>

#include "hosts/EDumpHeader.h"
#include "rpc/VRXXdr.h"

namespace HwLink {

namespace {

// Bounds how long an idle comms thread takes to notice that it should stop.
const int kReceiveWaitMs = 250;
// After a receive failure, so that a socket that keeps failing does not
// spin the comms thread.
const int kFailurePauseMs = 10;
const uint32_t kSlowDeliveryMs = 20;

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

} // namespace

edump_endpoint::edump_endpoint(uint16_t basePort, uint16_t portCount) : _basePort(basePort), _portCount(portCount)
{
    _buffers.reserve(BUFFER_COUNT);
    // _buffers owns the memory for the life of the endpoint; the free list and the work queue only
    // pass plain pointers around.
    for (size_t i = 0; i < BUFFER_COUNT; ++i) {
        _buffers.emplace_back(new Buffer);
        _free.push_back(_buffers.back().get());
    }
    std::cout << "[EDUMP] svc constructed" << std::endl;
}

edump_endpoint::~edump_endpoint()
{
    // The roles stop their threads in their own destructors (the threads
    // call into them); this only closes what is left.
    const uint32_t start = EDump::MillisecondClock();
    if (active())
        stop();
    closeSocket();
    std::cout << "[EDUMP] svc destroyed (port " << _port << ") : " << (EDump::MillisecondClock() - start) << " ms"
              << std::endl;
}

// The owner is called from the user thread and has to stay valid until stop() has returned. With a
// null owner, datagrams are still acknowledged and decoded but go nowhere.
void edump_endpoint::configure(IRPCHostSync* owner, Decoder decoder, uint16_t id)
{
    std::cout << "[EDUMP] svc configure called" << std::endl;
    _owner = owner;
    _decoder = decoder;
    _id = id;
    _state = STATE_CONFIGURED;
}

// Takes effect at the next reset(); a socket that is already bound keeps its port.
void edump_endpoint::setPortRange(uint16_t basePort, uint16_t count)
{
    _basePort = basePort;
    _portCount = count;
}

void edump_endpoint::touch() { _lastActivity = EDump::MillisecondClock(); }

bool edump_endpoint::run_async()
{
    std::cout << "[EDUMP] svc run_async called" << std::endl;
    if (_state != STATE_CONFIGURED) {
        std::cerr << "[EDUMP] run_async not configured" << std::endl;
        return false;
    }
    // A second call during a run changes nothing and counts as success.
    if (_running)
        return true;
    // Threads of a run whose stop was only requested.
    if (_comms.joinable())
        _comms.join();
    if (_user.joinable())
        _user.join();
    if (!reset()) {
        std::cerr << "[EDUMP] run_async failed reset" << std::endl;
        return false;
    }
    // Set before the threads start, because both loop on it and would otherwise leave at once.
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
        // The first thread may already be running when the second fails to start. Clearing
        // _running ends it, and it is joined before the socket it polls is closed.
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

// Ends both threads, calls stopped(), returns queued buffers and closes the socket last, when the
// comms thread no longer uses it. It must not be called from either of the two threads, as a
// thread cannot join itself.
void edump_endpoint::stop()
{
    const uint32_t start = EDump::MillisecondClock();
    std::cout << "[EDUMP] svc stop called (port " << _port << ")" << std::endl;
    // Threads first: the comms thread may still be starting a data receiver.
    _running = false;
    if (_comms.joinable())
        _comms.join();
    if (_user.joinable())
        _user.join();
    stopped();
    // Undelivered buffers go back, or the next run would start short of buffers.
    {
        // Both locks are held here, work before free. Code that needs both must take them in this
        // order, or two threads could block each other.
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

void edump_endpoint::closeSocket()
{
    if (_socket >= 0) {
        ::close(_socket);
        _socket = -1;
    }
}

bool edump_endpoint::bindTo(uint32_t p)
{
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
    // Set only after a successful bind, so that a busy port leaves no half-made state and reset()
    // can go on to the next one.
    _socket = s;
    _port = static_cast<uint16_t>(p);
    std::cout << "[EDUMP] svc bound to port " << p << std::endl;
    return true;
}

bool edump_endpoint::reset()
{
    std::cout << "[EDUMP] svc reset called" << std::endl;
    closeSocket();
    // Read before _port is cleared: a data receiver answers with port(), which would be 0 one line
    // later.
    const uint16_t preferred = preferredPort();
    _port = 0;
    // Computed in 32 bits so that it cannot wrap. A base of 65530 with 10 ports gives an end of
    // 65540, and the loop stops after 65535.
    const uint32_t end = static_cast<uint32_t>(_basePort) + _portCount;
    // A preferred port outside the range is ignored. If it is taken by another socket, the search
    // falls back to the range from its start.
    const bool rebound = preferred >= _basePort && preferred < end && bindTo(preferred);
    for (uint32_t p = _basePort; !rebound && p < end && p <= 65535; ++p) {
        if (bindTo(p))
            break;
    }
    if (_socket < 0) {
        std::cout << "[EDUMP] svc bind failure " << std::endl;
        return false;
    }
    EDump::SocketBufferSizes granted;
    const int refused = EDump::SizeSocketBuffers(_socket, &granted);
    if (granted.receive)
        std::cout << "[EDUMP] socket receive buffer size: " << granted.receive << std::endl;
    if (granted.send)
        std::cout << "[EDUMP] socket send buffer size: " << granted.send << std::endl;
    if (refused)
        std::cout << "[EDUMP] error setting socket receive buffer size: " << std::strerror(refused) << std::endl;
    return true;
}

edump_endpoint::Buffer* edump_endpoint::takeFree()
{
    std::lock_guard<std::mutex> guard(_freeLock);
    if (_free.empty())
        return nullptr;
    Buffer* b = _free.front();
    _free.pop_front();
    return b;
}

void edump_endpoint::putFree(Buffer* buffer)
{
    std::lock_guard<std::mutex> guard(_freeLock);
    _free.push_back(buffer);
}

size_t edump_endpoint::freeCount() const
{
    std::lock_guard<std::mutex> guard(_freeLock);
    return _free.size();
}

void edump_endpoint::run_comms()
{
    std::cout << "[EDUMP] svc run_comms called" << std::endl;
    // Runs on the comms thread, and nothing is received until it returns.
    commsStarting();
    std::cout << "[EDUMP] svc run_comms starting receive loop" << std::endl;
    while (_running)
        receivePass();
    std::cout << "[EDUMP] svc run_comms finished receive loop" << std::endl;
}

// Waits until a datagram is in the buffer or the endpoint is told to stop. On false the buffer's
// content must not be used, and it still belongs to the caller.
bool edump_endpoint::receiveInto(Buffer* buffer, sockaddr_in* from)
{
    while (_running) {
        // Called before every poll, so an idle endpoint comes by here about four times a second.
        receiveWaiting();
        pollfd pfd{_socket, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, kReceiveWaitMs);
        if (ready == 0 || (ready < 0 && errno == EINTR))
            continue;
        if (ready < 0) {
            std::cerr << "[EDUMP] svc receive failure: " << std::strerror(errno) << std::endl;
            sleepMs(kFailurePauseMs);
            continue;
        }
        // POLLERR alone also lands here: recvfrom hands over the pending error.
        socklen_t fromLength = sizeof *from;
        const ssize_t n = ::recvfrom(_socket, buffer->bytes, sizeof buffer->bytes, MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(from), &fromLength);
        if (n >= 0) {
            buffer->size = static_cast<size_t>(n);
            // Told to stop during the wait: the user thread may be gone, so
            // nothing is acknowledged that would not be delivered.
            return _running;
        }
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
            std::cerr << "[EDUMP] svc receive failure: " << std::strerror(errno) << std::endl;
            sleepMs(kFailurePauseMs);
        }
    }
    return false;
}

// Handles at most one datagram. Each way out must put the buffer back or hand it to handleData(),
// which takes it over; a path that forgot this would shrink the pool for the rest of the object's
// life.
void edump_endpoint::receivePass()
{
    const size_t freeBuffers = freeCount();
    if (freeBuffers < 5)
        std::cout << "[EDUMP] WARNING free_message queue size: " << freeBuffers << std::endl;
    Buffer* buffer = takeFree();
    // All buffers are waiting for delivery. Datagrams meanwhile pile up in the socket's own
    // buffer, and senders without an acknowledgement run into their time-out and retry.
    if (!buffer) {
        sleepMs(50);
        return;
    }
    sockaddr_in from{};
    if (!receiveInto(buffer, &from)) {
        std::cout << "[EDUMP] svc receive exiting" << std::endl;
        putFree(buffer);
        return;
    }
    _remoteAddress = from.sin_addr.s_addr;
    _remotePort = ntohs(from.sin_port);
    buffer->sender = from.sin_addr.s_addr;
    // Too short to carry a type: nothing to answer.
    if (buffer->size < EDUMP_HEADER_SIZE) {
        putFree(buffer);
        return;
    }
    // Within the header, the type is at byte 12 and the payload length at byte 16.
    const uint16_t type = EDump::Get16(buffer->bytes + 12);
    if (type == EDUMP_TYPE_DATA) {
        handleData(buffer, from);
        return;
    }
    uint16_t status = EDUMP_STATUS_BAD_TYPE;
    if (type == EDUMP_TYPE_DISCOVERY) {
        std::cout << "[EDUMP] svc discovery query received" << std::endl;
        status = static_cast<uint16_t>(EDump::Validate(buffer->bytes, buffer->size, EDUMP_TYPE_DISCOVERY, 0, false));
        // answerDiscovery() reads and writes at fixed offsets, so only a query of the exact
        // discovery length reaches it. Another length goes back with its payload unchanged.
        if (status == 0 && EDump::Get16(buffer->bytes + 16) == EDUMP_DISCOVERY_PAYLOAD) {
            std::cout << "[EDUMP] svc id request: " << EDump::Get16(buffer->bytes + EDUMP_HEADER_SIZE) << std::endl;
            answerDiscovery(buffer->bytes + EDUMP_HEADER_SIZE, from);
        }
    }
    // The reply is the received datagram under a changed header; the sequence number stays, so
    // that the sender can match it to its query. The length is cut to what came in: with the
    // 20-byte header, a 30-byte datagram that claims 100 payload bytes is answered with 10.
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

void edump_endpoint::sendReply(const uint8_t* bytes, size_t size, const sockaddr_in& to)
{
    ::sendto(_socket, bytes, size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

// The ring fills from index 0, so its first _recentCount entries are valid before and after it
// wraps. The port tells apart sender sockets that happen to use the same sequence number.
bool edump_endpoint::alreadyAccepted(uint16_t senderPort, uint32_t sequence) const
{
    for (size_t i = 0; i < _recentCount; ++i)
        if (_recent[i].sequence == sequence && _recent[i].port == senderPort)
            return true;
    return false;
}

void edump_endpoint::noteAccepted(uint16_t senderPort, uint32_t sequence)
{
    // Once the ring is full, this overwrites the oldest entry, so a retry is recognised only while
    // its first copy is among the latest accepted.
    _recent[_recentNext] = Accepted{senderPort, sequence};
    _recentNext = (_recentNext + 1) % (sizeof _recent / sizeof _recent[0]);
    if (_recentCount < sizeof _recent / sizeof _recent[0])
        ++_recentCount;
}

// Takes over the buffer and either queues it or frees it. Refused datagrams are acknowledged too,
// with the verdict as status. The acknowledgement goes out before delivery, so it tells the sender
// that the record was accepted, not that it was processed.
void edump_endpoint::handleData(Buffer* buffer, const sockaddr_in& from)
{
    int verdict = EDump::Validate(buffer->bytes, buffer->size, EDUMP_TYPE_DATA, 0, false);
    const EDumpHeader h = EDumpHeader::Read(buffer->bytes);
    if (verdict == EDUMP_OK)
        verdict = admit(from);
    bool deliver = verdict == EDUMP_OK;
    if (deliver) {
        touch();
        // A retry of a datagram accepted before: its acknowledgement was lost.
        const uint16_t senderPort = ntohs(from.sin_port);
        // Say sequence 7 arrives with status 0 and is queued, but its acknowledgement is lost. It
        // comes again with status 1, is found in the ring and is acknowledged without a second
        // delivery. Had the first copy never arrived, the retry would be queued like a new record.
        if (h.status != 0 && alreadyAccepted(senderPort, h.sequence)) {
            ++_duplicates;
            deliver = false;
        } else {
            noteAccepted(senderPort, h.sequence);
        }
    }
    // Built apart from the buffer, which still holds the record to be delivered.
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
        // From here on the user thread may decode and recycle the buffer, so it must not be
        // touched again.
        _work.push_back(buffer);
    } else {
        putFree(buffer);
    }
}

// Being the only consumer, this thread delivers records in the order they were accepted. It looks
// at the queue about once a millisecond instead of waiting for a signal, and holds the work lock
// only to take a buffer out, so that a long delivery does not block the comms thread.
void edump_endpoint::run_user()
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
            const size_t length = EDump::Get16(buffer->bytes + 16);
            if (XdrDecode(reinterpret_cast<xdrproc_t>(_decoder), buffer->bytes + EDUMP_HEADER_SIZE, length,
                          &_decoded, sizeof _decoded)) {
                const uint32_t start = EDump::MillisecondClock();
                // The result is dropped, because the sender got its acknowledgement before
                // delivery began.
                VRX_Return scratch;
                if (_owner)
                    _owner->PostUpdate(_decoded, buffer->sender, &scratch);
                const uint32_t elapsed = EDump::MillisecondClock() - start;
                if (elapsed > kSlowDeliveryMs)
                    std::cerr << "[EDUMP] WARNING user callback time = " << elapsed << " ms" << std::endl;
            } else {
                std::cerr << "[EDUMP] XDR DECODE error" << std::endl;
            }
            // Needed after a failed decode as well, which may have allocated part of the message.
            // _decoded is reused for the next record, so what it holds has to be released first.
            XdrFree(reinterpret_cast<xdrproc_t>(_decoder), &_decoded, sizeof _decoded);
            putFree(buffer);
        }
        sleepMs(1);
    }
    std::cout << "[EDUMP] svc run_user finished user message processing loop" << std::endl;
}

} // namespace HwLink
