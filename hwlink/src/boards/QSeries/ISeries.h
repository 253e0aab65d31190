// The common interface of the Q-series electrometer boards: the calibration
// and configuration commands every member answers, each in a synchronous
// and an asynchronous form, so that a page drives any member the same way.
// The members number these commands differently on the wire and some refuse
// some of them (they then return false and send nothing).
#pragma once

#include "boards/VRXBoardModel.h"

#include <cstdint>

namespace HwLink {

// The trigger source of SetConfiguration, as the board numbers it; one byte
// on the wire.
typedef uint8_t VRXTriggerSource;

class ISeries : public VRXBoardModel {
public:
    ISeries(const char* name, VRXDeviceTypes type, uint8_t address, VRXHardware* parent);
    ~ISeries() override;

    virtual bool SetCalibrationCurrent(uint8_t channel, VRX_Return* result) = 0;
    virtual bool SetCalibrationCurrent(uint8_t channel, VRXMessagePriority priority,
                                       VRXCompletionFunction callback) = 0;
    virtual bool Calibrate(uint8_t value, VRX_Return* result) = 0;
    virtual bool Calibrate(uint8_t value, VRXMessagePriority priority,
                           VRXCompletionFunction callback) = 0;
    virtual bool RecallCalibration(VRX_Return* result) = 0;
    virtual bool RecallCalibration(VRXMessagePriority priority, VRXCompletionFunction callback) = 0;
    virtual bool SaveCalibration(VRX_Return* result) = 0;
    virtual bool SaveCalibration(VRXMessagePriority priority, VRXCompletionFunction callback) = 0;
    virtual bool SetCapacitor(uint8_t capacitor, VRX_Return* result) = 0;
    virtual bool SetCapacitor(uint8_t capacitor, VRXMessagePriority priority,
                              VRXCompletionFunction callback) = 0;
    virtual bool SetDeviceMode(uint8_t mode, VRX_Return* result) = 0;
    virtual bool SetDeviceMode(uint8_t mode, VRXMessagePriority priority,
                               VRXCompletionFunction callback) = 0;
    virtual bool SetGatePolarity(uint8_t polarity, VRX_Return* result) = 0;
    virtual bool SetGatePolarity(uint8_t polarity, VRXMessagePriority priority,
                                 VRXCompletionFunction callback) = 0;
    virtual bool SetIntegrationPeriod(float seconds, uint8_t subsamples, VRX_Return* result) = 0;
    virtual bool SetIntegrationPeriod(float seconds, uint8_t subsamples,
                                      VRXMessagePriority priority,
                                      VRXCompletionFunction callback) = 0;
    virtual bool SetRange(float range, uint8_t subsamples, VRX_Return* result) = 0;
    virtual bool SetRange(float range, uint8_t subsamples, VRXMessagePriority priority,
                          VRXCompletionFunction callback) = 0;
    virtual bool SetConfiguration(uint8_t capacitor, uint8_t accumulate, VRXTriggerSource trigger,
                                  uint32_t bufferSize, uint8_t gatePolarity, float period,
                                  uint8_t subsamples, VRX_Return* result) = 0;
    virtual bool SetConfiguration(uint8_t capacitor, uint8_t accumulate, VRXTriggerSource trigger,
                                  uint32_t bufferSize, uint8_t gatePolarity, float period,
                                  uint8_t subsamples, VRXMessagePriority priority,
                                  VRXCompletionFunction callback) = 0;
    virtual bool SetResetTime(uint16_t reset, uint16_t settle, uint16_t setup, int8_t offset,
                              int8_t width, VRX_Return* result) = 0;
    virtual bool SetResetTime(uint16_t reset, uint16_t settle, uint16_t setup, int8_t offset,
                              int8_t width, VRXMessagePriority priority,
                              VRXCompletionFunction callback) = 0;
    virtual bool SetTriggerConnector(uint8_t connector, VRX_Return* result) = 0;
    virtual bool SetTriggerConnector(uint8_t connector, VRXMessagePriority priority,
                                     VRXCompletionFunction callback) = 0;
};

} // namespace HwLink
