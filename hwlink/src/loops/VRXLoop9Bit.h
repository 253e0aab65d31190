// One numbered loop of boards behind a loop controller or an NX device:
// slot i holds the board at address i. It builds its boards' frames with
// its own loop number and hands every message to its parent; it sends
// nothing itself and has no thread.
#pragma once

#include "loops/VRXLegacyLoop.h"

#include <string>

namespace HwLink {

class VRXLoop9Bit : public VRXLegacyLoop {
public:
    enum MasterSlaveMode : int32_t {
        MASTER = 0,
        SLAVE_WITH_ECHO = 1,
        SLAVE_WITHOUT_ECHO = 2
    };
    enum SynchronizationMode : int32_t {
        SYNCHRONIZATION_OFF = 0,
        SYNCHRONIZED_MASTER = 1,
        SYNCHRONIZED_SLAVE = 2
    };

    VRXLoop9Bit(const char* name, uint8_t loopNumber, VRXHardware* parent,
                VRXDataStream* stream = nullptr);
    ~VRXLoop9Bit() override;

    // The loop of a "loop" element with its boards ("name" and "number"
    // required, no "type"); null when it or one of its boards cannot be
    // made (error, when given, says why). A board whose address is 16 or
    // more, or whose slot is taken, is left out, freed and logged.
    static VRXLoop9Bit* CreateFromXML(const XMLNode& node, VRXHardware* parent,
                                      std::string* error = nullptr);

    void MessagingLoop() override;
    bool StartUp() override;
    bool Shutdown() override;
    // Both hand the message to the parent; without one the message is
    // completed with 17 and freed, and the answer is false.
    bool ProcessOutMessage(VRXLoopOutMessage* message) override;
    bool ProcessInMessage(VRXLoopInMessage* message) override;
    bool operator==(const DeviceID& id) const override;
    DeviceID deviceID() override;
    // The legacy loop's part, then "number", "sync", "mode" and "echo".
    void toXML(XMLNode* node, int depth) const override;
    // A new frame with this loop's number.
    VRXLoopOutMessage* GetLoopOutMessage(VRXHardware* source, uint8_t address, uint8_t command,
                                         const char* name, const void* payload, uint32_t length,
                                         VRXMessageType type, VRXMessagePriority priority) override;

    using VRXLegacyLoop::GetBoard;
    // The board in slot address when its own address is that address.
    VRXBoard* GetBoard(uint8_t address) const;

    // SYSTEMCOMMECHO and SYSTEMCOMMIDENTITY to every board of the loop, with
    // the parent as source. The identity reply creates the boards.
    bool EchoOff(VRXMessagePriority priority, VRXCompletionFunction callback);
    bool EchoOff(VRX_Return* result);
    bool Identify(VRXMessagePriority priority, VRXCompletionFunction callback);
    bool Identify(VRX_Return* result);

    uint8_t loopNumber() const { return _loopNumber; }
    MasterSlaveMode masterSlaveMode() const { return _masterSlaveMode; }
    SynchronizationMode synchronizationMode() const { return _synchronizationMode; }
    void setSynchronizationEnabled(bool enabled);
    void setMasterSlaveMode(MasterSlaveMode mode);

private:
    bool SendToAll(uint8_t command, const char* label, VRXMessagePriority priority,
                   VRXCompletionFunction callback);
    bool SendToAll(uint8_t command, const char* label, VRX_Return* result);

    uint8_t _loopNumber;
    MasterSlaveMode _masterSlaveMode = MASTER;
    SynchronizationMode _synchronizationMode = SYNCHRONIZATION_OFF;
};

} // namespace HwLink
