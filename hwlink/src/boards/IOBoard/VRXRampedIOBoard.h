// The part the V17 and V43 boards share beyond the I/O boards: analog
// outputs moved by the software ramp, digital outputs, input polarities and
// the calibration commands, with one implementation of each command and of
// its acknowledgement for both boards.
#pragma once

#include "boards/IOBoard/RampMap.h"
#include "boards/IOBoard/VRXIOBoard.h"

namespace HwLink {

class VRXRampedIOBoard : public VRXIOBoard, public IRampOutputs {
public:
    enum Command : uint8_t {
        CALIBRATE = 1,
        CALIBRATE_CLEAR = 2,
        CONFIGURE_DIGITAL_POLARITY = 3,
        CONFIGURE_PERIOD = 4,
        CONFIGURE_PULSE_TRAIN = 5,
        CONFIGURE_RANGE = 6,
        FETCH_TEMPERATURE = 7,
        OUTPUT_DIGITAL = 8,
        PULSE_TRAIN = 9,
        OUTPUT_VOLTAGE = 10,
        CONFIGURE_RAMP = 11,
        OUTPUT_DIGITAL_MASK = 13
    };

    struct OutputLayout {
        unsigned analogOutputs;        // floats from byte 1 of the output record
        unsigned digitalOutputs;       // bits of output byte 0
        uint32_t periodOffset;         // f32 of the output record, negative until one arrived
        uint32_t polarityOffset;       // configuration byte of the input polarities
    };

    VRXRampedIOBoard(const char* name, VRXDeviceTypes type, uint8_t address, VRXHardware* parent,
                     const Layout& layout, const OutputLayout& outputs);
    ~VRXRampedIOBoard() override;

    bool ClearCalibration(VRXMessagePriority priority, VRXCompletionFunction callback);
    bool ClearCalibration(VRX_Return* result);
    // Input from 0; polarity 0 or 1.
    bool SetInputPolarity(uint8_t input, uint8_t polarity, VRXMessagePriority priority,
                          VRXCompletionFunction callback);
    bool SetInputPolarity(uint8_t input, uint8_t polarity, VRX_Return* result);
    // One output from 0, or all of them with the number of outputs.
    bool SetDigital(uint8_t output, uint8_t value, VRXMessagePriority priority,
                    VRXCompletionFunction callback);
    bool SetDigital(uint8_t output, uint8_t value, VRX_Return* result);
    // The outputs whose mask bit is set take the value's bit.
    bool SetDigitalMask(uint32_t mask, uint32_t value, VRXMessagePriority priority,
                        VRXCompletionFunction callback);
    bool SetDigitalMask(uint32_t mask, uint32_t value, VRX_Return* result);

    // With ramping on, the output moves there in steps and the completion
    // hears the end of the ramp (an output beyond the board: -222, nothing
    // sent); otherwise it is sent at once.
    bool SetAnalog(uint8_t output, float volts, VRXMessagePriority priority,
                   VRXCompletionFunction callback);
    // Stops the output's ramp and sends at once.
    bool SetAnalog(uint8_t output, float volts, VRX_Return* result);
    // Sent at once, the object taking the completion.
    bool SetAnalog(uint8_t output, float volts, VRXMessagePriority priority, VRXCallback* callback);

    // The software ramp (outputs from 0). A negative or NaN rate, or an
    // output beyond the board, is refused (false).
    bool SetRampRate(uint8_t output, float rate);
    float GetRampRate(uint8_t output) const;
    float GetRampTarget(uint8_t output) const;
    bool GetRamping(uint8_t output) const;
    RampState GetRampState(uint8_t output) const;
    void KillRamp();
    // Whether any rate was set (then the board thread runs the ramp).
    bool GetRampEnabled() const;
    void CalculateRampMap(uint8_t output);
    void ProcessRampResponse(VRX_Return result, uint8_t output);
    // For tests: the clock the ramp measures its step period with.
    void SetRampClock(RampMap::Clock clock);

    bool hasDeviceActions() override;
    void ProcessDeviceActions() override;
    void ProcessDeviceMessage(VRXLoopInMessage* message) override;

protected:
    unsigned DeviceActionsWaitMs() override;
    void RecordArrived(VRXBoardRecord::Role role) override;
    bool SendCalibration(const void* record, uint32_t size, VRXMessagePriority priority,
                         VRXCompletionFunction callback);
    bool SendCalibration(const void* record, uint32_t size, VRX_Return* result);
    // The step message with its ramp callback object.
    virtual VRXCallback* NewRampCallback(uint8_t output) = 0;
    // A model command of its own that the model acknowledges; true when it
    // did (it then completes the message itself).
    virtual bool AcknowledgeModelCommand(VRXLoopInMessage* message);

    // IRampOutputs.
    bool RampStartValue(unsigned output, float* value) override;
    void RequestRampOutputs() override;
    void SendRampStep(unsigned output, float value, VRXMessagePriority priority) override;
    void RampWorkWaiting() override;

private:
    const OutputLayout _outputLayout;
    RampMap _ramp;
};

// The element's ramp-rate attribute, when present, as the rate of count
// outputs from first on; a rate the ramp refuses is reported on the error
// output.
void ReadRampRate(VRXRampedIOBoard* board, const XMLNode& element, const char* attribute,
                  uint8_t first, uint8_t count);

} // namespace HwLink
