// A command on its way to a device: routing, the caller to complete, and the
// process-wide tag counter that tells replies to different attempts apart.
#pragma once

#include "core/SynchronizationLock.h"
#include "hardware/VRXLoopMessage.h"
#include "core/VRXTypes.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace HwLink {

class VRXCallback;

class VRXLoopOutMessage : public VRXLoopMessage {
public:
    // Rendezvous of a synchronous caller with the thread that completes its
    // message. Whoever completes sets done under the lock; a caller that
    // gives up sets abandoned, after which its result is never written.
    struct SyncWait {
        std::mutex lock;
        std::condition_variable completed;
        bool done = false;
        // The result holds an answer (a reply, or a completer's own write)
        // rather than the 4 of a cancel or of a message lost unanswered.
        bool answered = false;
        bool abandoned = false;
    };

    // Process-wide tag counter, 0 at load; only touch it under tagLock.
    static uint32_t masterTag;
    static SynchronizationLock tagLock;
    // The current tag, then the counter moves on (wrapping after 2^32 - 1).
    static uint32_t GetNextTag();

    VRXLoopOutMessage(VRXHardware* source, uint32_t capacity, uint8_t messageType,
                      VRXMessagePriority priority, const char* name);
    VRXLoopOutMessage(VRXHardware* source, uint8_t* bytes, uint32_t length);
    // A synchronous caller still waiting on this message is released; its
    // result becomes 4 only while it still reads pending (12).
    ~VRXLoopOutMessage() override;

    // Refusal of a command that was handed over: completes it once with the
    // code (CompleteUnanswered) and frees it.
    static void Refuse(VRXLoopOutMessage* message, VRX_Error code, const char* text = nullptr);

    virtual uint8_t GetCommand() const = 0;
    // New tag from the counter; the frame must be rebuilt.
    virtual void ResetTag() = 0;

    VRXHardware* GetSource() const { return _source; }
    void SetSource(VRXHardware* source) { _source = source; }
    VRXHardware* GetDestination() const { return _destination; }
    void SetDestination(VRXHardware* destination) { _destination = destination; }
    VRX_Return* GetUserReturn() const { return _userReturn; }
    void SetUserReturn(VRX_Return* result) { _userReturn = result; }
    VRXMessagePriority GetPriority() const { return _priority; }
    void SetPriority(VRXMessagePriority priority) { _priority = priority; }
    const char* GetCommandString() const { return _name.c_str(); }
    VRXCompletionFunction GetCallback() const { return _callback; }
    void SetCallback(VRXCompletionFunction callback) { _callback = callback; }
    VRXCallback* GetCallbackObject() const { return _callbackObject; }
    void SetCallbackObject(VRXCallback* callback) { _callbackObject = callback; }
    void PauseEngineAfterProcess(int milliseconds) { _pauseAfterProcess = milliseconds; }
    int GetPauseEngineAfterProcess() const { return _pauseAfterProcess; }

    const std::shared_ptr<SyncWait>& GetSyncWait() const { return _syncWait; }
    void SetSyncWait(std::shared_ptr<SyncWait> wait) { _syncWait = std::move(wait); }

    // Completes the caller: the synchronous result (error field written
    // last), else the completion function; then the source's subscriber.
    // Nothing once the message was completed unanswered (except from the
    // callback object that takes that completion).
    void ProcessCallback(const VRX_Return& result, unsigned length);
    // Ends a message that will get no reply: a callback object receives an
    // empty reply with the code (and nobody else is told); otherwise a
    // synchronous caller is released with the code, else the completion
    // function receives it, and the source's subscriber is told. This
    // happens once: afterwards the message refers to no caller, so ending
    // it again or sending it later completes nobody.
    void CompleteUnanswered(VRX_Error code, const char* text = nullptr);

private:
    void WriteUserReturn(const VRX_Return& result, unsigned length);
    // The one way a synchronous caller is released. An answer is written
    // unless the caller gave up or was answered already; anything else
    // (null: the message dies unanswered) only replaces a result that still
    // reads pending, so an answer a completer wrote itself stands.
    void ReleaseCaller(const VRX_Return* result, unsigned length, bool answer);
    void TellSubscriber(const VRX_Return& result) const;

    VRXHardware* _source;
    VRXHardware* _destination;
    VRX_Return* _userReturn = nullptr;
    VRXMessagePriority _priority;
    std::string _name;
    VRXCompletionFunction _callback = nullptr;
    VRXCallback* _callbackObject = nullptr;
    int _pauseAfterProcess = -1;
    std::shared_ptr<SyncWait> _syncWait;
    bool _completedUnanswered = false;
    // While a callback object takes that completion: what it passes on
    // through ProcessCallback (a board's reply chain does) is part of it.
    bool _inCallbackObject = false;
};

} // namespace HwLink
