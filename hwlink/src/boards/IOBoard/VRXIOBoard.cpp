/*
 * Sends the commands that the I/O boards share and turns their replies into kept records. A
 * shortened output or configuration reply is first completed from the record already held, then
 * stored, and RecordArrived tells the derived model of it. Samples come whole, in an older and
 * shorter form, or as fast records with their own time, and each form is brought into the layout
 * of the one data record. EntersRing compares sample numbers with the trigger points to decide
 * what is buffered. The preset averaging period waits under its own lock until
 * SendPresetParameters sends it.
 */
#include "boards/IOBoard/VRXIOBoard.h"
#include "platform/NumberText.h"

#include "boards/VRXByteOrder.h"
#include "hardware/VRXLoopInMessage.h"
#include "platform/XMLNode.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <vector>

namespace HwLink {

namespace {

constexpr const char* kPeriod = "ConfigurePeriod";
constexpr const char* kTemperature = "FETCHTEMPERATURE";
constexpr const char* kRange = "CONFIGURERANGE";
constexpr uint8_t kRangeCommand = 6;

// Offsets of the data record's head.
constexpr uint32_t kSampleNumber = 8;
// An older firmware's sample starts here too, so its first four bytes are the trigger count.
constexpr uint32_t kTriggerCount = 12;
constexpr uint32_t kStatusByte = 16;

} // namespace

// The layout is copied into the board, so the caller's structure need not outlive the call.
VRXIOBoard::VRXIOBoard(const char* name, VRXDeviceTypes type, uint8_t address, VRXHardware* parent,
                       const Layout& layout)
    : VRXBoardModel(name, type, address, parent), _layout(layout)
{
    SetSampleCounterOffset(int(kSampleNumber));
    SetDataStatusOffset(int(kStatusByte));
    SetBufferedCountOffset(int(layout.triggerPointsOffset));
    ReplyFillsRecord(layout.temperatureCommand, &_temperature);
}

// --- preset parameters and commands -------------------------------------------

void VRXIOBoard::SetPresetAveragingPeriod(float seconds)
{
    // Value and flag change under one lock, so a reader on another thread cannot see the flag set
    // with an old period.
    std::lock_guard<std::mutex> guard(_presetLock);
    _presetPeriod = seconds;
    _hasPresetPeriod = true;
}

bool VRXIOBoard::GetPresetAveragingPeriod(float* seconds) const
{
    std::lock_guard<std::mutex> guard(_presetLock);
    // A null pointer is allowed and asks only whether a period is set; without one, the caller's
    // value stays untouched.
    if (_hasPresetPeriod && seconds)
        *seconds = _presetPeriod;
    return _hasPresetPeriod;
}

bool VRXIOBoard::SendPresetParameters()
{
    // The period is copied out first, so the preset lock is no longer held while the command is
    // sent.
    float period = 0.0f;
    if (!GetPresetAveragingPeriod(&period))
        return true;
    return SetPeriod(period, VRX_PRIORITY_NORMAL, nullptr);
}

bool VRXIOBoard::SendPresetParameters(VRX_Return* result)
{
    float period = 0.0f;
    // Having nothing to send counts as success, and the result is then left as the caller passed
    // it.
    if (!GetPresetAveragingPeriod(&period))
        return true;
    return SetPeriod(period, result);
}

bool VRXIOBoard::SetPeriod(float seconds, VRXMessagePriority priority, VRXCompletionFunction callback)
{
    return SendModelCommand(_layout.periodCommand, kPeriod, VRXModelPayload().Float(seconds), priority,
                            callback);
}

bool VRXIOBoard::SetPeriod(float seconds, VRX_Return* result)
{
    return SendModelCommand(_layout.periodCommand, kPeriod, VRXModelPayload().Float(seconds), result);
}

bool VRXIOBoard::GetTemperature(VRXMessagePriority priority, VRXCompletionFunction callback)
{
    return SendModelCommand(_layout.temperatureCommand, kTemperature, VRXModelPayload(), priority,
                            callback);
}

bool VRXIOBoard::GetTemperature(VRX_Return* result)
{
    return SendModelCommand(_layout.temperatureCommand, kTemperature, VRXModelPayload(), result);
}

bool VRXIOBoard::SetRange(uint8_t input, uint8_t range, VRXMessagePriority priority,
                          VRXCompletionFunction callback)
{
    return SendModelCommand(kRangeCommand, kRange, VRXModelPayload().Octet(input).Octet(range),
                            priority, callback);
}

bool VRXIOBoard::SetRange(uint8_t input, uint8_t range, VRX_Return* result)
{
    return SendModelCommand(kRangeCommand, kRange, VRXModelPayload().Octet(input).Octet(range),
                            result);
}

void VRXIOBoard::SetDataAvailable(bool available)
{
    SetDataAvailableFlag(available);
}

// --- replies ----------------------------------------------------------------

void VRXIOBoard::RecordArrived(VRXBoardRecord::Role)
{
}

void VRXIOBoard::AcknowledgeBit(VRXBoardRecord* record, uint32_t offset, unsigned bit, bool on)
{
    // The bounds are checked before the change runs because the change writes without looking. For
    // bit 3, switching on turns 0x01 into 0x09, and switching off masks with 0xF7 and gives 0x01
    // again.
    if (!record || offset >= record->size() || bit >= 8)
        return;
    Acknowledge(record, [&](uint8_t* bytes) {
        if (on)
            bytes[offset] |= uint8_t(1u << bit);
        else
            bytes[offset] &= uint8_t(~(1u << bit));
    });
}

VRX_Return VRXIOBoard::FillLeading(VRXLoopInMessage* message, VRXBoardRecord* record,
                                   uint32_t leading)
{
    const VRXLoopMessage::Message payload = message->GetData();
    // Only a reply of exactly the leading length is completed; a leading length of 0 switches this
    // off, and any other reply goes on to FillRecord unchanged. With a record of 40 bytes and a
    // leading part of 12, bytes 0 to 11 come from the reply and 12 to 39 from the record.
    if (record && leading && payload.data && payload.length == leading && leading < record->size()) {
        std::vector<uint8_t> whole(record->size());
        // The old record goes in first and the reply over it; the other way round the old bytes
        // would overwrite the new ones.
        record->CopyTo(whole.data());
        std::memcpy(whole.data(), payload.data, leading);
        message->SetData(whole.data(), uint32_t(whole.size()));
    }
    return FillRecord(message, record);
}

VRX_Return VRXIOBoard::ProcessBoardOutput(VRXLoopInMessage* message)
{
    const VRX_Return result =
        FillLeading(message, RecordOf(VRXBoardRecord::OUTPUT), _layout.shortOutputLength);
    // Only a corrupt reply holds the announcement back.
    if (result.error != VRX_CORRUPT_MESSAGE)
        RecordArrived(VRXBoardRecord::OUTPUT);
    return result;
}

void VRXIOBoard::ProcessBoardValue(VRXLoopInMessage* message)
{
    if (FillRecord(message, RecordOf(VRXBoardRecord::VALUE)).error != VRX_CORRUPT_MESSAGE)
        RecordArrived(VRXBoardRecord::VALUE);
}

void VRXIOBoard::ProcessBoardConfiguration(VRXLoopInMessage* message)
{
    // Same path as the output record, with the configuration's own short length.
    const VRX_Return result = FillLeading(message, RecordOf(VRXBoardRecord::CONFIGURATION),
                                          _layout.shortConfigurationLength);
    if (result.error != VRX_CORRUPT_MESSAGE)
        RecordArrived(VRXBoardRecord::CONFIGURATION);
}

void VRXIOBoard::ProcessSingleIO(VRXLoopInMessage* message)
{
    VRXBoardRecord* data = RecordOf(VRXBoardRecord::DATA);
    // A failed request, or a board without a data record, still has to complete its message, but
    // nothing is stored.
    if (message->GetErrorCode() != VRX_SUCCESS || !data) {
        CompleteReply(message);
        return;
    }
    const VRXLoopMessage::Message payload = message->GetData();
    if (payload.data && payload.length == data->size()) {
        StoreSample(message, payload.data);
        return;
    }
    // The shorter sample must reach exactly from byte 12 to the end of the data record: one of 28
    // bytes fits only a record of 40. This keeps the copy below inside the buffer.
    if (payload.data && payload.length == _layout.legacySampleLength
        && kTriggerCount + payload.length == data->size()) {
        std::vector<uint8_t> sample(data->size());
        std::memcpy(sample.data() + kTriggerCount, payload.data, payload.length);
        // The older sample carries no time, so the time elapsed on the board's time base takes its
        // place, seconds at byte 0 and nanoseconds at byte 4.
        TimeSpec elapsed;
        _timeBase.GetElapsedTimeSpec(&elapsed);
        PutLE32(sample.data(), uint32_t(elapsed.tv_sec));
        PutLE32(sample.data() + 4, uint32_t(elapsed.tv_nsec));
        // It has no sample number either; the trigger count stands in for it, which is why the
        // payload must be copied before this line.
        std::memcpy(sample.data() + kSampleNumber, sample.data() + kTriggerCount, 4);
        // EntersRing reads this flag and refuses the sample. It is set just around the store, so
        // that the next whole sample is judged by its number again.
        _legacySample = true;
        StoreSample(message, sample.data());
        _legacySample = false;
        return;
    }
    ProcessCorruptMessage(message);
}

void VRXIOBoard::ProcessTimedFastIO(VRXLoopInMessage* message, uint32_t length,
                                    const FastIOFill& fill)
{
    constexpr uint8_t ignoreRecord = 0x02;
    const VRXLoopMessage::Message payload = message->GetData();
    VRXBoardRecord* data = RecordOf(VRXBoardRecord::DATA);
    // The exact length makes the fixed indexes below valid, provided the caller passes at least
    // 14: bytes 0 to 13 are read here, and fill may read further.
    if (!payload.data || payload.length != length || !data) {
        ProcessCorruptMessage(message);
        return;
    }
    const uint8_t* record = payload.data;
    // An ignored record completes without data and does not advance the sample counter, so it
    // leaves no gap in the numbering.
    if (record[5] & ignoreRecord) {
        CompleteReply(message);
        return;
    }
    {
        // The lock is held until the message has completed with these bytes, so nobody else can
        // change the record between filling and handing it over. It is recursive, so fill may take
        // it again.
        std::lock_guard<std::recursive_mutex> guard(data->lock());
        uint8_t* bytes = data->bytes();
        bytes[kStatusByte] = record[0];
        bytes[kStatusByte + 3] = record[4]; // overrange
        std::memcpy(bytes, record + 6, 8);
        // The counter is raised before use: after 41, this sample gets 42 both as sample number
        // and as trigger count.
        const uint32_t number = uint32_t(++_sampleCounter);
        PutLE32(bytes + kSampleNumber, number);
        PutLE32(bytes + kTriggerCount, number);
        // The number of conversions is sent low byte first: 0x34, 0x12 gives 0x1234. The model's
        // part comes last, so it can overwrite the common fields set above.
        fill(record, uint16_t(record[2] | (record[3] << 8)), bytes);
        CompleteReply(message, data->type(), bytes, data->size());
    }
    data->SetFresh(true);
}

// --- the ring of buffered samples ---------------------------------------------

bool VRXIOBoard::EntersRing(const uint8_t* latest, const uint8_t* sample) const
{
    if (_legacySample)
        return false;
    const VRXBoardRecord* output = RecordOf(VRXBoardRecord::OUTPUT);
    // The four bytes of the trigger points must lie inside the output record before they are read.
    if (!output || _layout.triggerPointsOffset + 4 > output->size())
        return false;
    const uint32_t points = GetLE32(output->bytes() + _layout.triggerPointsOffset);
    const uint32_t number = GetLE32(sample + kSampleNumber);
    const uint32_t previous = GetLE32(latest + kSampleNumber);
    // With 100 trigger points, sample 100 is still buffered if the layout counts up to the points;
    // otherwise 99 is the last.
    const bool within = _layout.bufferUpToTriggerPoints ? number <= points : number < points;
    // A repeated or lower number stays out. After a previous number of 0 the layout may let any
    // sample in, even another 0, which the plain comparison would refuse.
    const bool newer = previous < number || (_layout.anySampleAfterZero && previous == 0);
    return within && newer;
}

bool VRXIOBoard::HoldsSample(const uint8_t*) const
{
    return true;
}

// The ring follows the trigger points: rebuilt whenever they change, none
// for 0, 1 or all bits set, else one of that many samples at most.
bool VRXIOBoard::UpdateSampleRing(uint32_t triggerPoints)
{
    const VRXBoardRecord* output = RecordOf(VRXBoardRecord::OUTPUT);
    return ResizeSampleRing(GetLE32(output->bytes() + _layout.triggerPointsOffset), triggerPoints,
                            MAX_DATA_BUFFER);
}

// --- system file ----------------------------------------------------------------

bool ReadBoardNumber(VRXBoard* board, const XMLNode& element, const char* attribute, double* value)
{
    const char* text = element.getAttribute(attribute);
    // A missing attribute is normal and gives no message; only text that is present but unusable
    // is reported.
    if (!text)
        return false;
    char* end = nullptr;
    const double parsed = Platform::CStrtod(text, &end);
    // Refuses text without a number, text with something after it such as "0.5s", and infinities
    // or NaN. The caller's value is written only after all three checks.
    if (end == text || *end != '\0' || !std::isfinite(parsed)) {
        std::cerr << "Board " << board->deviceName() << ": \"" << attribute << "\" \"" << text
                  << "\" is not a number; not applied" << std::endl;
        return false;
    }
    *value = parsed;
    return true;
}

// A missing or malformed attribute leaves an earlier preset as it was.
void ReadAveragingPeriod(VRXIOBoard* board, const XMLNode& element)
{
    double period = 0.0;
    if (ReadBoardNumber(board, element, "averagingPeriod", &period))
        board->SetPresetAveragingPeriod(float(period));
}

} // namespace HwLink
