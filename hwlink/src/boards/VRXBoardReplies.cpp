/*
 * Turns what arrives for a board into completed calls, updated board state and channel
 * notifications. DoProcessInMessage takes a queued reply, applies its status byte, picks a handler
 * by message type and, for generic replies, by the command of the request, and disposes of the
 * message last. Connect and system configuration records are checked for length, copied into the
 * board under _recordLock and then reported to the caller. ProcessFastUpdateMessage wraps a pushed
 * record as such a reply, queues it for the board thread and waits briefly for the result. The
 * write unlock follows the link: a status without the connected bit drops it.
 */
#include "boards/VRXBoard.h"

#include "boards/VRXMessageCompletion.h"
#include "core/VRXApplication.h"
#include "hardware/VRXLoopInMessage9Bit.h"
#include "hardware/VRXLoopOutMessage9Bit.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>

namespace HwLink {

// Longest time in milliseconds that ProcessFastUpdateMessage holds its calling thread for one
// record; atomic, so it can be changed while boards are running.
std::atomic<unsigned> VRXBoard::fastUpdateHandOverMs{5};

// --- fast-update lists ------------------------------------------------------

void VRXBoard::AddFastUpdateValueAvailableCallback(FastUpdateValueAvailableFunction function,
                                                   VRXChannel* channel, bool input)
{
    std::lock_guard<std::mutex> guard(_callbackLock);
    (input ? _inputCallbacks : _outputCallbacks).emplace_back(function, channel);
}

// Drops every entry of the channel from both lists, whatever its function, so one call is enough
// before a channel goes away.
void VRXBoard::RemoveFastUpdateValueAvailableCallbacks(VRXChannel* channel)
{
    std::lock_guard<std::mutex> guard(_callbackLock);
    for (auto* list : {&_inputCallbacks, &_outputCallbacks}) {
        list->erase(std::remove_if(list->begin(), list->end(),
                                   [channel](const std::pair<FastUpdateValueAvailableFunction,
                                                             VRXChannel*>& entry) {
                                       return entry.second == channel;
                                   }),
                    list->end());
    }
}

// Both callers hold _callbackLock, which is not recursive: a handler run from here must not add or
// remove callbacks of the same board.
void VRXBoard::Notify(const std::vector<std::pair<FastUpdateValueAvailableFunction, VRXChannel*>>& list)
{
    for (const auto& entry : list) {
        if (entry.first)
            entry.first(entry.second);
    }
}

void VRXBoard::NotifyInputChannels()
{
    // Called under the lock: a channel that is being freed waits in
    // RemoveFastUpdateValueAvailableCallbacks until its handler returned.
    std::lock_guard<std::mutex> guard(_callbackLock);
    Notify(_inputCallbacks);
}

void VRXBoard::NotifyOutputChannels()
{
    std::lock_guard<std::mutex> guard(_callbackLock);
    Notify(_outputCallbacks);
}

// --- replies ----------------------------------------------------------------

void VRXBoard::CompleteReply(VRXLoopInMessage* message, VRX_DataTypes type, void* data,
                             unsigned length)
{
    if (message)
        message->ProcessCallback(VRX_Return(message->GetErrorCode(), type, data, this), length);
}

void VRXBoard::ApplyReplyStatus(uint8_t status)
{
    // The status byte is the authority on the link: a byte of zero means disconnected and not
    // busy, and it costs the board its write unlock.
    const bool connected = status & VRXLoopInMessage9Bit::STATUS_CONNECTED;
    setConnected(connected);
    setBusy(status & VRXLoopInMessage9Bit::STATUS_PENDING);
    // A board that lost its link forgets that it was unlocked.
    if (!connected)
        ClearWriteUnlock();
}

void VRXBoard::DoProcessInMessage(VRXLoopInMessage* message)
{
    if (!message)
        return;
    // The observer runs first and sees failed replies too, before any board state has changed.
    if (_messageCallback)
        _messageCallback(message);

    const VRX_Error code = message->GetErrorCode();
    // A message marked as always processed gets here even with an error code, so a handler that
    // acts on success has to test the code itself, as the SYSTEM_PASSWORD case does.
    if (code == VRX_SUCCESS || message->GetAlwaysProcess()) {
        const uint8_t status = message->GetStatus();
        ApplyReplyStatus(status);
        switch (message->GetMessageType()) {
        case VRX_GENERIC_BOARD_MESSAGE:
            DispatchGenericReply(message);
            break;
        case VRX_BOARD_SPECIFIC_MESSAGE:
            ProcessDeviceMessage(message);
            break;
        case VRX_SINGLE_IO_MESSAGE:
            ProcessSingleIO(message);
            break;
        default:
            break;
        }
        // The status was copied before the dispatch and is tested after it, so the reply at hand
        // is handled before a fresh read of the outputs is asked for. Without an automatic output
        // callback no read is sent.
        if (status & VRXLoopInMessage9Bit::STATUS_OUTPUT_CHANGED) {
            if (VRXCompletionFunction callback = _autoOutput.load())
                GetOutput(VRX_PRIORITY_HIGH, callback);
        }
    } else {
        // No answer: the board may have lost its link, and with it the unlock.
        if (code == VRX_TIMEOUT)
            ClearWriteUnlock();
        CompleteWithReplyError(message, this);
    }
    // Success and failure both end here, so no handler above may dispose of the message itself.
    DisposeOfReply(message, this);
}

void VRXBoard::DispatchGenericReply(VRXLoopInMessage* message)
{
    // The command is known only from the request, so a generic message that answers none is
    // dropped here.
    VRXLoopOutMessage* out = message->GetOutMessage();
    if (!out)
        return;
    switch (out->GetCommand()) {
    case GET_DATABASE_STATISTICS:
        ProcessDatabaseStatisticsReply(message);
        break;
    case GET_DATABASE:
        // The entries come as database packets of the controller.
        break;
    case ABORT:
        // The transfer is reset before the caller is completed, so a caller woken by the abort
        // finds the user queue already empty.
        ResetBufferedTransfer();
        CompleteReply(message);
        break;
    case INITIATE:
        // The unlock goes first: when the caller's completion runs, the board already counts as
        // locked.
        ClearWriteUnlock();
        ProcessInitiate(message);
        break;
    case FAST_IO:
        ProcessFastIO(message);
        break;
    case FPGA_ERASE:
    case UL_FPGA_DATA:
    case DL_FPGA_DATA:
    case DL_START:
    case DL_DATA:
    case DL_END:
    case RESET_NO_BOOT:
        UploadManager(message);
        break;
    case SEND_IO:
        ProcessSingleIO(message);
        break;
    case CONNECT:
        ClearWriteUnlock();
        ProcessConnectReply(message);
        break;
    case GET_CALIBRATION:
        ProcessBoardCalibration(message);
        break;
    case GET_CONFIGURATION_SYSTEM:
        ProcessSystemConfigurationReply(message);
        break;
    case GET_CONFIGURATION:
        ProcessBoardConfiguration(message);
        break;
    case GET_OUTPUT: {
        const VRX_Return result = ProcessBoardOutput(message);
        // The callback is loaded once into a local, so the pointer tested is the pointer called
        // even if another thread clears _autoOutput in between.
        if (VRXCompletionFunction callback = _autoOutput.load())
            callback(result);
        break;
    }
    case GET_VALUE:
        ProcessBoardValue(message);
        break;
    // The flag is set before the completion, so a caller waiting for the password reply can write
    // as soon as it returns. An error code leaves the flag as it was.
    case SYSTEM_PASSWORD:
        if (message->GetErrorCode() == VRX_SUCCESS)
            _writeUnlocked.store(true);
        CompleteReply(message);
        break;
    default:
        CompleteReply(message);
        break;
    }
}

void VRXBoard::ProcessConnectReply(VRXLoopInMessage* message)
{
    const VRXLoopMessage::Message data = message->GetData();
    // Only an exact length is accepted, since the copy below takes the full record size whatever
    // the message holds.
    if (data.length != sizeof(VRX_BoardConnect)) {
        ProcessCorruptMessage(message);
        return;
    }
    VRX_BoardConnect* record = nullptr;
    {
        std::lock_guard<std::mutex> guard(_recordLock);
        // Allocated once and then reused: the pointer given to callers stays the same, and the
        // next connect reply overwrites the bytes behind it.
        if (!_connect)
            _connect.reset(new VRX_BoardConnect);
        std::memcpy(_connect->bytes, data.data, sizeof _connect->bytes);
        record = _connect.get();
    }
    // Completed after the lock is released, so a callback may take _recordLock itself.
    CompleteReply(message, BOARD_CONNECT_DATA, record, sizeof(VRX_BoardConnect));
    // The version check works on a private copy, which a later reply cannot change under it.
    VRX_BoardConnect reported;
    if (GetConnectRecord(&reported))
        CheckFlashedVersion(reported);
    SendPresetParameters();
}

void VRXBoard::ProcessSystemConfigurationReply(VRXLoopInMessage* message)
{
    const VRXLoopMessage::Message data = message->GetData();
    if (data.length != sizeof(VRX_BoardSystemConfiguration)) {
        ProcessCorruptMessage(message);
        return;
    }
    {
        std::lock_guard<std::mutex> guard(_recordLock);
        std::memcpy(&_systemConfiguration, data.data, sizeof _systemConfiguration);
    }
    CompleteReply(message, BOARD_SYSTEM_CONFIGURATION_DATA, &_systemConfiguration,
                  sizeof(VRX_BoardSystemConfiguration));
}

void VRXBoard::ProcessInitiate(VRXLoopInMessage* message)
{
    // Initiate starts the board's sampling afresh, so an unfinished transfer, the time base and
    // the sample counters are cleared before the caller hears of success; otherwise new samples
    // would continue the old count.
    ResetBufferedTransfer();
    _timeBase.ResetTimer();
    _sampleCounter = 0;
    _counterExtension = 0;
    _previousCounter12 = 0;
    CompleteReply(message);
}

void VRXBoard::ProcessSingleIO(VRXLoopInMessage* message)
{
    // Unsolicited data has no caller; the models decode it.
    if (message && message->GetOutMessage())
        CompleteReply(message);
}

void VRXBoard::ProcessFastIO(VRXLoopInMessage* message)
{
    ProcessSingleIO(message);
}

VRX_Return VRXBoard::ProcessFastUpdateMessage(const void* data, unsigned length, bool input)
{
    VRX_Return result(VRX_PENDING, VRX_NO_DATA_TYPE, nullptr, this);
    // Buffered operation collects its samples from the store instead.
    if (input && _bufferedMode.load() && _collectionArmed.load()) {
        // Success without data tells the caller that the record was taken, though nothing was
        // decoded here.
        result.error = VRX_SUCCESS;
        return result;
    }
    const uint8_t loop = uint8_t(deviceID().loop);
    // The request is made up so that the reply has a command to be dispatched by: SEND_IO leads to
    // ProcessSingleIO, GET_OUTPUT to ProcessBoardOutput.
    auto* out = new VRXLoopOutMessage9Bit(this, loop, _address, input ? SEND_IO : GET_OUTPUT,
                                          input ? "SENDIO" : "GETOUTPUT", emptyArg,
                                          sizeof emptyArg, VRX_GENERIC_BOARD_MESSAGE,
                                          VRX_PRIORITY_NORMAL);
    // The record arrives as the reply, on the board thread: wait on the
    // completion itself, never by polling.
    auto wait = std::make_shared<VRXLoopOutMessage::SyncWait>();
    out->SetUserReturn(&result);
    out->SetSyncWait(wait);
    // The reply carries the board's present status, because DoProcessInMessage applies the status
    // of what it processes; a zero here would mark the board as disconnected.
    auto* reply = new VRXLoopInMessage9Bit(uint8_t(status() & 0xFF), data, length, out);
    const bool queued = ProcessInMessage(reply);
    // The controller's thread serves every board of the controller: a board
    // thread that is busy (a long decode, a held lock) gets the record
    // later, without the others waiting for it.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(fastUpdateHandOverMs.load());
    std::unique_lock<std::mutex> lock(wait->lock);
    // The wait runs in slices of at most 50 ms so that a shutdown is noticed: with the default of
    // 5 ms there is one slice, with 200 ms about four. A reply that could not be queued is not
    // waited for.
    while (queued && !wait->done && _messagingActive.load()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            break;
        wait->completed.wait_for(lock, std::min<std::chrono::steady_clock::duration>(
                                           deadline - now, std::chrono::milliseconds(50)));
    }
    // Tested under the wait's lock, so a completion that arrives just at the deadline still
    // counts, and one that comes later finds the abandoned mark.
    if (!wait->done) {
        // Decoded later, if ever: it must not write into this frame then.
        wait->abandoned = true;
        return VRX_Return(VRX_PENDING, VRX_NO_DATA_TYPE, nullptr, this);
    }
    return result;
}

bool VRXBoard::ProcessRPCUpdateMessage(DeviceMessage* block)
{
    if (!block)
        return false;
    // The status is applied before the subscriber check, so the connection state stays current
    // even when nobody listens.
    ProcessStatus(block->status);
    if (!isConnected())
        ClearWriteUnlock();
    SubscriberDelivery subscriber(this);
    if (!subscriber)
        return true;
    subscriber->ProcessStatus(block->status);
    for (uint32_t i = 0; block->updates && i < block->count; ++i) {
        DeviceData* entry = &block->updates[i];
        // The update points into the block itself, so a subscriber that needs an entry after this
        // call has to copy it.
        VRX_Return update(VRX_SUCCESS, entry->type, entry, this);
        subscriber->ProcessUpdates(&update);
    }
    return true;
}

} // namespace HwLink
