/*
 * Sends encoded records as UDP datagrams over one connected socket and waits for each
 * acknowledgement. discover() walks the discovery ports until a service with the right id names a
 * data port, then reconnects to that port. send() encodes into a shared buffer, and transmit()
 * stamps a sequence number and makes up to two attempts; if nothing at all was heard, the receiver
 * is looked for again. Buffers, socket and outcome code are shared without a lock, so calls on one
 * object must not overlap.
 */
#include "hosts/edump_client.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>

#include "hosts/EDumpHeader.h"
#include "rpc/VRXXdr.h"

namespace HwLink {

namespace {

const int kDiscoveryWaitMs = 200;
const int kAckWaitMs = 50;
// Acknowledgements that fail validation are passed over, but not forever.
const int kMaxPassedOver = 16;
const uint16_t kDiscoveryBase = 55555;
const uint16_t kDiscoveryCount = 10;
const std::chrono::seconds kRediscoveryInterval(5);

using EDump::Get16;
using EDump::Put16;

// Outcome of waiting for one datagram: its size (above 0), a time-out (0)
// or a receive failure (-1, errno says why). A refusal of an earlier
// datagram (the peer's port is closed) is such a failure.
ssize_t receiveWithin(int socket, uint8_t* buffer, size_t capacity, int waitMs)
{
    // The deadline is fixed once, so a wait interrupted by a signal goes on with the time that is
    // left instead of starting anew.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd pfd{socket, POLLIN, 0};
        // Clamped because poll takes a negative time-out as no limit. A wait of 0 still checks the
        // socket once, which drain() relies on.
        const int ready = ::poll(&pfd, 1, std::max<int>(0, static_cast<int>(left.count())));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return -1;
        if (ready == 0)
            return 0;
        // POLLERR alone also lands here: recv hands over the pending error.
        const ssize_t n = ::recv(socket, buffer, capacity, MSG_DONTWAIT);
        if (n >= 0)
            return n;
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
            return -1;
    }
}

void reportReceiveFailure(int error)
{
    std::cerr << "[EDUMP] receive failure: " << std::strerror(error) << std::endl;
}

} // namespace

edump_client::edump_client(uint32_t hostAddress, uint32_t portAndTimeout)
    : _address(hostAddress), _portAndTimeout(portAndTimeout),
      _data(new uint8_t[EDUMP_MAX_DATAGRAM]()), _reply(new uint8_t[EDUMP_MAX_DATAGRAM]()),
      _drain(new uint8_t[EDUMP_MAX_DATAGRAM]())
{
    std::memset(_query, 0, sizeof _query);
}

edump_client::~edump_client() { closeSocket(); }

void edump_client::closeSocket()
{
    if (_socket >= 0) {
        ::close(_socket);
        _socket = -1;
    }
}

