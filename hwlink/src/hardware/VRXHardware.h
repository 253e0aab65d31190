// Root of every hardware object: identity, sub-device slots, status byte,
// subscriber, three priority out-queues and an in-queue of loop messages,
// the synchronous-call protocol and the critical lock.
//
// Derived classes start their threads in StartUp (_thread1, usually on
// RunMessagingLoop, and optionally _thread2), set _running and
// _messagingActive first, and keep _thread1InLoop / _thread2InLoop set while
// inside their loops; the base Shutdown stops and joins them. The threads
// call into the derived object, so a derived destructor shuts the object
// down before its members die.
#pragma once

#include "hardware/VRXLoopOutMessage.h"
#include "core/VRXRecords.h"
#include "core/VRXTypes.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// The XML layer's node type lives at global scope (platform/XMLNode.h).
class XMLNode;

namespace HwLink {

class VRXApplication;
class VRXChannel;
class VRXLoopInMessage;
class VRXSystem;

// Who frees a hardware object.
enum VRXHardwareCreationSource : int32_t {
    // The object belongs to a system, which frees it.
    VRX_CREATION_APPLICATION = 0,
    // The object belongs to the hardware object that created it.
    VRX_CREATION_LIBRARY = 1
};

class VRXHardware {
public:
    typedef void (*EventCallback)(const char* text);
    typedef void (*MessageCallback)(VRXLoopInMessage* message);

    // Lets the channel collection answer GetChannels and drop an object's
    // channels when it dies, without the base depending on it.
    struct ChannelHooks {
        std::vector<VRXChannel*> (*channelsOf)(const VRXHardware* hardware) = nullptr;
        void (*removeChannelsOf)(VRXHardware* hardware) = nullptr;
    };

    static constexpr int NUM_OUTMSG_PRIORITIES = 3;
    static constexpr int STATUS_DEVICE_DIGITAL_OFFSET = 16;
    static constexpr size_t NAME_SIZE = 50;
    // Overall limit of a synchronous call unless set otherwise per object.
    static constexpr int DEFAULT_SYNCHRONOUS_TIMEOUT_MS = 120000;

    static const std::chrono::milliseconds sleepMillisecond;
    static const std::chrono::milliseconds sleep10Millisecond;
    static const std::chrono::milliseconds sleep100Millisecond;
    static const std::chrono::milliseconds sleep200Millisecond;
    static const std::chrono::milliseconds sleep500Millisecond;
    // Payload of commands without arguments: two zero bytes.
    static const uint8_t emptyArg[2];

    VRXHardware(const char* name, VRXDeviceTypes type, unsigned numberOfSubDevices,
                VRXHardware* parent = nullptr, VRXSystem* system = nullptr);

    VRXHardware(const VRXHardware&) = delete;
    VRXHardware& operator=(const VRXHardware&) = delete;

    // Virtual operations, in slot order.
    virtual void MessagingLoop() = 0;
    // Stops the object, frees library-created sub-devices and queued messages.
    virtual ~VRXHardware();
    virtual bool DoProcessOutMessage(VRXLoopOutMessage* message);
    virtual void DoProcessInMessage(VRXLoopInMessage* message);
    virtual const char* deviceDescription() const;
    virtual bool StartUp() = 0;
    // Stops the sub-devices and the threads and empties the in-queue.
    // Queued out-messages are completed with 4 (once, however often the
    // object stops) and stay queued, detached from their callers.
    virtual bool Shutdown();
    // Takes the message over whatever it answers; the caller never touches
    // it again. True: accepted (queued or passed on); whoever holds it last
    // completes it once (by its reply, or with 4 when it is cancelled or
    // lost) and frees it. False: refused; before returning, the refuser has
    // completed it once with its own code (VRXLoopOutMessage::Refuse, or
    // the same through a reply-shaped carrier) and freed it. An object that
    // passes a message on returns the answer of the one it passed it to and
    // does nothing more with it.
    virtual bool ProcessOutMessage(VRXLoopOutMessage* message) = 0;
    virtual bool ProcessInMessage(VRXLoopInMessage* message) = 0;
    // Queues the message and waits for its completion, the object's stop or
    // the synchronous time-out. True when it was completed (whatever its
    // code); false when refused, stopped (error 4) or timed out (error 4).
    // The time-out also covers the wait for another caller's call. The
    // message is handed over whatever the answer: one without a result, or
    // one that never got past that wait, is freed here.
    virtual bool ProcessSynchronousMessage(VRXLoopOutMessage* message);
    virtual void ProcessCriticalOutMessage(VRXLoopOutMessage* message);
    virtual void setCreationSource(VRXHardwareCreationSource source);
    virtual void SetMessageCallback(MessageCallback callback);
    virtual unsigned status() const;
    virtual bool ProcessStatus(const DeviceStatus& status);
    virtual VRX_Error dataByType(DeviceData* data, unsigned* size) = 0;
    virtual VRX_Error returnDataByType(DeviceData* data) = 0;
    virtual bool dataTypeChanged(VRX_DataTypes type) = 0;
    virtual bool ResponseExpected(VRXLoopOutMessage* message);
    virtual void setThisDevice(bool thisDevice);
    virtual bool operator==(const DeviceID& id) const = 0;
    virtual bool operator!=(const DeviceID& id) const;
    virtual DeviceID deviceID() = 0;
    virtual void toXML(XMLNode* node, int depth) const;
    virtual VRXLoopOutMessage* GetLoopOutMessage(VRXHardware* source, uint8_t loopOrBoard,
                                                 uint8_t command, const char* name,
                                                 const void* payload, uint32_t length,
                                                 VRXMessageType type,
                                                 VRXMessagePriority priority) = 0;

