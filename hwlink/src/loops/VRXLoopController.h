// The Ethernet unit that hosts numbered loops of boards, talked to over one
// UDP socket. Every command for the controller, a loop or a board is routed
// here (which object gets the reply), queued, and sent by the send thread
// as one datagram; the same thread decodes the answer and hands it to the
// destination. The in-message thread processes the replies addressed to
// the controller and its loops, among them the identity replies that
// create boards.
//
// Abstract: a controller model supplies the send thread's body, its own
// commands and its asynchronous datagrams, and joins the system file
// through RegisterModel. Its MessagingLoop must call MarkSendThreadAlive on
// its first pass, run while threadsRunning() holds, call
// ProcessQueuedMessages once per pass and CancelFirstQueuedMessage when the
// link is known to be broken. A model's destructor calls Shutdown first,
// since the threads call into it.
#pragma once

#include "loops/VRXLegacyLoop.h"
#include "system/ISupportAsyncMessage.h"
#include "core/VersionCompatibility.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace HwLink {

class VRXBoard;
class VRXLoop9Bit;
class VRXLoopInMessage9Bit;

class VRXLoopController : public VRXLegacyLoop, public ISupportAsyncMessage {
public:
    enum ControllerCommand : uint8_t {
        IDENTIFY = 240,
        CONNECT = 241,
        RESET = 242,
        GET_CONFIGURATION = 244,
        SET_IP_ADDRESS = 245,
        SET_SERIAL_NUMBER = 246
    };
    static constexpr VRX_DataTypes VERSION_DATA = VRX_DataTypes(43);
    static constexpr VRX_DataTypes CONFIGURATION_DATA = VRX_DataTypes(92);
    static constexpr uint32_t kConfigurationLength = 13;
    static constexpr uint32_t kVersionLength = 8;
    // Broadcast frames above this size are refused.
    static constexpr uint32_t kMaxBroadcastFrame = 1400;
    // How long a command may wait for a busy destination (pending bit or
    // -311 replies) before it is answered with 4 or -311.
    static constexpr int kDefaultRequeueDeadlineMs = 30000;
    // Replies one broadcast passes on at most.
    static constexpr unsigned kDefaultBroadcastReplyCap = 256;

    // Makes the model's object for a "loopcontroller" element; the stream
    // is a UDP socket to "ip" and "port" and becomes the object's.
    typedef VRXLoopController* (*ModelCreator)(const char* name, VRXDeviceTypes type,
                                               VRXDataStream* stream);

    VRXLoopController(const char* name, VRXDeviceTypes type, VRXDataStream* stream,
                      unsigned numberOfLoops);
    ~VRXLoopController() override;

    // The controller of a "loopcontroller" element with its loops and boards
    // (creation source 1, owned by the caller); null when an attribute is
    // missing, the type names no model, no model of the type is registered,
    // the element marks the controller "localhost" (no controller can be
    // simulated) or a loop fails (error, when given, says why).
    static VRXLoopController* CreateFromXML(const XMLNode& node, std::string* error = nullptr);
    // The device type a "type" text names (241, 242 or 243), or 0.
    static VRXDeviceTypes DeviceTypeOf(const char* typeText);
    // Sets the model of a controller type (241 to 244); null removes it.
    static bool RegisterModel(VRXDeviceTypes type, ModelCreator creator,
                              ModelCreator* previous = nullptr);
    static ModelCreator GetModel(VRXDeviceTypes type);

    // Operations added to the legacy loop's.
    virtual VRXVersionState VerifyLoopControllerVersion();
    virtual void ProcessLoopControllerSpecificMessages(VRXLoopInMessage* message) = 0;
    // True when it consumed the message (and so owns it).
    virtual bool ProcessLoopControllerSpecificOutMessages(VRXLoopOutMessage* message) = 0;

    bool DoProcessOutMessage(VRXLoopOutMessage* message) override;
    void DoProcessInMessage(VRXLoopInMessage* message) override;
    bool StartUp() override;
    bool Shutdown() override;
    // Routes the message, then queues it. Takes it over in every case: a
    // refused message is completed with the refusal (7 for a board command
    // without a destination, -914 while outside messaging is disabled) and
    // freed.
    bool ProcessOutMessage(VRXLoopOutMessage* message) override;
    bool ResponseExpected(VRXLoopOutMessage* message) override;
    bool operator==(const DeviceID& id) const override;
    DeviceID deviceID() override;
    // "name" and "ip"; at a depth below 0 or of 2 and more the "loops".
    void toXML(XMLNode* node, int depth) const override;

