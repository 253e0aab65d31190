// What the Q-series members share beyond the board model mechanics: the
// family commands from a table of each member's codes and labels, the two
// calibration sets, the range factors, the three forms of a SENDIO reply,
// the buffered collection that replays stored samples as SENDIO replies,
// and the count record. A member derives from QSeriesBoard, hands it its
// Layout, declares its records (VRXKeptRecord) and adds its own commands;
// it overrides a hook only where it differs (README.md of this folder).
#pragma once

#include "boards/QSeries/ISeries.h"

#include <atomic>
#include <cstdint>

namespace HwLink {

class QSeriesBoard : public ISeries {
public:
    // A family command on one member: its wire code and label; code 0
    // means the member refuses the command.
    struct FamilyCommand {
        uint8_t code;
        const char* label;
    };
    struct FamilyCommands {
        FamilyCommand setCalibrationCurrent;
        FamilyCommand calibrate;
        FamilyCommand recallCalibration;
        FamilyCommand saveCalibration;
        FamilyCommand setCapacitor;
        FamilyCommand setDeviceMode;
        FamilyCommand setGatePolarity;
        FamilyCommand setIntegrationPeriod;
        FamilyCommand setRange;
        FamilyCommand setConfiguration;
        FamilyCommand setResetTime;
        FamilyCommand setTriggerConnector;
    };
    // How a member differs within the family's shared rules.
    struct Layout {
        const FamilyCommands* commands;
        // The result type that reports how many buffered samples were handed over.
        VRX_DataTypes countType;
        // Lengths of the SENDIO forms besides the complete record (0: none).
        uint32_t liveAnswerSize;
        uint32_t shortenedSize;
        // A shortened record leaves out the record's bytes from here on, as
        // many as it is shorter; the rest of it follows the gap.
        uint32_t shortenedGapAt;
        // Sets held side by side in the calibration record (1 or 2), and
        // sets GetCalibrations asks for.
        unsigned calibrationSets;
        unsigned calibrationRequests;
        // A read-back record whose failed post is not given back (0: none).
        VRX_DataTypes readBackType;
    };

    QSeriesBoard(const char* name, VRXDeviceTypes type, uint8_t address, VRXHardware* parent,
                 const Layout& layout);
    ~QSeriesBoard() override;

    // ISeries, sent with the member's codes and labels. A refused command
    // returns false; its synchronous form also sets 19 in the result.
    bool SetCalibrationCurrent(uint8_t channel, VRX_Return* result) override;
    bool SetCalibrationCurrent(uint8_t channel, VRXMessagePriority priority,
                               VRXCompletionFunction callback) override;
    bool Calibrate(uint8_t value, VRX_Return* result) override;
    bool Calibrate(uint8_t value, VRXMessagePriority priority, VRXCompletionFunction callback) override;
    bool RecallCalibration(VRX_Return* result) override;
    bool RecallCalibration(VRXMessagePriority priority, VRXCompletionFunction callback) override;
    bool SaveCalibration(VRX_Return* result) override;
    bool SaveCalibration(VRXMessagePriority priority, VRXCompletionFunction callback) override;
    bool SetCapacitor(uint8_t capacitor, VRX_Return* result) override;
    bool SetCapacitor(uint8_t capacitor, VRXMessagePriority priority,
                      VRXCompletionFunction callback) override;
    bool SetDeviceMode(uint8_t mode, VRX_Return* result) override;
    bool SetDeviceMode(uint8_t mode, VRXMessagePriority priority, VRXCompletionFunction callback) override;
    bool SetGatePolarity(uint8_t polarity, VRX_Return* result) override;
    bool SetGatePolarity(uint8_t polarity, VRXMessagePriority priority,
                         VRXCompletionFunction callback) override;
    bool SetIntegrationPeriod(float seconds, uint8_t subsamples, VRX_Return* result) override;
    bool SetIntegrationPeriod(float seconds, uint8_t subsamples, VRXMessagePriority priority,
                              VRXCompletionFunction callback) override;
    bool SetRange(float range, uint8_t subsamples, VRX_Return* result) override;
    bool SetRange(float range, uint8_t subsamples, VRXMessagePriority priority,
                  VRXCompletionFunction callback) override;
    bool SetConfiguration(uint8_t capacitor, uint8_t accumulate, VRXTriggerSource trigger,
                          uint32_t bufferSize, uint8_t gatePolarity, float period,
                          uint8_t subsamples, VRX_Return* result) override;
    bool SetConfiguration(uint8_t capacitor, uint8_t accumulate, VRXTriggerSource trigger,
                          uint32_t bufferSize, uint8_t gatePolarity, float period,
                          uint8_t subsamples, VRXMessagePriority priority,
                          VRXCompletionFunction callback) override;
    bool SetResetTime(uint16_t reset, uint16_t settle, uint16_t setup, int8_t offset, int8_t width,
                      VRX_Return* result) override;
    bool SetResetTime(uint16_t reset, uint16_t settle, uint16_t setup, int8_t offset, int8_t width,
                      VRXMessagePriority priority, VRXCompletionFunction callback) override;
    bool SetTriggerConnector(uint8_t connector, VRX_Return* result) override;
    bool SetTriggerConnector(uint8_t connector, VRXMessagePriority priority,
                             VRXCompletionFunction callback) override;