// Replaces the current socket with one connected to _address and _port. Connecting a UDP socket
// sends nothing, but limits recv to that peer and lets a refusal by its port come back as an
// error. _socket is set only after the connect succeeded, so a failure leaves it at -1.
bool edump_client::open()
{
    closeSocket();
    int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return false;
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = _address;
    peer.sin_port = htons(_port);
    if (_address == 0 || ::connect(s, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
        ::close(s);
        return false;
    }
    _socket = s;
    EDump::SocketBufferSizes granted;
    if (const int refused = EDump::SizeSocketBuffers(_socket, &granted))
        std::cerr << "[EDUMP] error setting socket receive buffer size: " << std::strerror(refused) << std::endl;
    return true;
}

bool edump_client::reopen() { return open(); }

// One query with one sequence number goes to ports 55555 to 55564 in turn. Each gets up to 200 ms,
// so a silent host costs about 2 seconds. Silence, a reply of another size or a different id leads
// to the next port, while a failed send or an invalid reply ends the search at once.
bool edump_client::discover()
{
    EDumpHeader h;
    h.type = EDUMP_TYPE_DISCOVERY;
    h.sequence = EDump::NextSequence();
    h.length = EDUMP_DISCOVERY_PAYLOAD;
    std::memset(_query, 0, sizeof _query);
    h.Write(_query);
    Put16(_query + EDUMP_HEADER_SIZE, id());
    EDump::SetChecksum(_query);

    for (uint32_t p = kDiscoveryBase; p < static_cast<uint32_t>(kDiscoveryBase) + kDiscoveryCount; ++p) {
        _port = static_cast<uint16_t>(p);
        if (!reopen())
            return false;
        const ssize_t sent = ::send(_socket, _query, sizeof _query, 0);
        if (sent != static_cast<ssize_t>(sizeof _query)) {
            std::cerr << "[EDUMP] SEND discovery error: " << sent << std::endl;
            return false;
        }
        const ssize_t n = receiveWithin(_socket, _reply.get(), EDUMP_MAX_DATAGRAM, kDiscoveryWaitMs);
        // A refused port is reported and then treated like silence, since -1 is not the expected
        // size either.
        if (n < 0)
            reportReceiveFailure(errno);
        if (n != static_cast<ssize_t>(EDUMP_DISCOVERY_SIZE))
            continue;
        if (EDump::Validate(_reply.get(), static_cast<size_t>(n), EDUMP_TYPE_REPLY, h.sequence, true) != 0) {
            std::cerr << "[EDUMP] discovery validation error" << std::endl;
            return false;
        }
        const uint16_t theirs = Get16(_reply.get() + EDUMP_HEADER_SIZE);
        std::cerr << "[EDUMP] svc id: " << theirs << std::endl;
        if (theirs != id())
            continue;
        std::cerr << "[EDUMP] svc id match found" << std::endl;
        const uint16_t dataPort = Get16(_reply.get() + EDUMP_DISCOVERY_PORT_OFFSET);
        // Port 0: the host could not (or would not) start a receiver for us.
        if (dataPort == 0) {
            std::cerr << "[EDUMP] no data receiver allocated for this computer" << std::endl;
            break;
        }
        std::cerr << "[EDUMP] data receiver allocated at port: " << dataPort << std::endl;
        // The socket is still connected to the discovery port and would not take replies from the
        // data port, so it has to be opened again.
        _port = dataPort;
        if (!reopen())
            return false;
        std::cerr << "[EDUMP] protocol enabled on host" << std::endl;
        _discovered = true;
        return true;
    }
    std::cerr << "[EDUMP] discovery failure" << std::endl;
    _port = 0;
    closeSocket();
    return false;
}

// Takes what is already queued and stops at the first empty check or error. Reading a pending
// error here also clears it, so that it does not fail the send of the retry.
void edump_client::drain()
{
    while (receiveWithin(_socket, _drain.get(), EDUMP_MAX_DATAGRAM, 0) > 0) {
    }
}

// Sends _data once and waits for the bare header that acknowledges it. A reply of another size
// ends the attempt, while one of the right size that fails validation is passed over. Each of the
// up to 17 replies has its own 50 ms wait, so an attempt can last about 850 ms.
int edump_client::attempt(size_t size, uint32_t sequence)
{
    const ssize_t sent = ::send(_socket, _data.get(), size, 0);
    if (sent != static_cast<ssize_t>(size)) {
        std::cerr << "[EDUMP] SEND error" << std::endl;
        return VRX_RPC_FAILURE;
    }
    for (int passedOver = 0; passedOver <= kMaxPassedOver; ++passedOver) {
        const ssize_t n = receiveWithin(_socket, _reply.get(), EDUMP_MAX_DATAGRAM, kAckWaitMs);
        if (n < 0) {
            reportReceiveFailure(errno);
            return VRX_RPC_FAILURE;
        }
        if (n == 0) {
            std::cerr << "[EDUMP] message timeout waiting for reply: " << -1 << std::endl;
            return VRX_TIMEOUT;
        }
        // Set before the reply is checked: even a wrong one shows that something listens there,
        // which keeps send() from starting a new search.
        _answered = true;
        if (n != static_cast<ssize_t>(EDUMP_HEADER_SIZE)) {
            std::cerr << "[EDUMP] unexpected message received: " << n << std::endl;
            return VRX_UNKNOWN_COMMAND;
        }
        if (EDump::Validate(_reply.get(), EDUMP_HEADER_SIZE, EDUMP_TYPE_REPLY, sequence, true) == 0)
            return VRX_SUCCESS;
    }
    std::cerr << "[EDUMP] message timeout waiting for reply: " << -1 << std::endl;
    return VRX_TIMEOUT;
}

// Both attempts keep the same sequence number, and the second carries status 1. The receiver uses
// the two together to recognise a record it has already accepted, so a new number for the retry
// would get the record delivered twice.
bool edump_client::transmit(size_t size)
{
    EDumpHeader h = EDumpHeader::Read(_data.get());
    h.sequence = EDump::NextSequence();
    h.status = 0;
    h.checksum = 0;
    h.Write(_data.get());
    EDump::SetChecksum(_data.get());
    _answered = false;
    for (int attemptNumber = 0; attemptNumber < 2; ++attemptNumber) {
        if (attemptNumber == 1) {
            h.status = 1;
            h.checksum = 0;
            h.Write(_data.get());
            EDump::SetChecksum(_data.get());
            drain();
            std::cerr << "[EDUMP] SEND retrying..." << std::endl;
        }
        _lastAttemptCode = attempt(size, h.sequence);
        if (_lastAttemptCode == VRX_SUCCESS)
            return true;
    }
    return false;
}

bool edump_client::send(Encoder routine, const void* record)
{
    size_t used = 0;
    // A sender whose receiver was lost looks for it again first.
    if (_socket < 0 && !rediscover()) {
        std::cerr << "[EDUMP] SEND error" << std::endl;
        _lastAttemptCode = VRX_RPC_FAILURE;
        return false;
    }
    if (!XdrEncode(reinterpret_cast<xdrproc_t>(routine), record, _data.get() + EDUMP_HEADER_SIZE,
                                  EDUMP_MAX_PAYLOAD, &used)) {
        std::cerr << "[EDUMP] XDR ENCODE error" << std::endl;
        _lastAttemptCode = VRX_RPC_FAILURE;
        return false;
    }
    EDumpHeader h;
    h.type = EDUMP_TYPE_DATA;
    h.length = static_cast<uint16_t>(used);
    h.Write(_data.get());
    const size_t total = used + EDUMP_HEADER_SIZE;
    // The padding is sent but not counted in the header's length, by which the receiver decodes.
    // It is zeroed because the buffer may still hold bytes of an earlier, longer record.
    const size_t padding = EDump::PaddingSize(total);
    std::memset(_data.get() + total, 0, padding);
    const size_t size = total + padding;

    if (transmit(size))
        return true;
    // Silence or refusal on both attempts: the host may have retired this
    // computer's data receiver (or restarted); ask for it again and send
    // once more. A receiver that answered, even with an error, is there.
    if (_answered)
        return false;
    const int failed = _lastAttemptCode;
    if (!rediscover()) {
        _lastAttemptCode = failed;
        return false;
    }
    // The encoded record is still in _data, since discovery works in _query and _reply. This round
    // gets a new sequence number and starts again at status 0.
    return transmit(size);
}

bool edump_client::rediscover()
{
    // A host that is gone altogether answers no discovery port: after a
    // failed search it is asked again only now and then, so that it holds
    // up the posts to other hosts for one search, not for every post
    // until it is dropped.
    const auto now = std::chrono::steady_clock::now();
    // The pause counts from the start of the failed search. If that took 2 seconds, posts are
    // turned away for about 3 more before the next search.
    if (!_discovered || (_rediscoveryFailed && now - _rediscoveryFailedAt < kRediscoveryInterval))
        return false;
    std::cerr << "[EDUMP] data receiver lost, discovering it again" << std::endl;
    _rediscoveryFailed = !discover();
    if (_rediscoveryFailed)
        _rediscoveryFailedAt = now;
    return !_rediscoveryFailed;
}

} // namespace HwLink