    // One pass of the send thread: takes the next message and sends it, or
    // requeues it while its destination is busy. True when it sent one.
    bool ProcessQueuedMessages();
    // Takes the first queued message unsent and answers it with 4.
    void CancelFirstQueuedMessage();
    // One exchange on the calling thread; the reply's code.
    VRX_Error ProcessMessageBlocking(VRXLoopOutMessage* message);

    // The controller's own commands.
    bool Identify(VRXMessagePriority priority, VRXCompletionFunction callback);
    bool Identify(VRX_Return* result);
    bool Connect(VRXMessagePriority priority, VRXCompletionFunction callback);
    bool Connect(VRX_Return* result);
    bool Reset(VRXMessagePriority priority, VRXCompletionFunction callback);
    bool Reset(VRX_Return* result);
    bool GetConfiguration(VRXMessagePriority priority, VRXCompletionFunction callback);
    // Four address bytes as the caller passes them.
    bool SetIpAddress(const unsigned char* address, VRXMessagePriority priority,
                      VRXCompletionFunction callback);
    bool SetIpAddress(const unsigned char* address, VRX_Return* result);
    // Ten bytes.
    bool SetSerialNumber(const unsigned char* serial, VRXMessagePriority priority,
                         VRXCompletionFunction callback);
    bool SetSerialNumber(const unsigned char* serial, VRX_Return* result);

    // Loop 0 is the controller itself, else the loop in slot number - 1.
    VRXHardware* GetLoop(unsigned number) const;
    unsigned GetNumberOfLoops() const { return _numberOfLoops; }
    VRXBoard* GetBoard(uint8_t loop, uint8_t address) const;
    using VRXLegacyLoop::GetBoard;

    // Network byte order; 0 when the stream's address is no IPv4 address.
    uint32_t IPAddress() const { return _ipAddress; }
    unsigned short GetPort() const { return _port; }
    // A copy of the last Connect reply; false before there was one.
    bool GetVersionBlock(uint8_t block[kVersionLength]) const;

    void SetRequeueDeadline(int milliseconds) { _requeueDeadlineMs.store(milliseconds); }
    int GetRequeueDeadline() const { return _requeueDeadlineMs.load(); }

    // Sends the frame to the broadcast address of every local network at
    // the port and, with a callback, passes on each reply of the expected
    // data length (error 0, the type, its data, the sender's IPv4 socket
    // address as source) until the time-out has passed since the start.
    // Replies are untrusted: at most one per sender and at most maxReplies
    // in all. False on a socket failure.
    static bool ProcessBroadcastMessage(unsigned short port, VRXLoopOutMessage* message,
                                        unsigned expectedLength, VRX_DataTypes type,
                                        VRXCompletionFunction callback, int timeoutMs,
                                        unsigned maxReplies = kDefaultBroadcastReplyCap);

protected:
    // A command of the controller itself (loop 0, address 0; a null payload
    // is the two zero bytes): queued with the completion function, or waited
    // for into the result.
    VRXLoopOutMessage* NewCommand(uint8_t command, const char* label, VRXMessageType type,
                                  const void* data, uint32_t length, VRXMessagePriority priority);
    bool Command(uint8_t command, const char* label, VRXMessageType type, const void* data,
                 uint32_t length, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool Command(uint8_t command, const char* label, VRXMessageType type, const void* data,
                 uint32_t length, VRX_Return* result,
                 VRXMessagePriority priority = VRX_PRIORITY_HIGH);

private:
    VRXHardware* Route(VRXLoopOutMessage* message);
    VRXLoop9Bit* AddLoop(uint8_t number);
    void Requeue(VRXLoopOutMessage* message);
    // True once the message has waited longer than the requeue deadline.
    bool RequeueDeadlinePassed(VRXLoopOutMessage* message);
    void ForgetRequeue(VRXLoopOutMessage* message);
    void HandOn(VRXLoopInMessage* reply, VRXLoopOutMessage* message);
    void ProcessConnectReply(VRXLoopInMessage* message);
    void ProcessConfigurationReply(VRXLoopInMessage* message);
    void ProcessBoardIdentity(VRXLoopInMessage* message);

    const unsigned _numberOfLoops;
    uint32_t _ipAddress = 0;
    unsigned short _port = 0;
    mutable std::mutex _versionLock;
    uint8_t _version[kVersionLength] = {};
    bool _hasVersion = false;
    uint8_t _configuration[kConfigurationLength] = {};

    std::atomic<int> _requeueDeadlineMs{kDefaultRequeueDeadlineMs};
    // When each requeued message was first held back (send thread only).
    std::map<const VRXLoopOutMessage*, std::chrono::steady_clock::time_point> _heldSince;
};

} // namespace HwLink
