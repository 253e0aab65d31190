// What the analog and digital I/O boards (V17, V43, J31) share on top of the
// model mechanics: the data record's common head (time, sample number,
// trigger count, status byte at 0, 8, 12, 16), the output record's trigger
// points that size the ring of buffered samples, the shorter records of
// older firmware, the preset averaging period sent after a reconnection,
// the temperature read-back and the helpers that apply an acknowledged
// command to the kept records.
#pragma once

#include "boards/SampleRing.h"
#include "boards/VRXBoardModel.h"

#include <functional>

class XMLNode;

namespace HwLink {

// The ring of buffered samples of these boards is the mechanics' sample ring.
using DataRing = SampleRing;

class VRXIOBoard : public VRXBoardModel {
public:
    static constexpr uint32_t MAX_DATA_BUFFER = 65535;
    static constexpr VRX_DataTypes TEMPERATURE_DATA = VRX_DataTypes(9);

    struct Layout {
        // The u32 trigger points in the output record.
        uint32_t triggerPointsOffset;
        // Leading parts of the output and configuration records that the
        // board may send instead of the whole (0: none).
        uint32_t shortOutputLength;
        uint32_t shortConfigurationLength;
        // Older firmware's sample: the data record from byte 12 on.
        uint32_t legacySampleLength;
        // Whether a sample numbered like the trigger points is still
        // buffered, and whether a previous sample number of 0 lets any
        // sample into the ring.
        bool bufferUpToTriggerPoints;
        bool anySampleAfterZero;
        uint8_t periodCommand;
        uint8_t temperatureCommand;
    };

    VRXIOBoard(const char* name, VRXDeviceTypes type, uint8_t address, VRXHardware* parent,
               const Layout& layout);

    // Sent as "ConfigurePeriod" after every reconnection once set.
    void SetPresetAveragingPeriod(float seconds);
    // False while none is set.
    bool GetPresetAveragingPeriod(float* seconds) const;
    bool SendPresetParameters() override;
    bool SendPresetParameters(VRX_Return* result) override;

    // Only the data-available flag (the buffered collection is the base's).
    void SetDataAvailable(bool available) override;

    VRX_Return ProcessBoardOutput(VRXLoopInMessage* message) override;
    void ProcessBoardValue(VRXLoopInMessage* message) override;
    void ProcessBoardConfiguration(VRXLoopInMessage* message) override;
    // SENDIO replies, the synthetic ones of fast updates and unsolicited
    // samples: a whole record, or older firmware's shorter one.
    void ProcessSingleIO(VRXLoopInMessage* message) override;

protected:
    // Commands whose code differs between the models (Layout), and the
    // range command they share; the models make them public.
    bool SetPeriod(float seconds, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetPeriod(float seconds, VRX_Return* result);
    bool GetTemperature(VRXMessagePriority priority, VRXCompletionFunction callback);
    bool GetTemperature(VRX_Return* result);
    bool SetRange(uint8_t input, uint8_t range, VRXMessagePriority priority,
                  VRXCompletionFunction callback);
    bool SetRange(uint8_t input, uint8_t range, VRX_Return* result);

    // Called on the board thread after a record of the role was stored from
    // a reply (the locks released).
    virtual void RecordArrived(VRXBoardRecord::Role role);

    // Changes a kept record as an acknowledged command says, under its lock,
    // and flags it new.
    template <class Change>
    void Acknowledge(VRXBoardRecord* record, Change change)
    {
        {
            std::lock_guard<std::recursive_mutex> guard(record->lock());
            change(record->bytes());
        }
        record->SetFresh(true);
    }
    // Sets or clears one bit of a byte of a kept record; bits beyond the
    // byte change nothing.
    void AcknowledgeBit(VRXBoardRecord* record, uint32_t offset, unsigned bit, bool on);

    // A fast I/O record that carries its own time (V43, J31): byte 0 the
    // status, bytes 2-3 the number of conversions, byte 4 the overrange
    // flags, byte 5 flags (bit 1: ignore the record), bytes 6-13 seconds and
    // nanoseconds. Unless it is ignored, the data record takes status,
    // overrange, time and the next sample number as sample number and
    // trigger count, then fill adds the model's part (under the data lock),
    // and the message completes with the data record.
    typedef std::function<void(const uint8_t* record, uint16_t conversions, uint8_t* data)> FastIOFill;
    void ProcessTimedFastIO(VRXLoopInMessage* message, uint32_t length, const FastIOFill& fill);

    bool EntersRing(const uint8_t* latest, const uint8_t* sample) const override;
    bool HoldsSample(const uint8_t* latest) const override;
    bool UpdateSampleRing(uint32_t triggerPoints) override;

    VRXKeptRecord<float> _temperature{this, TEMPERATURE_DATA, VRXBoardRecord::DELIVERED};

    // A shorter reply fills the leading bytes of the record: the rest of
    // the record is laid under it before the usual handling.
    VRX_Return FillLeading(VRXLoopInMessage* message, VRXBoardRecord* record, uint32_t leading);

private:
    const Layout _layout;
    bool _legacySample = false; // board thread: the sample being stored is an older firmware's
    mutable std::mutex _presetLock;
    bool _hasPresetPeriod = false;
    float _presetPeriod = 0.0f;
};

// Reads a model attribute of a "board" element as a number; true with the
// value when present and numeric. A malformed value is reported on the
// error output and skipped.
bool ReadBoardNumber(VRXBoard* board, const XMLNode& element, const char* attribute, double* value);
// The element's "averagingPeriod", when present, as the board's preset period.
void ReadAveragingPeriod(VRXIOBoard* board, const XMLNode& element);

} // namespace HwLink
