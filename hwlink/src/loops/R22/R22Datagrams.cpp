/*
 * Receives the datagrams the controller sends by itself and spreads their contents over boards and
 * subscribers. ProcessAsynchronousMessages reopens the socket when a setter has asked for it, then
 * hands each datagram from the controller's address to ProcessAsynchronousMessage, which decodes
 * the status block and, depending on the kind, fast updates or a database packet. Setters leave
 * their values in atomics and raise _asyncReopen for a new port or rate. _asyncLock guards the
 * set-up of the socket, _recordLock the stored status blocks. An update rate of 0 turns receiving
 * off.
 */
#include "loops/R22/R22.h"

#include "boards/VRXBoard.h"
#include "boards/VRXByteOrder.h"
#include "core/VRXApplication.h"
#include "hardware/VRXLoopInMessage9Bit.h"
#include "loops/VRXLoop9Bit.h"
#include "net/UDPSocket.h"
#include "platform/NetAdapters.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iostream>

namespace HwLink {

namespace {

using Clock = std::chrono::steady_clock;

// Random datagram ports tried when the one drawn is taken.
constexpr int kPortDraws = 20;

} // namespace

// --- datagrams ----------------------------------------------------------

void R22::SetAsynchronousPort(unsigned short port)
{
    {
        std::lock_guard<std::mutex> lock(_asyncLock);
        _asyncSocket->SetPort(port);
        // Read back from the socket, because for port 0 it draws a number itself.
        _asyncPort.store(_asyncSocket->GetServer_ReceivePort());
        // Tells RestartAsynchronousMessages whether it may draw another port when this one cannot
        // be opened.
        _asyncPortChosen = port != 0;
    }
    // Only a request: the next ProcessAsynchronousMessages resets the socket and tells the
    // controller the port.
    _asyncReopen.store(true);
    if (ISupportAsyncMessage* passthrough = _passthrough.load())
        passthrough->SetAsynchronousPort(port);
}

unsigned short R22::GetAsynchronousPort()
{
    return _asyncPort.load();
}

void R22::SetAsynchronousUpdateRate(unsigned rate)
{
    _updateRate.store(rate);
    // The controller learns the rate from the set-up command, which the reopening sends again.
    _asyncReopen.store(true);
    if (ISupportAsyncMessage* passthrough = _passthrough.load())
        passthrough->SetAsynchronousUpdateRate(rate);
}

unsigned R22::GetAsynchronousUpdateRate()
{
    return _updateRate.load();
}

void R22::SetAsynchronousTimeout(int milliseconds)
{
    // At least 1 ms: with 0 the receive loop would find no time left and return VRX_TIMEOUT
    // without ever reading the socket.
    _asyncTimeoutMs.store(milliseconds < 1 ? 1 : milliseconds);
}

void R22::SetAsynchronousBufferSize(int bytes)
{
    // Kept as well as applied, since each restart sets the size on the socket again.
    _asyncBufferSize.store(bytes);
    std::lock_guard<std::mutex> lock(_asyncLock);
    _asyncSocket->SetBufferSize(bytes);
}

void R22::SetAsynchronousPassthrough(ISupportAsyncMessage* receiver)
{
    _passthrough.store(receiver);
    // A new receiver gets the current port and rate at once; later changes reach it through the
    // setters. Null detaches the receiver.
    if (receiver) {
        receiver->SetAsynchronousPort(_asyncPort.load());
        receiver->SetAsynchronousUpdateRate(_updateRate.load());
    }
}

ISupportAsyncMessage* R22::GetAsynchronousPassthrough()
{
    return _passthrough.load();
}

bool R22::SetupAsynchronousMessages(uint32_t port)
{
    const uint32_t rate = _updateRate.load();
    // With updates off nothing is sent, and the result is false.
    if (rate == 0)
        return false;
    uint8_t payload[8];
    PutLE32(payload, port);
    PutLE32(payload + 4, rate);
    return ProcessMessageBlocking(NewCommand(SETUP_ASYNCH_MESSAGES, "SetupAsynchMessages",
                                             VRX_DEVICE_SPECIFIC_MESSAGE, payload, 8,
                                             VRX_PRIORITY_HIGH)) == VRX_SUCCESS;
}

void R22::KillAsynchMessages()
{
    if (_updateRate.load() == 0)
        return;
    // Eight zero bytes are port 0 and rate 0 in the layout of SetupAsynchronousMessages.
    const uint8_t payload[8] = {};
    Command(SETUP_ASYNCH_MESSAGES, "SetupAsynchMessages", VRX_DEVICE_SPECIFIC_MESSAGE, payload, 8,
            VRX_PRIORITY_HIGH, nullptr);
    // The command is sent with no callback to tell of its end; the pause gives it time to go out
    // before the caller goes on.
    std::this_thread::sleep_for(sleep100Millisecond);
}

void R22::RestartAsynchronousMessages()
{
    unsigned short port;
    {
        std::lock_guard<std::mutex> lock(_asyncLock);
        const int wanted = _asyncBufferSize.load();
        _asyncSocket->SetBufferSize(wanted);
        bool open = _asyncSocket->ServerReset();
        // A port drawn at random may be taken: draw again. One the user
        // chose stays as it is.
        for (int i = 0; !open && !_asyncPortChosen && i < kPortDraws; ++i) {
            _asyncSocket->SetPort(0);
            _asyncPort.store(_asyncSocket->GetServer_ReceivePort());
            open = _asyncSocket->ServerReset();
        }
        if (!open)
            std::cerr << "R22 \"" << deviceName() << "\": cannot open the datagram port "
                      << _asyncSocket->GetServer_ReceivePort() << std::endl;
        // The controller may send in bursts: ask past the system's limit
        // where allowed, and say so when the kernel gave less.
        const int granted = _asyncSocket->ForceServerReceiveBuffer(wanted);
        // Logged again only when the granted size differs from the one last reported, so repeated
        // restarts do not repeat the line.
        if (granted > 0 && granted < wanted && granted != _grantedBufferLogged) {
            std::cerr << "R22 \"" << deviceName() << "\": datagram receive buffer of " << granted
                      << " bytes granted (" << wanted << " asked for)" << std::endl;
            _grantedBufferLogged = granted;
        }
        port = _asyncSocket->GetServer_ReceivePort();
    }
    // Outside the lock, because this call blocks until the command is done; the setters that need
    // _asyncLock would otherwise wait as long. That is why the port was copied.
    SetupAsynchronousMessages(port);
}

VRX_Error R22::ProcessAsynchronousMessages()
{
    if (_updateRate.load() == 0)
        return VRX_SUCCESS;
    // The flag is cleared before the restart, so a setter called while it runs raises it again and
    // the next pass reopens once more.
    if (_asyncReopen.exchange(false))
        RestartAsynchronousMessages();
    const uint32_t own = IPAddress();
    // Bounded, so that steady traffic cannot keep the caller in here for good.
    for (int i = 0; i < kDatagramsPerPass; ++i) {
        // Each datagram within the time-out from when the wait for it began;
        // others' datagrams neither count nor stretch the wait.
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(_asyncTimeoutMs.load());
        for (;;) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return VRX_TIMEOUT;
            _asyncSocket->SetTimeout(int(left));
            const int received = _asyncSocket->ServerReceive(_datagram.data(), int(_datagram.size()));
            if (received <= 0)
                return VRX_TIMEOUT;
            // While the controller's address is still 0, no datagram is accepted.
            if (own != 0 && _asyncSocket->PeerAddress() == own) {
                ProcessAsynchronousMessage(_datagram.data(), unsigned(received));
                break;
            }
            if (!_foreignDatagramLogged) {
                std::cerr << "R22 \"" << deviceName() << "\": datagram from "
                          << Platform::DottedAddress(_asyncSocket->PeerAddress()) << " ignored (not "
                          << Platform::DottedAddress(own) << ")" << std::endl;
                _foreignDatagramLogged = true;
            }
        }
    }
    return VRX_SUCCESS;
}

