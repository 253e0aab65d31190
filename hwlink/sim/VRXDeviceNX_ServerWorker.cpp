// VRXDeviceNX_Server: the worker (status, data, boards and posting every
// millisecond) and the executor of the out-messages the device's messaging
// thread dequeues.
#include "sim/VRXDeviceNX_Server.h"

#include <cstring>
#include <thread>
#include <vector>

#include "boards/VRXBoard.h"
#include "hardware/VRXLoopInMessage9Bit.h"
#include "hardware/VRXLoopOutMessage9Bit.h"
#include "loops/VRXLegacyLoop.h"
#include "nx/VRXDeviceNX.h"
#include "sim/Device_Sim.h"
#include "sim/VRXBoard_Sim.h"
#include "sim/VRXSimSettings.h"

namespace HwLink {

namespace {

constexpr uint8_t kEcho = 193;
constexpr uint8_t kIdentify = 194;

} // namespace

// ---- worker ----

int32_t VRXDeviceNX_Server::ChooseTier(int64_t elapsed, int64_t delta, int32_t previous)
{
    if (delta <= 0)
        return previous;
    // The largest period of which a multiple was crossed since the last post.
    for (int32_t tier : TIERS) {
        if (elapsed % tier < delta)
            return tier;
    }
    return previous;
}

bool VRXDeviceNX_Server::PostUpdate(UpdateRates tier)
{
    return _device->PostUpdate(tier);
}

void VRXDeviceNX_Server::UpdateLoop()
{
    _alive.store(true);
    _previousTier = 1000;
    while (_running.load()) {
        const unsigned word = _simulator ? _simulator->status() : unsigned(_device->state()) << 24;
        DeviceStatus block{};
        block.status = word;
        block.state = int32_t(word >> 24);
        // The block carries the device's own state back to it: one that
        // another thread changed since it was read is not put back.
        if (_device->state() == block.state)
            _device->ProcessStatus(block);

        std::chrono::milliseconds extra(0);
        if (_simulator)
            extra = _simulator->WorkerPass();
        if (extra.count() > 0)
            std::this_thread::sleep_for(extra);

        {
            // A configuration takes the boards down only between passes.
            std::lock_guard<std::mutex> rebuild(_device->rebuildLock());
            if (_device->state() != CONTROLLER_REBUILDING)
                StepBoards();
            PostIfDue();
        }
        ++_passes;
        std::this_thread::sleep_for(VRXHardware::sleepMillisecond);
    }
    _alive.store(false);
}

void VRXDeviceNX_Server::StepBoards()
{
    for (unsigned number = 1; number <= _device->numberOfLoops(); ++number) {
        auto* loop = dynamic_cast<VRXLegacyLoop*>(_device->LoopSlot(number - 1));
        if (!loop)
            continue;
        for (VRXHardware* slot : loop->SlotSnapshot()) {
            auto* board = dynamic_cast<VRXBoard*>(slot);
            VRXBoard_Sim* simulator = board ? board->simulator() : nullptr;
            if (!simulator)
                continue;
            simulator->GenerateData();
            DeviceStatus block{};
            block.status = simulator->status();
            board->ProcessStatus(block);
        }
    }
}

void VRXDeviceNX_Server::PostIfDue()
{
    const int32_t period = _period.load();
    if (period == 0)
        return;
    const int64_t now = VRXSimSettings::NowMicroseconds();
    const int64_t due = _nextPost.load();
    if (now < due)
        return;
    // Posts keep the subscribed cadence (a pass comes up to a millisecond
    // late each time); a worker held up longer than a period skips ahead
    // rather than posting in a burst.
    int64_t next = due + int64_t(period) * 1000;
    if (next <= now)
        next = now + int64_t(period) * 1000;
    _nextPost.store(next);
    const int64_t elapsed = (now - _start.load()) / 1000;
    const int64_t mark = _previousMark.exchange(elapsed);
    const int64_t delta = mark == NO_MARK ? 0 : elapsed - mark;
    int32_t tier;
    if (_fullPost.exchange(false)) {
        // A new subscriber learns every record it asked for, also those
        // posted only when they change: the device's settings may not
        // change for a long time. The clock goes on from a 1000 ms post.
        tier = UPDATE_ON_CHANGE;
        _previousTier = 1000;
    } else {
        tier = ChooseTier(elapsed, delta, _previousTier);
        _previousTier = tier;
    }
    PostUpdate(UpdateRates(tier));
    std::this_thread::yield();
}

// ---- executor ----

void VRXDeviceNX_Server::DeliverReply(VRXLoopOutMessage9Bit* command)
{
    _device->DoProcessInMessage(new VRXLoopInMessage9Bit(true, false, false, false, nullptr, 0, command));
}

void VRXDeviceNX_Server::DeliverError(VRXLoopOutMessage9Bit* command, VRX_Error code, const char* text)
{
    const uint32_t length = uint32_t(std::strlen(text) + 1);
    auto* reply = new VRXLoopInMessage9Bit(true, false, true, false, text, length, command);
    reply->SetError(int16_t(code));
    reply->SetErrorMessage(text);
    _device->DoProcessInMessage(reply);
}

bool VRXDeviceNX_Server::ProcessOutMessage(VRXLoopOutMessage* message)
{
    auto* command = dynamic_cast<VRXLoopOutMessage9Bit*>(message);
    if (!command) {
        VRXLoopOutMessage::Refuse(message, VRX_NOT_SUPPORTED);
        return false;
    }
    switch (command->GetMessageType()) {
    case VRX_GENERIC_DEVICE_MESSAGE:
        ExecuteGeneric(command);
        return true;
    case VRX_DEVICE_SPECIFIC_MESSAGE:
        if (!_simulator) {
            // Answered at once: its caller must not wait for the time-out.
            DeliverError(command, VRX_REFUSED, "ERROR: simulator not ready.");
            return false;
        }
        return _simulator->ProcessCommand(command);
    case VRX_GENERIC_BOARD_MESSAGE:
        ExecuteBoardGeneric(command);
        return true;
    case VRX_BOARD_SPECIFIC_MESSAGE:
        ExecuteBoardModel(command);
        return true;
    default:
        DeliverError(command, VRX_UNKNOWN_COMMAND, "ERROR: Board messages not supported by simulator.");
        return false;
    }
}

void VRXDeviceNX_Server::ExecuteGeneric(VRXLoopOutMessage9Bit* command)
{
    switch (command->GetCommand()) {
    case CMD_INITIATE:
    case CMD_BOARD_INITIATE:
        _initiated.store(true);
        if (_simulator)
            _simulator->Start();
        DeliverReply(command);
        return;
    case CMD_ABORT:
    case CMD_BOARD_ABORT:
        _initiated.store(false);
        if (_simulator)
            _simulator->Stop();
        DeliverReply(command);
        return;
    case CMD_CONFIGURE_XML:
    case CMD_UPLOAD_MAP:
    case CMD_ARM_MAP:
    case CMD_INITIATE_MAP:
    case CMD_ABORT_MAP:
    case CMD_CLEAR_ERROR:
        // Applied when the reply reaches ProcessInMessage.
        DeliverReply(command);
        return;
    default:
        DeliverError(command, VRX_UNKNOWN_COMMAND, Device_Sim::UNKNOWN_COMMAND_TEXT);
        return;
    }
}

void VRXDeviceNX_Server::AnswerIdentify(VRXLoopOutMessage9Bit* command)
{
    std::vector<uint8_t> data(1, 0);
    const uint8_t number = command->GetLoopNumber();
    VRXHardware* loop = number ? _device->GetLoop(number) : nullptr;
    if (loop) {
        for (VRXHardware* present : loop->GetPresentSubDevices()) {
            auto* board = dynamic_cast<VRXBoard*>(present);
            if (!board)
                continue;
            const uint8_t record[5] = {uint8_t(board->deviceID().address), 0, uint8_t(board->deviceType()), 0, 0};
            data.insert(data.end(), record, record + sizeof record);
            ++data[0];
        }
    }
    _device->DoProcessInMessage(
        new VRXLoopInMessage9Bit(true, false, false, false, data.data(), uint32_t(data.size()), command));
}

void VRXDeviceNX_Server::ExecuteBoardGeneric(VRXLoopOutMessage9Bit* command)
{
    switch (command->GetCommand()) {
    case kEcho:
        command->ProcessCallback(VRX_Return(VRX_SUCCESS), 0);
        delete command;
        return;
    case kIdentify:
        AnswerIdentify(command);
        return;
    default:
        break;
    }
    auto* board = dynamic_cast<VRXBoard*>(command->GetDestination());
    VRXBoard_Sim* simulator = board ? board->simulator() : nullptr;
    if (!simulator) {
        DeliverError(command, VRX_REFUSED, "ERROR: simulator not ready.");
        return;
    }
    simulator->ProcessCommand(command);
}

void VRXDeviceNX_Server::ExecuteBoardModel(VRXLoopOutMessage9Bit* command)
{
    auto* board = dynamic_cast<VRXBoard*>(command->GetDestination());
    VRXBoard_Sim* simulator = board ? board->simulator() : nullptr;
    if (!simulator) {
        DeliverError(command, VRX_REFUSED, "ERROR: Device not ready.");
        return;
    }
    simulator->ProcessDeviceSpecificCommand(command);
}

} // namespace HwLink
