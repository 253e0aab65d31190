#include "hardware/VRXLoopOutMessage.h"

#include "core/VRXApplication.h"
#include "hardware/VRXCallback.h"
#include "hardware/VRXHardware.h"
#include "hardware/VRXLoopInMessage9Bit.h"

#include <cstring>

namespace HwLink {

uint32_t VRXLoopOutMessage::masterTag = 0;
SynchronizationLock VRXLoopOutMessage::tagLock;

uint32_t VRXLoopOutMessage::GetNextTag()
{
    tagLock.GetLock();
    const uint32_t tag = masterTag++;
    tagLock.ReleaseLock();
    return tag;
}

VRXLoopOutMessage::VRXLoopOutMessage(VRXHardware* source, uint32_t capacity, uint8_t messageType,
                                     VRXMessagePriority priority, const char* name)
    : VRXLoopMessage(capacity, messageType), _source(source), _destination(source),
      _priority(priority), _name(name ? name : "")
{
}

VRXLoopOutMessage::VRXLoopOutMessage(VRXHardware* source, uint8_t* bytes, uint32_t length)
    : VRXLoopMessage(bytes, length), _source(source), _destination(source),
      _priority(VRX_PRIORITY_NORMAL)
{
}

VRXLoopOutMessage::~VRXLoopOutMessage()
{
    // A message dropped without a reply (a queue cleared, a reply discarded)
    // must not leave its caller waiting for the deadline.
    ReleaseCaller(nullptr, 0, false);
}

void VRXLoopOutMessage::Refuse(VRXLoopOutMessage* message, VRX_Error code, const char* text)
{
    if (!message)
        return;
    message->CompleteUnanswered(code, text);
    delete message;
}

void VRXLoopOutMessage::WriteUserReturn(const VRX_Return& result, unsigned length)
{
    VRX_Return* target = _userReturn;
    target->type = result.type;
    if (result.error == VRX_SUCCESS && result.data && target->data && result.data != target->data
        && length)
        std::memcpy(target->data, result.data, length);
    target->source = _source;
    target->message = result.message;
    // The error field publishes the others: whoever sees it change may read them.
    __atomic_store_n(&target->error, result.error, __ATOMIC_RELEASE);
}

void VRXLoopOutMessage::ReleaseCaller(const VRX_Return* result, unsigned length, bool answer)
{
    if (!_userReturn)
        return;
    if (!_syncWait) {
        // Nobody waits on a protocol: the result is simply written.
        if (result)
            WriteUserReturn(*result, length);
        return;
    }
    std::lock_guard<std::mutex> lock(_syncWait->lock);
    if (_syncWait->done)
        return;
    // A caller that gave up may have taken its result with it: not touched.
    if (!_syncWait->abandoned) {
        const bool pending =
            __atomic_load_n(&_userReturn->error, __ATOMIC_ACQUIRE) == VRX_PENDING;
        if (answer || (result && pending))
            WriteUserReturn(*result, length);
        else if (pending)
            __atomic_store_n(&_userReturn->error, VRX_Error(VRX_TIMEOUT), __ATOMIC_RELEASE);
        _syncWait->answered = answer || !pending;
    }
    _syncWait->done = true;
    _syncWait->completed.notify_all();
}

void VRXLoopOutMessage::TellSubscriber(const VRX_Return& result) const
{
    if (!_source)
        return;
    VRXHardware::SubscriberDelivery subscriber(_source);
    if (subscriber)
        subscriber->ProcessSingleUpdate(&result);
}

void VRXLoopOutMessage::ProcessCallback(const VRX_Return& result, unsigned length)
{
    if (_completedUnanswered && !_inCallbackObject)
        return;
    if (_userReturn) {
        ReleaseCaller(&result, length, true);
    } else if (_callback) {
        VRX_Return copy = result;
        copy.source = _source;
        _callback(copy);
    }
    TellSubscriber(result);
}

void VRXLoopOutMessage::CompleteUnanswered(VRX_Error code, const char* text)
{
    if (_completedUnanswered)
        return;
    _completedUnanswered = true;
    const VRX_Return result(code, VRX_NO_DATA_TYPE, nullptr, _source, text ? text : "");
    if (_callbackObject) {
        // A callback object takes the completion alone, as with a real
        // reply: it gets an empty reply carrying the code. That reply must
        // not take this message with it.
        VRXLoopInMessage9Bit reply(this, HEADERS_SIZE);
        reply.SetError(int16_t(code));
        reply.SetErrorMessage(text);
        _inCallbackObject = true;
        _callbackObject->Callback(&reply, result);
        _inCallbackObject = false;
        reply.ClearOutMessage();
        // A synchronous caller behind the object must not wait on.
        ReleaseCaller(&result, 0, false);
    } else {
        if (_userReturn)
            ReleaseCaller(&result, 0, false);
        else if (_callback)
            _callback(result);
        TellSubscriber(result);
    }
    _callbackObject = nullptr;
    _userReturn = nullptr;
    _callback = nullptr;
    _syncWait.reset();
}

} // namespace HwLink
