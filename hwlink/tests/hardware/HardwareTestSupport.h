// A hardware object whose messaging thread answers its own out-messages,
// for exercising the queues and the synchronous call without a transport.
#pragma once

#include "core/VRXApplication.h"
#include "hardware/VRXHardware.h"
#include "hardware/VRXLoopInMessage9Bit.h"
#include "hardware/VRXLoopOutMessage9Bit.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace HardwareTest {

using namespace HwLink;

// Messages enter through ProcessOutMessage, wait in the base class queue and are taken by
// MessagingLoop, which passes each one to Serve. The mode then decides whether the sender gets an
// answer, silence or a directly written result, so a test can play a well-behaved device or a
// failing one.
class EchoHardware : public VRXHardware {
public:
    enum class Mode {
        Answer,  // reply with the command's data and replyCode
        Keep,    // take the message and never answer it
        Drop,    // take the message and free it unanswered
        // Write the caller's result itself (error field last), as a
        // completer may, then free the message or keep it.
        WriteAndDrop,
        WriteAndKeep,
    };

    explicit EchoHardware(const char* name = "echo", VRXDeviceTypes type = Q91_BOARD,
                          unsigned slots = 0)
        : VRXHardware(name, type, slots)
    {
    }
    ~EchoHardware() override
    {
        // Shutdown has to come before the members go, because the messaging thread runs overrides
        // of this class that use mode and kept. Left to the base destructor, it would come after
        // those members were destroyed.
        Shutdown();
        for (VRXLoopOutMessage* message : kept)
            delete message;
    }

    // Starts serving; withThread false leaves the queue unserved.
    bool Start(bool withThread)
    {
        // The flags are set before the thread exists. MessagingLoop would leave at once if it
        // found _messagingActive false, and setting _thread1InLoop afterwards could overwrite the
        // false that a quickly ending loop had stored.
        _running.store(true);
        _messagingActive.store(true);
        if (withThread) {
            _thread1InLoop.store(true);
            _thread1 = std::thread(&VRXHardware::RunMessagingLoop, this);
        }
        return true;
    }

    void MessagingLoop() override
    {
        while (_messagingActive.load()) {
            // A null message means that the queue was stopped while waiting, so the loop ends.
            VRXLoopOutMessage* message = WaitAndDequeueOutMessage();
            if (!message)
                break;
            Serve(message);
        }
        _thread1InLoop.store(false);
    }

    void Serve(VRXLoopOutMessage* message)
    {
        // Counted on arrival, before the message is handled, so a test that sees the count rise
        // can't conclude that the callback has already run.
        served.fetch_add(1);
        switch (mode.load()) {
        case Mode::Keep: {
            std::lock_guard<std::mutex> lock(keptLock);
            kept.push_back(message);
            return;
        }
        case Mode::Drop:
            delete message;
            return;
        case Mode::WriteAndDrop:
        case Mode::WriteAndKeep:
            // The result is written before the message is deleted, because both the data and the
            // pointer to the caller's result are read from the message.
            WriteResult(message);
            if (mode.load() == Mode::WriteAndDrop) {
                delete message;
            } else {
                std::lock_guard<std::mutex> lock(keptLock);
                kept.push_back(message);
            }
            return;
        case Mode::Answer:
            break;
        }
        const VRXLoopMessage::Message data = message->GetData();
        VRXLoopInMessage9Bit reply(uint8_t(0x01), data.data, data.length, message);
        reply.ProcessCallback(VRX_Return(replyCode.load(), VRX_DataTypes(11), reply.GetData().data));
    }

    // The command's word goes into the caller's buffer, the code last.
    void WriteResult(VRXLoopOutMessage* message)
    {
        VRX_Return* result = message->GetUserReturn();
        if (!result)
            return;
        const VRXLoopMessage::Message data = message->GetData();
        // The caller's buffer has to hold at least data.length bytes, as its size is not known
        // here. Without a buffer, only the type and the code are written.
        if (result->data && data.data)
            std::memcpy(result->data, data.data, data.length);
        result->type = VRX_DataTypes(11);
        // The release store makes the data and type visible to a thread that reads the code with
        // acquire ordering. Stored earlier, the code could announce a result whose data had not
        // arrived yet.
        __atomic_store_n(&result->error, replyCode.load(), __ATOMIC_RELEASE);
    }

    bool StartUp() override { return Start(true); }
    bool ProcessOutMessage(VRXLoopOutMessage* message) override
    {
        // A refused message is consumed too: its callback gets VRX_BUSY, then it is deleted. The
        // caller must not touch or free it after a false return.
        if (refuse.load()) {
            message->ProcessCallback(VRX_Return(VRX_BUSY), 0);
            delete message;
            return false;
        }
        return EnqueueOutMessage(message);
    }
    bool ProcessInMessage(VRXLoopInMessage* message) override { return EnqueueInMessage(message); }
    VRX_Error dataByType(DeviceData*, unsigned*) override { return VRX_NOT_SUPPORTED; }
    VRX_Error returnDataByType(DeviceData*) override { return VRX_NOT_SUPPORTED; }
    bool dataTypeChanged(VRX_DataTypes) override { return false; }
    // Only the type is compared, so two objects of the same type match the same id.
    bool operator==(const DeviceID& id) const override { return id.type == deviceType(); }
    DeviceID deviceID() override { return DeviceID{deviceType(), 0, 0}; }
    VRXLoopOutMessage* GetLoopOutMessage(VRXHardware* source, uint8_t loop, uint8_t command,
                                         const char* name, const void* payload, uint32_t length,
                                         VRXMessageType type, VRXMessagePriority priority) override
    {
        return new VRXLoopOutMessage9Bit(source, loop, 0, command, name, payload, length, type,
                                         priority);
    }

    // A synchronous command of this object carrying one 32-bit word.
    VRXLoopOutMessage* Command(uint32_t word, VRX_Return* result,
                               VRXMessagePriority priority = VRX_PRIORITY_HIGH)
    {
        VRXLoopOutMessage* message = GetLoopOutMessage(this, 1, 251, "GETVALUE", &word, 4,
                                                       VRX_GENERIC_BOARD_MESSAGE, priority);
        // WriteResult finds this pointer again through GetUserReturn, so the result has to outlive
        // the handling of the message.
        message->SetUserReturn(result);
        return message;
    }

    // These switches are atomic because a test may change them while the messaging thread is
    // reading them.
    std::atomic<Mode> mode{Mode::Answer};
    std::atomic<VRX_Error> replyCode{VRX_SUCCESS};
    std::atomic<bool> refuse{false};
    std::atomic<int> served{0};
    std::mutex keptLock;
    // Messages taken by Keep and WriteAndKeep; they belong to this object until its destructor
    // deletes them.
    std::vector<VRXLoopOutMessage*> kept;
};

class RecordingSubscriber : public VRXApplication {
public:
    bool ProcessSingleUpdate(const VRX_Return* result) override
    {
        // Deliveries may come from a messaging thread while the test holds the object. Only the
        // code is copied, so nothing here depends on how long the result lives.
        std::lock_guard<std::mutex> lock(mutex);
        errors.push_back(result->error);
        return true;
    }
    std::mutex mutex;
    std::vector<VRX_Error> errors;
};

} // namespace HardwareTest
