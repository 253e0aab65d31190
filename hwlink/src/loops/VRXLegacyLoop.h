// A device reached through one byte stream (a UDP socket to a loop
// controller, or another stream): it owns the stream and performs one
// command/reply exchange with retries. Also the base of the numbered loops,
// which have no stream and hand everything to their parent.
//
// Sub-device slots (loops of a controller, boards of a loop) are filled
// from the controller's in-message thread and from callers' threads while
// the send thread reads them: every change and lookup made here holds the
// slot lock.
#pragma once

#include "hardware/VRXHardware.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace HwLink {

class VRXBoard;
class VRXDataStream;
class VRXLoopInMessage;

class VRXLegacyLoop : public VRXHardware {
public:
    static constexpr unsigned RetryTimes = 3;
    static constexpr unsigned MasterTimeout = 500;
    // Most attempts one exchange makes.
    static constexpr unsigned kMaxAttempts = 255;
    // How long StartThreads waits for both threads to report alive.
    static constexpr int kThreadStartWaitMs = 10000;

    // Takes the stream over (null for the loops of a controller).
    VRXLegacyLoop(const char* name, VRXDeviceTypes type, VRXDataStream* stream,
                  unsigned numberOfSubDevices, VRXHardware* parent = nullptr);
    ~VRXLegacyLoop() override;

    // One exchange (run on the send thread): the reply, or an in-message
    // carrying 4 "Timeout" when none came. The caller owns the result.
    virtual VRXLoopInMessage* SendReceiveProcess(VRXLoopOutMessage* message);
    virtual int Send(const void* bytes, int length);
    virtual int Receive(void* buffer, int size);
    virtual void FlushInputBuffer();
    // Closes and reopens the stream; false without one or when it fails.
    virtual bool ResetComms();

    bool DoProcessOutMessage(VRXLoopOutMessage* message) override;
    void DoProcessInMessage(VRXLoopInMessage* message) override;
    bool StartUp() override;
    // The hardware shutdown, then the stream is closed.
    bool Shutdown() override;
    // Takes the message over: queued, or refused with -914 while outside
    // messaging is disabled.
    bool ProcessOutMessage(VRXLoopOutMessage* message) override;
    bool ProcessInMessage(VRXLoopInMessage* message) override;
    VRX_Error dataByType(DeviceData* data, unsigned* size) override;
    VRX_Error returnDataByType(DeviceData* data) override;
    bool dataTypeChanged(VRX_DataTypes type) override;
    // False only for a generic board command SYSTEMCOMMECHO.
    bool ResponseExpected(VRXLoopOutMessage* message) override;
    // "name"; at a depth below 0 or of 3 and more also the "boards" child
    // with one "board" per board in slot order (matched by "name").
    void toXML(XMLNode* node, int depth) const override;
    VRXLoopOutMessage* GetLoopOutMessage(VRXHardware* source, uint8_t address, uint8_t command,
                                         const char* name, const void* payload, uint32_t length,
                                         VRXMessageType type, VRXMessagePriority priority) override;

    // Destroys the present stream and takes the new one.
    void SetStream(VRXDataStream* stream);
    VRXDataStream* GetStream() const { return _stream.get(); }
    // The stream's receive time-out in milliseconds.
    void SetTimeout(int milliseconds);
    // n retries: n + 1 attempts, at most kMaxAttempts.
    void SetMaxTimeoutRetries(unsigned retries);
    unsigned GetAttemptCount() const { return _attempts; }

    VRXBoard* GetBoard(const char* name) const;
    // The boards in the slots, in slot order.
    std::vector<VRXBoard*> GetBoards() const;

    // The slot's object, null when empty or out of range.
    VRXHardware* GetSlot(unsigned index) const;
    // Puts the object into an empty slot; false (and nothing changes) when
    // the slot is taken or out of range.
    bool PlaceInSlot(VRXHardware* hardware, unsigned index);
    // Body of the in-message thread of a device that runs one: while the
    // threads run, one in-message per pass through DoProcessInMessage.
    void InMessageLoop();

    // The present objects, in slot order.
    std::vector<VRXHardware*> SlotSnapshot() const;
    // Empties every slot and hands the objects that were in them to the
    // caller, in slot order; the number of slots stays.
    std::vector<VRXHardware*> TakeSlots();

protected:
    // The hardware shutdown over a snapshot of the slots, so that no slot
    // is read while another thread fills one.
    void ShutdownObject();
    // Starts the send thread (MessagingLoop, which marks itself alive on
    // each pass) and the in-message thread, and waits until both report
    // alive; false, with the object shut down, when they do not in time.
    bool StartThreads();
    bool threadsRunning() const { return _messagingActive.load(); }
    void MarkSendThreadAlive() { _sendThreadAlive.store(true); }

    std::unique_ptr<VRXDataStream> _stream;
    unsigned _attempts = 1;

private:
    std::atomic<bool> _sendThreadAlive{false};
    std::atomic<bool> _inThreadAlive{false};
    mutable std::mutex _slotLock;
    // Every reply is received whole into a buffer of the largest frame.
    std::vector<uint8_t> _receiveBuffer;
};

} // namespace HwLink