VRX_Error R22::ProcessCustomR22AsynchronousMessages(const unsigned char*, unsigned int)
{
    // Claims no datagram, so the caller goes on with the standard kinds.
    return kNotHandled;
}

VRX_Error R22::ProcessAsynchronousMessage(unsigned char* datagram, unsigned int length)
{
    if (!datagram)
        return VRX_CORRUPT_MESSAGE;
    // The passthrough gets each datagram before it is decoded here, so also those refused further
    // down.
    if (ISupportAsyncMessage* passthrough = _passthrough.load())
        passthrough->ProcessAsynchronousMessage(datagram, length);
    VRXLoopInMessage9Bit frame(datagram, length);
    const VRX_Error decoded = frame.DecodeMessage(datagram, length);
    if (decoded != VRX_SUCCESS)
        return decoded;
    // A frame can decode well and still carry an error code, which then becomes the result.
    if (frame.GetErrorCode() != VRX_SUCCESS)
        return frame.GetErrorCode();
    const VRXLoopMessage::Message data = frame.GetData();
    const VRX_Error custom = ProcessCustomR22AsynchronousMessages(data.data, data.length);
    // Any other value means the datagram has been dealt with, and ends the work here.
    if (custom != kNotHandled)
        return custom;
    if (data.length < 4)
        return VRX_CORRUPT_MESSAGE;
    const uint32_t kind = GetLE32(data.data);
    if (kind < 1 || kind > 8)
        return VRX_CORRUPT_MESSAGE;
    // Even kinds hold ten loops, odd ones five. After the status block, kinds 1 and 2 bring
    // nothing more, 3 and 4 a database packet, 5 to 8 fast updates, with input true for 5 and 6.
    // Kind 6 is thus ten loops and then fast updates with input true.
    const bool tenLoops = kind % 2 == 0;
    const uint32_t blockSize = tenLoops ? kStatus10Size : kStatus5Size;
    const uint8_t* block = data.data + 4;
    const uint32_t afterKind = data.length - 4;
    if (afterKind < blockSize)
        return VRX_CORRUPT_MESSAGE;
    if (tenLoops)
        Decode10LoopStatus(block, blockSize);
    else
        Decode5LoopStatus(block, blockSize);
    const uint8_t* rest = block + blockSize;
    const uint32_t restLength = afterKind - blockSize;
    if (kind >= 5)
        return DecodeFastUpdates(rest, restLength, kind <= 6);
    if (kind >= 3)
        return DeliverDatabasePacket(frame.GetLoopNumber(), frame.GetAddress(), rest, restLength);
    return VRX_SUCCESS;
}