    // GETCALIBRATION of the sets the member asks for, in order; the
    // synchronous form stops at the first that fails or answers non-zero.
    bool GetCalibrations(VRX_Return* result) override;
    bool GetCalibrations(VRXMessagePriority priority, VRXCompletionFunction callback) override;

    // The synchronous buffered read: the count into the first word of the
    // result's record, code 0, the count type.
    bool ProcessData(VRX_Return* result, int count) override;
    // Hands the collection's samples, taken out of the store, to the board
    // as SENDIO replies, then reports their number with the count type.
    void ProcessDeviceSpecificAsynchronousDataCollection() override;

    // SENDIO replies (and unsolicited samples) by their length: the complete
    // record, the board's live answer, the shortened record; else -230.
    void ProcessSingleIO(VRXLoopInMessage* message) override;
    // With two sets: the request's set index picks the half of the record;
    // an index other than 0 or 1 completes with -230 and stores nothing.
    void ProcessBoardCalibration(VRXLoopInMessage* message) override;
    // A calibration completion carries one set.
    uint32_t BoardRecordSize(VRX_DataTypes type) const override;
    VRX_Error returnDataByType(DeviceData* data) override;

    // Coulombs per raw count of the capacitor's integrations (0 or 1).
    float RangeFactor(unsigned capacitor) const;
    // pF x 1e-12 x 10 / 32768 / 2^gainShift.
    static float RangeFactorOf(uint16_t picofarads, unsigned gainShift = 0);
    // The factor of a 10 pF capacitor, which every member starts with.
    static constexpr float DEFAULT_RANGE_FACTOR = 3.0517578e-15f;
    static constexpr uint16_t DEFAULT_CAPACITOR_PF = 10;

protected:
    bool SendFamily(const FamilyCommand& command, const VRXModelPayload& payload,
                    VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SendFamily(const FamilyCommand& command, const VRXModelPayload& payload,
                    VRX_Return* result);
    // A model command sent and waited for: true only when the board
    // answered (with whatever code); a time-out is no answer.
    bool SendAndWait(uint8_t command, const char* label, const VRXModelPayload& payload,
                     VRX_Return* result);

    // A 16-bit set-point that travels in a 4-byte payload: the value
    // sign-extended to 32 bits (-500 is 0C FE FF FF).
    static VRXModelPayload WideSetPoint(int16_t value);

    // The factors of both capacitors, from their pF in the value record (0 pF,
    // no value record yet, counts as the 10 pF the factors start from).
    void SetRangeFactors(uint16_t capacitor0, uint16_t capacitor1, unsigned gainShift);

    // Fills the latest data record (under its lock) from the board's live
    // answer; by default the answer goes behind the time and the counter.
    virtual void FillLiveSample(uint8_t* record, uint32_t size, const uint8_t* answer,
                                uint32_t length);
    // Completes a sample filled in place: the reply carries the whole
    // record, the data record is marked new and the input channels hear.
    void CompleteFilledSample(VRXLoopInMessage* message, VRXBoardRecord* data);
    // The size of one set of the calibration record.
    uint32_t CalibrationSetSize() const;

    // GetLatestData and GetLatestOutput of the members: a copy under the
    // record's lock.
    template <class Record>
    static bool CopyLatest(const VRXKeptRecord<Record>& record, Record* out)
    {
        if (!out)
            return false;
        record.CopyTo(out);
        return true;
    }

private:
    // The live answer or the shortened record into the data record; false
    // for a length of neither.
    bool FillShortForm(VRXBoardRecord* data, const uint8_t* payload, uint32_t length);
    void ReplaySample(const uint8_t* sample, uint32_t size);

    const Layout _layout;
    VRXKeptRecord<uint32_t> _count;
    std::atomic<float> _rangeFactors[2];
};

} // namespace HwLink