    // Identity.
    const char* deviceName() const { return _name; }
    void setDeviceName(const char* name);
    VRXDeviceTypes deviceType() const { return _deviceType; }
    const char* deviceTypeString() const;
    static const char* deviceTypeString(VRXDeviceTypes type);
    static VRXDeviceTypes deviceTypeFromString(const char* text);
    VRXHardware* parent() const { return _parent; }
    void setParent(VRXHardware* parent) { _parent = parent; }
    VRXSystem* vrxSystem() const { return _system; }
    void setVRXSystem(VRXSystem* system) { _system = system; }
    bool isEnabled() const { return _enabled; }
    void setEnabled(bool enabled) { _enabled = enabled; }
    bool isRunning() const { return _running.load(); }
    bool isThisDevice() const { return _thisDevice; }
    VRXHardwareCreationSource creationSource() const { return _creationSource; }
    const char* lastError() const { return _lastError.c_str(); }
    // The subscriber as it is now; deliveries take a SubscriberDelivery.
    VRXApplication* applicationSubscriber() const { return _subscriber.load(); }
    // Replaces the one subscriber. Returns once no delivery to the one it
    // replaced is in progress on another thread, so the old subscriber may
    // be destroyed then; a delivery on the calling thread (a subscriber
    // that leaves from inside its own handler) is not waited for.
    bool setApplicationSubscriber(VRXApplication* subscriber);

    // Holds the object's subscriber for one delivery: call it through this
    // and only while this lives.
    class SubscriberDelivery {
    public:
        explicit SubscriberDelivery(const VRXHardware* hardware);
        ~SubscriberDelivery();
        SubscriberDelivery(const SubscriberDelivery&) = delete;
        SubscriberDelivery& operator=(const SubscriberDelivery&) = delete;

        VRXApplication* get() const { return _subscriber; }
        VRXApplication* operator->() const { return _subscriber; }
        explicit operator bool() const { return _subscriber != nullptr; }

    private:
        const VRXHardware* _hardware;
        VRXApplication* _subscriber = nullptr;
    };
    bool messagingActive() const { return _messagingActive.load(); }
    bool outsideMessagingDisabled() const { return _messagingDisabled.load(); }
    void setOutsideMessagingDisabled(bool disabled) { _messagingDisabled.store(disabled); }

    // Status byte.
    bool isConnected() const { return _statusByte.load() & 0x01; }
    void setConnected(bool on) { SetStatusBit(0x01, on); }
    bool isBusy() const { return _statusByte.load() & 0x02; }
    void setBusy(bool on) { SetStatusBit(0x02, on); }
    bool deviceError() const { return _statusByte.load() & 0x04; }
    void setDeviceError(bool on) { SetStatusBit(0x04, on); }

    // Synchronous time-out in milliseconds (at least 1).
    int synchronousTimeout() const { return _syncTimeoutMs.load(); }
    void setSynchronousTimeout(int milliseconds);

    // Sub-devices.
    bool AddSubDevice(VRXHardware* hardware, unsigned index);
    bool AddSubDevice(VRXHardware* hardware);
    VRXHardware* GetSubDevice(unsigned index) const;
    VRXHardware* GetSubDevice(const char* name) const;
    bool RemoveSubDevice(VRXHardware* hardware);
    std::vector<VRXHardware*>* GetSubDevices() { return &_subDevices; }
    std::vector<VRXHardware*> GetPresentSubDevices() const;
    void ClearSubDevices();