VRX_Error R22::DecodeFastUpdates(const uint8_t* section, uint32_t length, bool input)
{
    if (length < 4)
        return VRX_CORRUPT_MESSAGE;
    const uint32_t count = GetLE32(section);
    const uint8_t* p = section + 4;
    uint32_t left = length - 4;
    // Loaded once, so all records of a datagram report to the same function.
    const VRXCompletionFunction callback = _fastUpdateCallback.load();
    // Every record takes at least its 4 header bytes, so an untrusted count
    // cannot run past the datagram.
    for (uint32_t i = 0; i < count; ++i) {
        if (left < 4)
            return VRX_CORRUPT_MESSAGE;
        const uint8_t loop = p[1];
        const uint8_t address = p[2];
        const uint32_t dataLength = p[3];
        // Data is padded to a multiple of 4: 5 bytes take 8, while 8 stay 8.
        const uint32_t padded = (dataLength + 3u) & ~3u;
        left -= 4;
        p += 4;
        // A record for an unknown board is passed over, and the ones behind it are still read.
        if (VRXBoard* board = GetBoard(loop, address)) {
            if (dataLength > left)
                return VRX_CORRUPT_MESSAGE;
            const VRX_Return result = board->ProcessFastUpdateMessage(p, dataLength, input);
            if (callback)
                callback(result);
        }
        // The last record may lack its padding: with 5 data bytes and 5 left the step is 5, not 8,
        // so the unsigned left cannot wrap below zero.
        const uint32_t step = std::min(padded, left);
        p += step;
        left -= step;
    }
    return VRX_SUCCESS;
}

