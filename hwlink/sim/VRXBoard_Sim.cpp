/*
 * Answers the generic board commands from a small state: the unlock flag, the connect record and
 * the system configuration. ProcessCommand picks the handler by code; the models supply the
 * configuration, output, calibration, value and I/O replies. The protected settings need the right
 * password first, and both CONNECT and INITIATE take that unlock away again. Replies and samples
 * end in Deliver, which hands them to the board or frees them. The mutex is not recursive, so each
 * locked section closes before a call that locks again or replies.
 */
#include "sim/VRXBoard_Sim.h"

#include "hardware/VRXLoopInMessage9Bit.h"
#include "hardware/VRXLoopOutMessage9Bit.h"
#include "sim/VRXSimRandom.h"
#include "sim/VRXSimSettings.h"

#include <cstring>
#include <thread>
#include <vector>

namespace HwLink {

namespace {

// Firmware 2.1S, FPGA 5.4.6, hardware 1 as the board decodes the record;
// byte 0 (the unlock) and byte 1 (the type) are filled per board.
constexpr uint8_t kConnectRecord[11] = {0, 0, 1, 2, 0x53, 4, 5, 1, 0, 0, 6};

constexpr uint16_t kLongestTimeout = 60;
constexpr uint16_t kLastSafeState = 1;
constexpr uint32_t kSerialLength = 10;

// Little-endian: bytes 0x3C, 0x00 give 60. It reads two bytes unchecked, so callers test the
// length first.
uint16_t U16Of(const uint8_t* bytes)
{
    return uint16_t(bytes[0] | (bytes[1] << 8));
}

} // namespace

VRXBoard_Sim::VRXBoard_Sim(VRXBoard* board) : Device_Sim(board), _board(board)
{
    std::memcpy(_connect.bytes, kConnectRecord, sizeof _connect.bytes);
    _connect.bytes[1] = board ? uint8_t(board->deviceType()) : 0;

    std::memset(&_systemConfiguration, 0, sizeof _systemConfiguration);
    std::memset(_systemConfiguration.serialNumber, '0', sizeof _systemConfiguration.serialNumber);
    uint8_t* settings = _systemConfiguration.settings;
    settings[0] = 1;
    settings[1] = 1;
    // 60 is stored low byte first: 60, then 0.
    settings[2] = uint8_t(kLongestTimeout);
    settings[3] = uint8_t(kLongestTimeout >> 8);
}

VRXBoard_Sim::~VRXBoard_Sim() = default;

unsigned VRXBoard_Sim::status()
{
    // Board status 0x41 with state 0x03 gives 0x00030041; without a board the low byte is 0.
    const unsigned board = _board ? (_board->status() & 0xFF) : 0;
    return board | (unsigned(_state.load()) << 16);
}

void VRXBoard_Sim::Start()
{
    std::lock_guard<std::mutex> guard(_lock);
    _counter.store(0);
    _startMicroseconds.store(VRXSimSettings::NowMicroseconds());
}

void VRXBoard_Sim::Stop()
{
}

bool VRXBoard_Sim::unlocked() const
{
    std::lock_guard<std::mutex> guard(_lock);
    return _unlocked;
}

VRXBoard::VRX_BoardConnect VRXBoard_Sim::connectRecord() const
{
    std::lock_guard<std::mutex> guard(_lock);
    VRXBoard::VRX_BoardConnect record = _connect;
    // Set in the copy only: byte 0 of _connect stays 0, and _unlocked alone decides what is
    // reported.
    record.bytes[0] = _unlocked ? 1 : 0;
    return record;
}

VRXBoard::VRX_BoardSystemConfiguration VRXBoard_Sim::systemConfiguration() const
{
    std::lock_guard<std::mutex> guard(_lock);
    return _systemConfiguration;
}

// --- generic commands -------------------------------------------------------

bool VRXBoard_Sim::ProcessCommand(VRXLoopOutMessage9Bit* out)
{
    if (!out)
        return false;
    const VRXLoopMessage::Message payload = out->GetData();
    switch (out->GetCommand()) {
    case VRXBoard::SYSTEM_COMM_TIMEOUT:
        SetProtected(out, &_systemConfiguration.communicationTimeout, kLongestTimeout);
        break;
    case VRXBoard::SYSTEM_PASSWORD: {
        if (payload.length != 2) {
            Refuse(out, VRX_LENGTH_ERROR);
            break;
        }
        // The value the board objects send, whatever it was set to there.
        if (!_board || U16Of(payload.data) != _board->writeUnlockValue()) {
            // Also reached without a board, as there is then no unlock value to compare with.
            Refuse(out, VRX_OUT_OF_RANGE);
            break;
        }
        {
            std::lock_guard<std::mutex> guard(_lock);
            _unlocked = true;
        }
        Reply(out, nullptr, 0);
        break;
    }
    case VRXBoard::SYSTEM_SAFE_STATE:
        SetProtected(out, &_systemConfiguration.safeStateOnTimeout, kLastSafeState);
        break;
    case VRXBoard::SYSTEM_SERIAL_NUMBER:
        if (payload.length != kSerialLength) {
            Refuse(out, VRX_LENGTH_ERROR);
            break;
        }
        {
            std::lock_guard<std::mutex> guard(_lock);
            std::memcpy(_systemConfiguration.serialNumber, payload.data, kSerialLength);
        }
        Reply(out, nullptr, 0);
        break;
    case VRXBoard::ABORT:
        // Stop is virtual, so a model's override runs before the reply goes out.
        Stop();
        Reply(out, nullptr, 0);
        break;
    case VRXBoard::INITIATE:
        // As on the board objects: a new run needs a new unlock.
        {
            // The flag is cleared in its own block because Start locks the same mutex; still
            // holding it there would deadlock.
            std::lock_guard<std::mutex> guard(_lock);
            _unlocked = false;
        }
        Start();
        Reply(out, nullptr, 0);
        break;
    case VRXBoard::SEND_IO:
        ReplyIO(out);
        break;
    case VRXBoard::CONNECT:
        ReplyConnect(out);
        break;
    case VRXBoard::GET_CALIBRATION:
        ReplyCalibration(out);
        break;
    case VRXBoard::GET_CONFIGURATION_SYSTEM:
        ReplyRecord(out, systemConfiguration());
        break;
    case VRXBoard::GET_CONFIGURATION:
        ReplyConfiguration(out);
        break;
    case VRXBoard::GET_OUTPUT:
        ReplyOutput(out);
        break;
    case VRXBoard::GET_VALUE:
        ReplyValue(out);
        break;
    default:
        // Bytes 241 and 250, which no board operation sends, are unknown
        // like any other: one reply, as for every command.
        ProcessUnknownCommand(out);
        break;
    }
    // True means answered, not accepted: refused and unknown commands return it too, and the false
    // from ProcessUnknownCommand is dropped.
    return true;
}

// Writes one byte of the system configuration under the lock, which also covers the unlock test,
// so the flag cannot change in between. The unlock is tested before the range: 61 against a limit
// of 60 gives VRX_WRITE_PROTECTED on a locked board and the range code on an unlocked one, with
// the field unchanged both times. The limits in use, 60 and 1, fit the byte, so the cast loses
// nothing.
void VRXBoard_Sim::SetProtected(VRXLoopOutMessage9Bit* out, uint8_t* field, uint16_t limit)
{
    const VRXLoopMessage::Message payload = out->GetData();
    if (payload.length != 2) {
        Refuse(out, VRX_LENGTH_ERROR);
        return;
    }
    const uint16_t value = U16Of(payload.data);
    VRX_Error code = VRX_SUCCESS;
    {
        std::lock_guard<std::mutex> guard(_lock);
        if (!_unlocked)
            code = VRX_WRITE_PROTECTED;
        else if (value > limit)
            code = VRX_GAIN_OUT_OF_RANGE;
        else
            *field = uint8_t(value);
    }
    if (code == VRX_SUCCESS)
        Reply(out, nullptr, 0);
    else
        Refuse(out, code);
}

void VRXBoard_Sim::ReplyConnect(VRXLoopOutMessage9Bit* out)
{
    {
        // Cleared before connectRecord builds the answer, so byte 0 of the record starts from a
        // locked board.
        std::lock_guard<std::mutex> guard(_lock);
        _unlocked = false;
    }
    if (_board)
        _board->setConnected(true);
    ReplyRecord(out, connectRecord());
}

bool VRXBoard_Sim::ProcessDeviceSpecificCommand(VRXLoopOutMessage9Bit* out)
{
    return ProcessUnknownCommand(out);
}

bool VRXBoard_Sim::ProcessUnknownCommand(VRXLoopOutMessage9Bit* out)
{
    if (!out)
        return false;
    char text[NO_SUCH_COMMAND_LENGTH] = {};
    // At most 32 characters are copied into the zeroed array, so the 33rd byte stays a terminator;
    // the whole array is sent whatever the length of the text.
    std::strncpy(text, UNKNOWN_COMMAND_TEXT, sizeof text - 1);
    auto* reply = new VRXLoopInMessage9Bit(true, false, true, false, text, sizeof text, out);
    reply->SetError(VRX_UNKNOWN_COMMAND);
    reply->SetErrorMessage(UNKNOWN_COMMAND_TEXT);
    reply->SetDataType(VRX_TEXT);
    Deliver(reply);
    return false;
}

// --- replies and samples ----------------------------------------------------

void VRXBoard_Sim::Deliver(VRXLoopInMessage9Bit* message)
{
    // True from ProcessInMessage means that the board has taken the message; on false, or with no
    // board, it is still ours to free.
    if (!_board || !_board->ProcessInMessage(message))
        delete message;
}

void VRXBoard_Sim::ReplyZeros(VRXLoopOutMessage9Bit* out, uint32_t length)
{
    const std::vector<uint8_t> zeros(length, 0);
    Reply(out, zeros.data(), length);
}

const uint8_t* VRXBoard_Sim::PayloadOf(VRXLoopOutMessage9Bit* out, uint32_t length, VRX_Error code)
{
    const VRXLoopMessage::Message payload = out->GetData();
    // A longer payload passes. After null the refusal has already been sent, so the caller must
    // return without another reply.
    if (!payload.data || payload.length < length) {
        Refuse(out, code);
        return nullptr;
    }
    return payload.data;
}

void VRXBoard_Sim::DeliverSample(const void* record, uint32_t length)
{
    if (!_board)
        return;
    const uint8_t status = uint8_t(_board->status());
    uint8_t loop = uint8_t(_board->deviceID().loop);
    // A board on loop 0 gets 1 instead, so the loop number of a sample is not 0.
    if (!loop)
        loop = 1;
    auto* in = new VRXLoopInMessage9Bit(loop, _board->address(),
                                        status & VRXLoopInMessage9Bit::STATUS_CONNECTED,
                                        status & VRXLoopInMessage9Bit::STATUS_PENDING, false, false,
                                        record, length);
    in->SetPersistentMessage(true);
    const VRXLoopMessage::Message frame = in->GetRawMessage();
    // The message decodes its own frame, so the board gets it in decoded form; on failure it was
    // never queued and is freed here.
    if (in->DecodeMessage(frame.data, frame.length) != VRX_SUCCESS) {
        delete in;
        return;
    }
    Deliver(in);
    std::this_thread::yield();
}

uint32_t VRXBoard_Sim::RandomWord()
{
    return VRXSimRandom::Next();
}

} // namespace HwLink
