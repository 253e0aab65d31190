// The Z66 serial-interface board (type 4): a serial port on a loop whose
// line settings are set, to which bytes are written and from which what it
// received is read back. No page, channels or simulator.
#pragma once

#include "boards/VRXBoardModel.h"

namespace HwLink {

class VRXCallback;

enum Z66FlowControl : uint8_t { Z66_FLOW_NONE = 0, Z66_FLOW_XON_XOFF = 1 };
enum Z66Parity : uint8_t { Z66_PARITY_NONE = 0, Z66_PARITY_ODD = 1, Z66_PARITY_EVEN = 2 };

class Z66 : public VRXBoardModel {
public:
    enum Command : uint8_t {
        SET_BAUD_RATE = 1,
        SET_TERMINATOR = 2,
        READ_BUFFER = 3,
        WRITE_BUFFER = 4,
        SET_PARITY = 5,
        SET_FLOW_CONTROL = 6
    };

    static constexpr VRX_DataTypes OUTPUT_DATA = VRX_DataTypes(39);
    static constexpr VRX_DataTypes CONFIGURATION_DATA = VRX_DataTypes(40);
    static constexpr VRX_DataTypes BUFFER_DATA = VRX_DataTypes(41);
    static constexpr unsigned READ_BUFFER_SIZE = 1000;

#pragma pack(push, 1)
    struct VRX_ConfigurationZ66 {
        uint32_t words[2];
    };
    struct VRX_OutputZ66 {
        uint32_t words[2];
    };
    // The last read: its length, and the board's read buffer that holds it.
    struct VRX_BufferZ66 {
        uint8_t length;
        char* buffer;
    };
#pragma pack(pop)

    Z66(const char* name, uint8_t address, VRXHardware* parent);
    ~Z66() override;

    bool SetBaudRate(unsigned rate, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetBaudRate(unsigned rate, VRX_Return* result);
    bool SetBaudRate(unsigned rate, VRXMessagePriority priority, VRXCallback* callback);
    bool SetTerminator(char terminator, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetTerminator(char terminator, VRX_Return* result);
    bool SetTerminator(char terminator, VRXMessagePriority priority, VRXCallback* callback);
    // Completes with type 41: the length read and the read buffer.
    bool ReadBuffer(VRXMessagePriority priority, VRXCompletionFunction callback);
    bool ReadBuffer(VRX_Return* result);
    bool ReadBuffer(VRXMessagePriority priority, VRXCallback* callback);
    // Sends the length byte and the length bytes of data.
    bool WriteBuffer(const char* data, unsigned char length, VRXMessagePriority priority,
                     VRXCompletionFunction callback);
    bool WriteBuffer(const char* data, unsigned char length, VRX_Return* result);
    bool WriteBuffer(const char* data, unsigned char length, VRXMessagePriority priority,
                     VRXCallback* callback);
    bool SetParity(Z66Parity parity, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetParity(Z66Parity parity, VRX_Return* result);
    bool SetFlowControl(Z66FlowControl flow, VRXMessagePriority priority,
                        VRXCompletionFunction callback);
    bool SetFlowControl(Z66FlowControl flow, VRX_Return* result);

    // Only the data-available flag; no single I/O message, so GetData
    // answers false.
    void SetDataAvailable(bool available) override;
    bool GetDataAvailable() override;
    VRXLoopOutMessage* GetDeviceIOMessage(VRXMessagePriority priority) override;

    void ProcessDeviceMessage(VRXLoopInMessage* message) override;
    // The Z66 keeps no value and no calibration: completed with the code.
    void ProcessBoardValue(VRXLoopInMessage* message) override;
    void ProcessBoardCalibration(VRXLoopInMessage* message) override;

private:
    void ProcessZ66Buffer(VRXLoopInMessage* message);

    VRXKeptRecord<VRX_ConfigurationZ66> _configuration{this, CONFIGURATION_DATA,
                                                       VRXBoardRecord::CONFIGURATION};
    VRXKeptRecord<VRX_OutputZ66> _output{this, OUTPUT_DATA, VRXBoardRecord::OUTPUT};
    VRXKeptRecord<VRX_BufferZ66> _buffer{this, BUFFER_DATA, VRXBoardRecord::DELIVERED};
    char _readBuffer[READ_BUFFER_SIZE] = {};
};

} // namespace HwLink