VRX_Error R22::DeliverDatabasePacket(uint8_t loop, uint8_t address, const uint8_t* packet,
                                     uint32_t length)
{
    if (length < kMinDatabasePacket || loop > kLoops || address > 15)
        return VRX_CORRUPT_MESSAGE;
    VRXBoard* board = GetBoard(loop, address);
    // Unlike in the fast updates, an unknown board makes the packet corrupt, as there is no
    // further record to go on to.
    if (!board)
        return VRX_CORRUPT_MESSAGE;
    board->ProcessDatabasePacket(packet, length);
    return VRX_SUCCESS;
}

VRX_Error R22::Decode5LoopStatus(const unsigned char* block, unsigned int length)
{
    if (length != kStatus5Size)
        return VRX_CORRUPT_MESSAGE;
    return DecodeStatus(block, length, 5);
}

VRX_Error R22::Decode10LoopStatus(const unsigned char* block, unsigned int length)
{
    if (length != kStatus10Size)
        return VRX_CORRUPT_MESSAGE;
    return DecodeStatus(block, length, 10);
}

VRX_Error R22::DecodeStatus(const unsigned char* block, unsigned int length, unsigned loops)
{
    if (!block)
        return VRX_CORRUPT_MESSAGE;
    {
        // The raw block is kept for GetStatusBlock. The lock ends with the copy, so boards and
        // subscribers are called without it.
        std::lock_guard<std::mutex> guard(_recordLock);
        std::memcpy(loops == 10 ? _status10 : _status5, block, length);
    }
    setConnected(block[0] & 0x01);
    for (unsigned i = 0; i < loops; ++i) {
        auto* loop = dynamic_cast<VRXLoop9Bit*>(GetSlot(i));
        if (!loop)
            continue;
        // 16 bytes come before the masks, then 8 for each loop: those of loop index 2 start at
        // offset 32, its error mask at 38.
        const uint8_t* masks = block + 16 + 8 * i;
        const uint16_t busy = GetLE16(masks);
        const uint16_t connected = GetLE16(masks + 2);
        const uint16_t available = GetLE16(masks + 4);
        const uint16_t error = GetLE16(masks + 6);
        for (VRXBoard* board : loop->GetBoards()) {
            const unsigned a = board->address();
            // The masks cover addresses 0 to 15 only.
            if (a > 15)
                continue;
            // Address 3 gives 0x0008, the same bit in all four masks.
            const uint16_t bit = uint16_t(1u << a);
            board->setBusy(busy & bit);
            board->setConnected(connected & bit);
            // A board that is no longer connected loses its write unlock, so it does not come back
            // unlocked.
            if (!(connected & bit))
                board->ClearWriteUnlock();
            board->SetDataAvailable(available & bit);
            board->setDeviceError(error & bit);
            // Comes after all the setters, so that the status passed on already reflects the whole
            // update.
            if (SubscriberDelivery subscriber{board}) {
                DeviceStatus status{};
                status.status = board->status();
                subscriber->ProcessStatus(status);
            }
        }
    }
    return VRX_SUCCESS;
}

std::vector<uint8_t> R22::GetStatusBlock(bool tenLoops) const
{
    std::lock_guard<std::mutex> guard(_recordLock);
    return tenLoops ? std::vector<uint8_t>(_status10, _status10 + kStatus10Size)
                    : std::vector<uint8_t>(_status5, _status5 + kStatus5Size);
}

} // namespace HwLink
