// The X84 relay board (type 11): 24 relays switched one at a time, a status
// query, four input words per data sample and three small records that the
// library keeps without reading them.
#pragma once

#include "boards/VRXBoardModel.h"

namespace HwLink {

class VRXCallback;

class X84 : public VRXBoardModel {
public:
    static constexpr unsigned CHANNEL_COUNT = 24;
    static constexpr uint32_t CHANNEL_MASK = 0xFFFFFF;

    enum Command : uint8_t { SWITCH_RELAY = 1, GET_STATUS = 240 };

    static constexpr VRX_DataTypes OUTPUT_DATA = VRX_DataTypes(33);
    static constexpr VRX_DataTypes CALIBRATION_DATA = VRX_DataTypes(34);
    static constexpr VRX_DataTypes CONFIGURATION_DATA = VRX_DataTypes(35);
    static constexpr VRX_DataTypes VALUE_DATA = VRX_DataTypes(36);
    static constexpr VRX_DataTypes SAMPLE_DATA = VRX_DataTypes(37);

#pragma pack(push, 1)
    struct VRX_DataX84 {
        uint32_t seconds;     // since the last INITIATE reply
        uint32_t nanoseconds; // millisecond resolution
        uint32_t sampleCounter;
        uint32_t inputs[4];   // as the board sent them
    };
    struct VRX_OutputX84 {
        uint32_t relays; // bit n set: relay n energised
    };
    struct VRX_ValueX84 {
        uint16_t value;
    };
    struct VRX_CalibrationX84 {
        uint16_t value;
    };
    struct VRX_ConfigurationX84 {
        uint16_t value;
    };
#pragma pack(pop)

    X84(const char* name, uint8_t address, VRXHardware* parent);
    ~X84() override;

    // Relays 0 to 23; state 1 energises, anything else releases. A relay
    // number beyond the board is refused with -222 and nothing is sent.
    bool SwitchRelay(unsigned char relay, unsigned char state, VRXMessagePriority priority,
                     VRXCompletionFunction callback);
    bool SwitchRelay(unsigned char relay, unsigned char state, VRX_Return* result);
    bool SwitchRelay(unsigned char relay, unsigned char state, VRXMessagePriority priority,
                     VRXCallback* callback);
    // Its reply is completed with its code; the payload is not read.
    bool GetStatus(VRXMessagePriority priority, VRXCompletionFunction callback);
    bool GetStatus(VRX_Return* result);
    bool GetStatus(VRXMessagePriority priority, VRXCallback* callback);

    void GetLatestData(VRX_DataX84* data) const;
    void GetLatestOutput(VRX_OutputX84* output) const;

    // Always measuring: bit 16 set.
    unsigned status() const override;
    // Only the data-available flag: the X84 has no buffered collection.
    void SetDataAvailable(bool available) override;
    bool GetDataAvailable() override;

    VRX_Error returnDataByType(DeviceData* data) override;
    bool dataTypeChanged(VRX_DataTypes type) override;

    void ProcessDeviceMessage(VRXLoopInMessage* message) override;
    void ProcessSingleIO(VRXLoopInMessage* message) override;

protected:
    bool HoldsSample(const uint8_t* latest) const override;

private:
    VRXKeptRecord<VRX_DataX84> _data{this, SAMPLE_DATA, VRXBoardRecord::DATA};
    VRXKeptRecord<VRX_OutputX84> _output{this, OUTPUT_DATA, VRXBoardRecord::OUTPUT};
    VRXKeptRecord<VRX_ValueX84> _value{this, VALUE_DATA, VRXBoardRecord::VALUE};
    VRXKeptRecord<VRX_CalibrationX84> _calibration{this, CALIBRATION_DATA, VRXBoardRecord::CALIBRATION};
    VRXKeptRecord<VRX_ConfigurationX84> _configuration{this, CONFIGURATION_DATA,
                                                       VRXBoardRecord::CONFIGURATION};
};

} // namespace HwLink
