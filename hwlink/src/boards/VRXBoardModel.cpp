/*
 * Turns the replies of a board into kept records and serves those records to readers and to update
 * posting. A reply enters through one of the process hooks, is matched to a record by role or by
 * the command it answers, and is checked for exact length, copied in under the record's lock and
 * completed. Data samples may also go into a ring, which the output record's buffered-sample count
 * creates or removes. Posting asks whether a type changed, fetches it, and can hand it back.
 * Records and command replies must be registered before replies arrive, because those lists have
 * no lock.
 */
#include "boards/VRXBoardModel.h"

#include "boards/VRXByteOrder.h"
#include "boards/VRXMessageCompletion.h"

#include "hardware/VRXLoopInMessage.h"
#include "hardware/VRXLoopOutMessage.h"
#include "hardware/VRXLoopOutMessage9Bit.h"

#include <algorithm>

namespace HwLink {

// --- records ------------------------------------------------------------------

VRXBoardRecord::VRXBoardRecord(VRXBoardModel* board, VRX_DataTypes type, Role role, void* bytes,
                               uint32_t size)
    : _type(type), _role(role), _bytes(static_cast<uint8_t*>(bytes)), _size(size)
{
    // The initialiser list has already set role and size, which Register reads. The image may not
    // be constructed yet, as a kept record passes the address of its own later member, so
    // registration must not touch the bytes. A null board leaves the record usable but
    // unregistered.
    if (board)
        board->Register(this);
}

void VRXBoardRecord::CopyTo(void* out) const
{
    std::lock_guard<std::recursive_mutex> guard(_lock);
    std::memcpy(out, _bytes, _size);
}

void VRXBoardRecord::CopyFrom(const void* in)
{
    std::lock_guard<std::recursive_mutex> guard(_lock);
    std::memcpy(_bytes, in, _size);
}

void VRXBoardRecord::Clear()
{
    std::lock_guard<std::recursive_mutex> guard(_lock);
    std::memset(_bytes, 0, _size);
}

// --- the model base -----------------------------------------------------------

VRXBoardModel::VRXBoardModel(const char* name, VRXDeviceTypes type, uint8_t address,
                             VRXHardware* parent)
    : VRXBoard(name, type, address, parent)
{
}

VRXBoardModel::~VRXBoardModel()
{
    // The board thread calls into the records: it stops before they go.
    Shutdown();
}

// Keeps a plain pointer and takes no ownership. A DATA record also sets the entry size of the
// database, so its size has to be final here.
void VRXBoardModel::Register(VRXBoardRecord* record)
{
    _records.push_back(record);
    if (record->role() == VRXBoardRecord::DATA)
        Database().SetEntrySize(record->size());
}

VRXBoardRecord* VRXBoardModel::Record(VRX_DataTypes type) const
{
    // The first registered match wins, so with two records of one type the one declared later is
    // never found here. RecordOf follows the same rule for roles.
    for (VRXBoardRecord* record : _records)
        if (record->type() == type)
            return record;
    return nullptr;
}

VRXBoardRecord* VRXBoardModel::RecordOf(VRXBoardRecord::Role role) const
{
    for (VRXBoardRecord* record : _records)
        if (record->role() == role)
            return record;
    return nullptr;
}

uint32_t VRXBoardModel::BoardRecordSize(VRX_DataTypes type) const
{
    const VRXBoardRecord* record = Record(type);
    return record ? record->size() : 0;
}

unsigned VRXBoardModel::status() const
{
    unsigned value = VRXBoard::status();
    const VRXBoardRecord* data = RecordOf(VRXBoardRecord::DATA);
    // The sign test comes before the cast, because -1 (no status byte) would turn into a huge
    // unsigned offset. With the byte at bits 16 to 23, a status of 0x05 adds 0x00050000 to the
    // base value.
    if (data && _statusOffset >= 0 && uint32_t(_statusOffset) < data->size()) {
        std::lock_guard<std::recursive_mutex> guard(data->lock());
        value |= unsigned(data->bytes()[_statusOffset]) << STATUS_DEVICE_DIGITAL_OFFSET;
    }
    return value;
}

// --- commands -----------------------------------------------------------------

VRXLoopOutMessage* VRXBoardModel::ModelMessage(uint8_t command, const char* label,
                                               const VRXModelPayload& payload,
                                               VRXMessagePriority priority, bool alwaysProcess)
{
    VRXLoopOutMessage* message = GetLoopOutMessage(this, address(), command, label, payload.data(),
                                                   payload.size(), VRX_BOARD_SPECIFIC_MESSAGE,
                                                   priority);
    // The flag has to be on the message before it is queued, which is why the senders build the
    // message here first and process it afterwards.
    if (message && alwaysProcess)
        message->SetAlwaysProcess(true);
    return message;
}

bool VRXBoardModel::SendModelCommand(uint8_t command, const char* label,
                                     const VRXModelPayload& payload, VRXMessagePriority priority,
                                     VRXCompletionFunction callback, bool alwaysProcess)
{
    // SendCommand takes no alwaysProcess argument, so only the flagged case builds its message by
    // hand and attaches the callback itself.
    if (!alwaysProcess)
        return SendCommand(command, label, payload.data(), payload.size(),
                           VRX_BOARD_SPECIFIC_MESSAGE, priority, callback);
    VRXLoopOutMessage* message = ModelMessage(command, label, payload, priority, true);
    if (!message)
        return false;
    message->SetCallback(callback);
    return ProcessOutMessage(message);
}

bool VRXBoardModel::SendModelCommand(uint8_t command, const char* label,
                                     const VRXModelPayload& payload, VRX_Return* result,
                                     bool alwaysProcess)
{
    // The flagged path needs a result to fill. Without one the command goes out the ordinary way
    // and alwaysProcess has no effect.
    if (!alwaysProcess || !result)
        return SendCommand(command, label, payload.data(), payload.size(),
                           VRX_BOARD_SPECIFIC_MESSAGE, result);
    VRXLoopOutMessage* message = ModelMessage(command, label, payload, VRX_PRIORITY_HIGH, true);
    // No message could be built, so the outcome is left to SendCommand, which gets the same result
    // object.
    if (!message)
        return SendCommand(command, label, payload.data(), payload.size(),
                           VRX_BOARD_SPECIFIC_MESSAGE, result);
    message->SetUserReturn(result);
    return ProcessSynchronousMessage(message);
}

bool VRXBoardModel::SendModelCommandToObject(uint8_t command, const char* label,
                                             const VRXModelPayload& payload,
                                             VRXMessagePriority priority, VRXCallback* object,
                                             bool alwaysProcess)
{
    VRXLoopOutMessage* message = ModelMessage(command, label, payload, priority, alwaysProcess);
    // The object is promised a completion, so a message that could not be built is replaced by a
    // refused one instead of just returning false.
    if (!message)
        return RefuseModelCommandToObject(command, label, VRX_CLIENT_NOT_INITIALISED,
                                          "The board is on no loop.", object);
    message->SetCallbackObject(object);
    return ProcessOutMessage(message);
}

namespace {

// A message of the board that is never sent, only completed.
VRXLoopOutMessage* RefusedMessage(VRXBoard* board, uint8_t command, const char* label)
{
    // Static storage keeps these two bytes valid after the function returns, for as long as the
    // message may refer to them.
    static const uint8_t none[2] = {0, 0};
    return new VRXLoopOutMessage9Bit(board, 0, board->address(), command, label, none, sizeof none,
                                     VRX_BOARD_SPECIFIC_MESSAGE, VRX_PRIORITY_HIGH);
}

} // namespace

bool VRXBoardModel::RefuseModelCommand(uint8_t command, const char* label, VRX_Error code,
                                       const char* text, VRXCompletionFunction callback)
{
    VRXLoopOutMessage* message = RefusedMessage(this, command, label);
    // The completion is attached before the refusal, since RefuseOutMessage is what delivers the
    // code and text. The message is not touched after that call. The two other forms differ only
    // in the kind of completion they attach.
    message->SetCallback(callback);
    RefuseOutMessage(message, code, text);
    return false;
}

bool VRXBoardModel::RefuseModelCommand(uint8_t command, const char* label, VRX_Error code,
                                       const char* text, VRX_Return* result)
{
    VRXLoopOutMessage* message = RefusedMessage(this, command, label);
    message->SetUserReturn(result);
    RefuseOutMessage(message, code, text);
    return false;
}

bool VRXBoardModel::RefuseModelCommandToObject(uint8_t command, const char* label,
                                               VRX_Error code, const char* text,
                                               VRXCallback* object)
{
    VRXLoopOutMessage* message = RefusedMessage(this, command, label);
    message->SetCallbackObject(object);
    RefuseOutMessage(message, code, text);
    return false;
}

void VRXBoardModel::ReplyFillsRecord(uint8_t command, VRXBoardRecord* record)
{
    // An offset of -1 marks a reply that mirrors nothing. If the record is null as well, the
    // command is completed as one without data.
    _replies.push_back(CommandReply{command, record, -1});
}

void VRXBoardModel::ReplyMirrorsIntoOutput(uint8_t command, unsigned outputOffset)
{
    _replies.push_back(CommandReply{command, nullptr, int(outputOffset)});
}

// The first entry for a command wins, so registering a command twice leaves the second entry
// without effect. The pointer goes into the vector and holds only until another reply is
// registered.
const VRXBoardModel::CommandReply* VRXBoardModel::ReplyOf(uint8_t command) const
{
    for (const CommandReply& reply : _replies)
        if (reply.command == command)
            return &reply;
    return nullptr;
}

// --- replies ------------------------------------------------------------------

VRX_Return VRXBoardModel::FillRecord(VRXLoopInMessage* message, VRXBoardRecord* record)
{
    // The board keeps no record for this reply, so it is completed with its own code and no data.
    if (!record) {
        CompleteReply(message);
        return VRX_Return(message->GetErrorCode(), VRX_NO_DATA_TYPE, nullptr, this);
    }
    const VRXLoopMessage::Message data = message->GetData();
    // The length must match exactly, because the copy below always takes the record's full size. A
    // shorter payload would be read past its end.
    if (data.length != record->size() || !data.data) {
        ProcessCorruptMessage(message);
        return VRX_Return(VRX_CORRUPT_MESSAGE, VRX_NO_DATA_TYPE, nullptr, this);
    }
    const bool output = record->role() == VRXBoardRecord::OUTPUT;
    bool ringFailed = false;
    // This runs before the copy, so the output record still holds the previous count, which an
    // override of UpdateSampleRing can compare with the new one. The 4 is the width of the count:
    // in a 12-byte record offset 8 passes and offset 9 does not.
    if (output && _bufferedCountOffset >= 0 && uint32_t(_bufferedCountOffset) + 4 <= record->size())
        ringFailed = !UpdateSampleRing(GetLE32(data.data + _bufferedCountOffset));
    VRX_Return result;
    {
        // The lock is held across the completion because the callback is given a pointer into the
        // image. It is recursive, so a callback on this thread can still copy the record.
        std::lock_guard<std::recursive_mutex> guard(record->lock());
        std::memcpy(record->bytes(), data.data, record->size());
        if (ringFailed) {
            // A failed ring does not undo the copy: the new output stays stored and is flagged
            // below, while the caller hears of the missing memory instead of receiving the record.
            result = VRX_Return(VRX_OUT_OF_MEMORY, VRX_NO_DATA_TYPE, nullptr, this,
                                _ringFailureText);
            message->ProcessCallback(result, 0);
        } else {
            result = VRX_Return(message->GetErrorCode(), record->type(), record->bytes(), this);
            CompleteReply(message, record->type(), record->bytes(), record->size());
        }
    }
    if (record->role() != VRXBoardRecord::DELIVERED)
        record->SetFresh(true);
    // Called after the record's lock is released, so channel handlers do not run while holding it.
    if (output)
        NotifyOutputChannels();
    return result;
}

void VRXBoardModel::ProcessDeviceMessage(VRXLoopInMessage* message)
{
    VRXLoopOutMessage* out = message->GetOutMessage();
    // A message that answers no command has no out message and so matches no entry. It falls
    // through to the completion at the end.
    const CommandReply* reply = out ? ReplyOf(out->GetCommand()) : nullptr;
    if (reply && reply->record) {
        FillRecord(message, reply->record);
        return;
    }
    if (reply && reply->outputOffset >= 0) {
        // The mirrored value comes from the command that was sent, not from its reply. If the
        // command carried 3 as its first byte and the offset is 5, byte 5 of the output record
        // becomes 3.
        VRXBoardRecord* output = RecordOf(VRXBoardRecord::OUTPUT);
        const VRXLoopMessage::Message sent = out->GetData();
        if (output && sent.data && sent.length > 0 && uint32_t(reply->outputOffset) < output->size()) {
            {
                std::lock_guard<std::recursive_mutex> guard(output->lock());
                output->bytes()[reply->outputOffset] = sent.data[0];
            }
            output->SetFresh(true);
        }
    }
    ProcessVoidReturnMessage(message);
}

void VRXBoardModel::ProcessBoardValue(VRXLoopInMessage* message)
{
    FillRecord(message, RecordOf(VRXBoardRecord::VALUE));
}

VRX_Return VRXBoardModel::ProcessBoardOutput(VRXLoopInMessage* message)
{
    return FillRecord(message, RecordOf(VRXBoardRecord::OUTPUT));
}

void VRXBoardModel::ProcessBoardCalibration(VRXLoopInMessage* message)
{
    FillRecord(message, RecordOf(VRXBoardRecord::CALIBRATION));
}

void VRXBoardModel::ProcessBoardConfiguration(VRXLoopInMessage* message)
{
    FillRecord(message, RecordOf(VRXBoardRecord::CONFIGURATION));
}

void VRXBoardModel::ProcessSingleIO(VRXLoopInMessage* message)
{
    // Samples a board sends unasked are kept like answers (nobody to complete).
    VRXBoardRecord* data = RecordOf(VRXBoardRecord::DATA);
    if (!data) {
        VRXBoard::ProcessSingleIO(message);
        return;
    }
    // An error reply is completed without data, and the latest sample stays as it was.
    if (message->GetErrorCode() != VRX_SUCCESS) {
        CompleteReply(message);
        return;
    }
    const VRXLoopMessage::Message payload = message->GetData();
    if (payload.length != data->size() || !payload.data) {
        ProcessCorruptMessage(message);
        return;
    }
    StoreSample(message, payload.data);
}

// An override of ProcessSingleIO can decode a reply itself and pass the result in here. The sample
// must be as long as the DATA record, since no length comes with it.
void VRXBoardModel::StoreSample(VRXLoopInMessage* message, const void* sample)
{
    VRXBoardRecord* data = RecordOf(VRXBoardRecord::DATA);
    if (!data) {
        CompleteReply(message);
        return;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(sample);
    {
        std::lock_guard<std::recursive_mutex> guard(data->lock());
        // Taking a shared reference keeps the ring alive while the sample is pushed, even if
        // another thread removes it meanwhile, and _ringLock need not be held during the push. The
        // order here is record lock first, then _ringLock.
        std::shared_ptr<SampleRing> ring;
        {
            std::lock_guard<std::mutex> ringGuard(_ringLock);
            ring = _ring;
        }
        // The decision compares the new sample with the latest one, so it has to come before the
        // copy and before _holdsSample is set.
        if (ring && EntersRing(data->bytes(), bytes))
            ring->Push(bytes);
        // The caller may have built the sample in the record itself, and memcpy must not be given
        // overlapping buffers.
        if (bytes != data->bytes())
            std::memcpy(data->bytes(), bytes, data->size());
        _holdsSample.store(true);
        // The completion carries the whole record and its length.
        if (message->GetData().data != data->bytes())
            message->SetData(data->bytes(), data->size());
        CompleteReply(message, data->type(), data->bytes(), data->size());
    }
    data->SetFresh(true);
    NotifyInputChannels();
}

bool VRXBoardModel::IsNewSample(const uint8_t* latest, const uint8_t* sample) const
{
    const VRXBoardRecord* data = RecordOf(VRXBoardRecord::DATA);
    if (_counterOffset < 0 || !data || uint32_t(_counterOffset) + 4 > data->size())
        return true;
    // With a latest counter of 40, a sample counted 41 is new, while a repeated 40 is not and only
    // refreshes the latest record.
    return GetLE32(sample + _counterOffset) > GetLE32(latest + _counterOffset);
}

bool VRXBoardModel::EntersRing(const uint8_t* latest, const uint8_t* sample) const
{
    // After INITIATE the latest record is all zeros, so a first sample with counter 0 would fail
    // the comparison. The _holdsSample test lets it in.
    return !_holdsSample.load() || IsNewSample(latest, sample);
}

bool VRXBoardModel::HoldsSample(const uint8_t*) const
{
    return _holdsSample.load();
}

// Forgets everything sampled before the initiate, so that old counters cannot hold back new
// samples. The ring is emptied but kept, and the other records keep their contents.
void VRXBoardModel::ProcessInitiate(VRXLoopInMessage* message)
{
    if (VRXBoardRecord* data = RecordOf(VRXBoardRecord::DATA)) {
        data->Clear();
        data->SetFresh(false);
    }
    _holdsSample.store(false);
    {
        std::lock_guard<std::mutex> guard(_ringLock);
        if (_ring)
            _ring->Reset();
    }
    VRXBoard::ProcessInitiate(message);
}

// --- the sample ring ------------------------------------------------------------

bool VRXBoardModel::UpdateSampleRing(uint32_t bufferedCount)
{
    if (bufferedCount == 0 || bufferedCount == 1 || bufferedCount == 0xFFFFFFFFu) {
        RemoveSampleRing();
        return true;
    }
    // A ring that already exists is kept with its samples, so changing the count from 10 to 20
    // neither resizes nor empties it. ResizeSampleRing is the variant that does.
    return CreateSampleRing();
}

bool VRXBoardModel::CreateSampleRing(unsigned capacity)
{
    const VRXBoardRecord* data = RecordOf(VRXBoardRecord::DATA);
    {
        std::lock_guard<std::mutex> guard(_ringLock);
        if (_ring)
            return true;
    }
    // Allocation happens outside the lock so that posting is not held up by it. Without a DATA
    // record there is no entry size, and the result is false just as when allocation fails.
    std::shared_ptr<SampleRing> ring(data ? SampleRing::Create(data->size(), capacity) : nullptr);
    if (!ring)
        return false;
    std::lock_guard<std::mutex> guard(_ringLock);
    // Another thread may have installed a ring since the first check. That one stays, and the ring
    // built here is dropped on return.
    if (!_ring)
        _ring = std::move(ring);
    return true;
}

void VRXBoardModel::RemoveSampleRing()
{
    std::lock_guard<std::mutex> guard(_ringLock);
    // Samples the posting path was handed out of it stay readable until
    // the next ring goes.
    if (_ring)
        _retiredRing = std::move(_ring);
}

bool VRXBoardModel::HasSampleRing() const
{
    std::lock_guard<std::mutex> guard(_ringLock);
    return bool(_ring);
}

unsigned VRXBoardModel::SampleRingCapacity() const
{
    std::lock_guard<std::mutex> guard(_ringLock);
    return _ring ? _ring->Capacity() : 0;
}

bool VRXBoardModel::ResizeSampleRing(uint32_t previousCount, uint32_t count, unsigned capacity)
{
    // Replacing the ring would lose its samples, so an unchanged count returns early. It also does
    // not create a ring if none exists.
    if (count == previousCount)
        return true;
    RemoveSampleRing();
    if (count <= 1 || count == 0xFFFFFFFFu)
        return true;
    // A count of 20 with a capacity of 100 gives 20 entries, and a count of 500 gives 100.
    return CreateSampleRing(std::min<uint32_t>(count, capacity));
}

bool VRXBoardModel::BelowBufferedCount(const uint8_t* latest, const uint8_t* sample) const
{
    const VRXBoardRecord* output = RecordOf(VRXBoardRecord::OUTPUT);
    const VRXBoardRecord* data = RecordOf(VRXBoardRecord::DATA);
    if (!output || !data || _bufferedCountOffset < 0 || _counterOffset < 0
        || uint32_t(_bufferedCountOffset) + 4 > output->size()
        || uint32_t(_counterOffset) + 4 > data->size())
        return false;
    const uint32_t buffered = GetLE32(output->bytes() + _bufferedCountOffset);
    const uint32_t counter = GetLE32(sample + _counterOffset);
    const uint32_t previous = GetLE32(latest + _counterOffset);
    // With 100 buffered samples, counter 5 after 4 enters, a repeated 5 does not, and counter 100
    // is already out of range. A previous 0 lets in any counter below the count, including another
    // 0.
    return counter < buffered && (previous == 0 || previous < counter);
}

bool VRXBoardModel::CopyRecord(VRX_DataTypes type, void* out, uint32_t size) const
{
    const VRXBoardRecord* record = Record(type);
    // A size that differs is refused rather than cut short, so a caller with another idea of the
    // layout gets nothing instead of a partial record.
    if (!record || !out || record->size() != size)
        return false;
    record->CopyTo(out);
    return true;
}

unsigned VRXBoardModel::PendingSamples() const
{
    std::lock_guard<std::mutex> guard(_ringLock);
    return _ring ? _ring->Pending() : 0;
}

void VRXBoardModel::SetDataAvailableFlag(bool available)
{
    if (available)
        _boardFlags.fetch_or(BOARD_FLAG_DATA_AVAILABLE);
    else
        _boardFlags.fetch_and(uint8_t(~BOARD_FLAG_DATA_AVAILABLE));
}

// --- update posting -------------------------------------------------------------

VRX_Error VRXBoardModel::dataByType(DeviceData* entry, unsigned* size)
{
    // With posting switched off, or for a type the board has no record of, the question goes to
    // the base class. returnDataByType and dataTypeChanged choose in the same way.
    VRXBoardRecord* record = entry && _recordsPosted ? Record(entry->type) : nullptr;
    if (!record)
        return VRXBoard::dataByType(entry, size);
    if (record->role() == VRXBoardRecord::DELIVERED)
        return VRX_NOT_SUPPORTED;
    if (record->role() == VRXBoardRecord::DATA) {
        std::shared_ptr<SampleRing> ring;
        {
            std::lock_guard<std::mutex> guard(_ringLock);
            ring = _ring;
        }
        if (ring) {
            unsigned remaining = 0;
            // While a ring exists it is the only source of samples for posting. An empty ring
            // gives VRX_NO_DATA even if the latest record holds a sample.
            const uint8_t* sample = ring->TakeForPost(&remaining);
            if (!sample)
                return VRX_NO_DATA;
            entry->opaque.length = record->size();
            entry->opaque.bytes = reinterpret_cast<char*>(const_cast<uint8_t*>(sample));
            if (size)
                *size = record->size();
            // VRX_MORE_DATA tells the caller to ask again: with three samples waiting, the first
            // two calls return it and the third returns VRX_SUCCESS.
            return remaining ? VRX_MORE_DATA : VRX_SUCCESS;
        }
        std::lock_guard<std::recursive_mutex> guard(record->lock());
        // Before the first sample after INITIATE the record holds only zeros, which must not be
        // posted as a measurement.
        if (!HoldsSample(record->bytes()))
            return VRX_NO_DATA;
    }
    entry->opaque.length = record->size();
    entry->opaque.bytes = reinterpret_cast<char*>(record->bytes());
    if (size)
        *size = record->size();
    return VRX_SUCCESS;
}

VRX_Error VRXBoardModel::returnDataByType(DeviceData* entry)
{
    VRXBoardRecord* record = entry && _recordsPosted ? Record(entry->type) : nullptr;
    if (!record)
        return VRXBoard::returnDataByType(entry);
    if (record->role() == VRXBoardRecord::DELIVERED)
        return VRX_NOT_SUPPORTED;
    if (record->role() == VRXBoardRecord::DATA) {
        std::lock_guard<std::mutex> guard(_ringLock);
        if (_ring) {
            // The sample came out of the ring, so it goes back there, and the new-data flag is not
            // involved.
            _ring->GiveBack();
            return VRX_SUCCESS;
        }
    }
    // Fetching consumed the new-data flag, so it is raised again and the next dataTypeChanged
    // reports the record once more.
    record->SetFresh(true);
    return VRX_SUCCESS;
}

bool VRXBoardModel::dataTypeChanged(VRX_DataTypes type)
{
    VRXBoardRecord* record = _recordsPosted ? Record(type) : nullptr;
    if (!record)
        return VRXBoard::dataTypeChanged(type);
    if (record->role() == VRXBoardRecord::DELIVERED)
        return false;
    // With a ring the flag says nothing about how many samples wait, so the answer is yes and
    // dataByType finds out whether there are any. The flag is left untouched.
    if (record->role() == VRXBoardRecord::DATA && HasSampleRing())
        return true;
    // Asking clears the flag, so a second call returns false until the record is refilled or
    // handed back.
    return record->TakeFresh();
}

// --- periodic read-back ---------------------------------------------------------

void VRXBoardModel::SetReadBackPeriod(unsigned milliseconds)
{
    {
        std::lock_guard<std::mutex> guard(_readBackLock);
        _readBackPeriod = milliseconds;
        if (milliseconds) {
            _readBackTimer.ResetTimerExpiration(milliseconds);
            _readBackTimer.ResetTimer();
        }
    }
    // Woken after the lock is released, since the board thread takes _readBackLock in the
    // functions below. Without the wake-up it could sleep out a wait computed from the old period.
    WakeBoardThread();
}

bool VRXBoardModel::hasDeviceActions()
{
    std::lock_guard<std::mutex> guard(_readBackLock);
    return _readBackPeriod != 0;
}

void VRXBoardModel::ProcessDeviceActions()
{
    {
        std::lock_guard<std::mutex> guard(_readBackLock);
        if (_readBackPeriod == 0 || !_readBackTimer.CheckTimerExpired())
            return;
        _readBackTimer.ResetTimer();
    }
    // Sent outside the lock because _readBackLock is not recursive: an override that changes the
    // period from here would otherwise block itself. However late the call comes, it sends one
    // read-back.
    SendReadBack();
}

unsigned VRXBoardModel::DeviceActionsWaitMs()
{
    std::lock_guard<std::mutex> guard(_readBackLock);
    if (_readBackPeriod == 0)
        return VRXBoard::DeviceActionsWaitMs();
    const uint32_t elapsed = _readBackTimer.GetElapsedTimeMs();
    // With a period of 100, 30 ms elapsed leave a wait of 70. At 100 or more the answer is 1,
    // which also keeps the unsigned subtraction from wrapping.
    return elapsed >= _readBackPeriod ? 1 : _readBackPeriod - elapsed;
}

void VRXBoardModel::SendReadBack()
{
}

} // namespace HwLink
