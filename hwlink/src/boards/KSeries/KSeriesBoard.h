// What the K14 and K88 current-measuring boards share: their common command
// set (relay, calibration, gate, integration period and range, the external
// bias with its limit and read-back), the places of the settings their
// channels read in the output record (period at 0, range index at 8, bias
// at 26), the data-available flag and the status byte at offset 16 of the
// data record.
#pragma once

#include "boards/VRXBoardModel.h"

#include <cstdint>

namespace HwLink {

class KSeriesBoard : public VRXBoardModel {
public:
    enum Command : uint8_t {
        ACTUATE_RELAY = 1,
        CALIBRATION_INTERNAL = 2,
        CALIBRATION_SOURCE = 3,
        CALIBRATION_RCL = 4,
        CALIBRATION_SAVE = 5,
        CONFIGURE_GATE_EXTERNAL_POLARITY = 6,
        CONFIGURE_GATE_INTERNAL_PERIOD = 7,
        CONFIGURE_GATE_INTERNAL_RANGE = 8,
        CONFIGURE_HIVOLTAGE_EXTERNAL_MAX_VALUE = 9,
        CONFIGURE_HIVOLTAGE_EXTERNAL_VOLTS = 10,
        FETCH_EXTERNAL = 13
    };

    // The settings of the output record the channels read.
    struct OutputSettings {
        float integrationPeriod;
        uint8_t rangeIndex;
        int16_t externalBias;
    };

    // channelCount data values, the first at valueOffset of the data record.
    KSeriesBoard(const char* name, VRXDeviceTypes type, uint8_t address, VRXHardware* parent,
                 unsigned channelCount, uint32_t valueOffset);
    ~KSeriesBoard() override;

    // Asynchronous forms return whether the command was queued, synchronous
    // ones whether the reply came (the board's code is in the result).
    bool ActuateRelay(bool on, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool ActuateRelay(bool on, VRX_Return* result);
    // The board takes the flag inverted: true sends 0.
    bool Calibrate(bool on, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool Calibrate(bool on, VRX_Return* result);
    bool SetCalibrationSource(uint8_t source, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetCalibrationSource(uint8_t source, VRX_Return* result);
    bool RecallCalibration(VRXMessagePriority priority, VRXCompletionFunction callback);
    bool RecallCalibration(VRX_Return* result);
    bool SaveCalibration(VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SaveCalibration(VRX_Return* result);
    // Inverted as Calibrate.
    bool SetGatePolarity(bool positive, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetGatePolarity(bool positive, VRX_Return* result);
    bool SetPeriod(float seconds, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetPeriod(float seconds, VRX_Return* result);
    bool SetAcquisitionTime(float seconds, uint8_t count, VRXMessagePriority priority,
                            VRXCompletionFunction callback);
    bool SetAcquisitionTime(float seconds, uint8_t count, VRX_Return* result);
    bool SetRange(uint8_t range, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetRange(uint8_t range, VRX_Return* result);
    bool SetRange(float range, uint8_t count, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetRange(float range, uint8_t count, VRX_Return* result);
    bool SetBiasMax(int16_t volts, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetBiasMax(int16_t volts, VRX_Return* result);
    // A protected setting: it takes effect after SetPassword with the
    // board's writeUnlockValue().
    bool SetBias(int16_t volts, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetBias(int16_t volts, VRX_Return* result);
    bool GetExternalBias(VRXMessagePriority priority, VRXCompletionFunction callback);
    bool GetExternalBias(VRX_Return* result);

    unsigned channelCount() const { return _channelCount; }
    // The channel's value in the latest data record (0 for no such channel).
    float ChannelValue(unsigned channel) const;
    OutputSettings GetOutputSettings() const;

    // Only the data-available flag: neither board collects buffered data.
    void SetDataAvailable(bool available) override;
    bool GetDataAvailable() override;

private:
    const unsigned _channelCount;
    const uint32_t _valueOffset;
};

} // namespace HwLink