    std::vector<VRXChannel*> GetChannels() const;
    static void SetChannelHooks(const ChannelHooks& hooks);

    // Critical lock: never waits.
    bool AcquireCriticalLock();
    void ReleaseCriticalLock() { _criticalLock.store(false); }
    bool GetCriticalLock() const { return _criticalLock.load(); }

    // Queues. The queues own the messages in them; a dequeue hands the
    // message to the caller.
    bool EnqueueOutMessage(VRXLoopOutMessage* message);
    bool EnqueueInMessage(VRXLoopInMessage* message);
    VRXLoopOutMessage* WaitAndDequeueOutMessage();
    VRXLoopInMessage* WaitAndDequeueInMessage();
    VRXLoopOutMessage* DequeueOutMessage();
    VRXLoopInMessage* DequeueInMessage();
    VRXLoopOutMessage* OutMessagePeek();
    VRXLoopInMessage* InMessagePeek();
    bool OutMessageAvailable();
    bool InMessageAvailable();
    void WaitForOutMessage();
    void WaitForInMessage();
    void ClearOutQueue();
    void ClearInQueue();

    // Completion.
    void ExecuteCallback(VRXCompletionFunction function, VRX_Return result);
    void ProcessCorruptMessage(VRXLoopInMessage* message);
    void ProcessVoidReturnMessage(VRXLoopInMessage* message);

    // Events.
    static void SetEventCallback(EventCallback callback);
    // Passes "<date stamp><text>" (at most 499 characters) to the event callback.
    static void FlagEvent(const char* text);

    // Entry of the messaging thread; runs MessagingLoop.
    static void* RunMessagingLoop(void* object);

protected:
    // Stops the threads: clears messaging active, wakes every waiter,
    // waits for both loops to end and joins them.
    void StopThreads();
    // Completes every queued out-message with 4 and detaches it from its
    // caller; the messages stay queued.
    void CancelQueuedOutMessages();

    VRXSystem* _system;
    VRXHardwareCreationSource _creationSource = VRX_CREATION_LIBRARY;
    bool _thisDevice = false;
    std::vector<VRXHardware*> _subDevices;
    VRXHardware* _parent;
    bool _enabled = true;
    VRXDeviceTypes _deviceType;
    char _name[NAME_SIZE];
    MessageCallback _messageCallback = nullptr;
    std::string _lastError;

    std::atomic<bool> _messagingDisabled{false};
    std::atomic<bool> _running{false};
    std::atomic<bool> _messagingActive{false};
    std::atomic<bool> _thread1InLoop{false};
    std::atomic<bool> _thread2InLoop{false};
    std::thread _thread1;
    std::thread _thread2;
    std::recursive_mutex _startStopLock;

private:
    void SetStatusBit(uint8_t bit, bool on);
    static int QueueIndex(VRXMessagePriority priority);
    bool AnyOutMessageLocked() const;
    VRXLoopOutMessage* TakeOutMessageLocked();
    VRXLoopInMessage* TakeInMessageLocked();

    std::atomic<bool> _criticalLock{false};
    // One synchronous call per object at a time; a later caller waits here
    // within its own deadline.
    std::mutex _syncCallMutex;
    std::condition_variable _syncCallFree;
    bool _syncCallBusy = false;
    std::atomic<uint8_t> _statusByte{0};
    std::atomic<VRXApplication*> _subscriber{nullptr};
    // Deliveries in progress: the thread and the subscriber it calls.
    mutable std::mutex _deliveryLock;
    mutable std::condition_variable _deliveryEnded;
    mutable std::vector<std::pair<std::thread::id, VRXApplication*>> _deliveries;
    std::atomic<int> _syncTimeoutMs{DEFAULT_SYNCHRONOUS_TIMEOUT_MS};

    std::deque<VRXLoopOutMessage*> _outQueue[NUM_OUTMSG_PRIORITIES];
    std::mutex _outQueueMutex;
    std::condition_variable _outQueueCondition;
    std::deque<VRXLoopInMessage*> _inQueue;
    std::mutex _inQueueMutex;
    std::condition_variable _inQueueCondition;

    // The wait of the synchronous call in progress, so that Shutdown can
    // wake it.
    std::mutex _activeWaitMutex;
    std::shared_ptr<VRXLoopOutMessage::SyncWait> _activeWait;

    static std::atomic<EventCallback> eventCallback;
};

} // namespace HwLink
