#include "hardware/VRXLoopOutMessage.h"

#include "core/VRXApplication.h"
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
    if (!_syncWait)
        return;
    std::lock_guard<std::mutex> lock(_syncWait->lock);
    if (_syncWait->done)
        return;
    if (!_syncWait->abandoned && _userReturn)
        __atomic_store_n(&_userReturn->error, VRX_Error(VRX_TIMEOUT), __ATOMIC_RELEASE);
    _syncWait->done = true;
    _syncWait->completed.notify_all();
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

void VRXLoopOutMessage::ProcessCallback(const VRX_Return& result, unsigned length)
{
    if (_userReturn) {
        if (_syncWait) {
            std::lock_guard<std::mutex> lock(_syncWait->lock);
            if (!_syncWait->done) {
                if (!_syncWait->abandoned)
                    WriteUserReturn(result, length);
                _syncWait->done = true;
                _syncWait->replied = true;
                _syncWait->completed.notify_all();
            }
        } else {
            WriteUserReturn(result, length);
        }
    } else if (_callback) {
        VRX_Return copy = result;
        copy.source = _source;
        _callback(copy);
    }

    if (_source) {
        if (VRXApplication* subscriber = _source->applicationSubscriber())
            subscriber->ProcessSingleUpdate(&result);
    }
}

void VRXLoopOutMessage::CompleteUnanswered(VRX_Error code)
{
    const VRX_Return result(code, VRX_NO_DATA_TYPE, nullptr, _source);
    if (_callbackObject) {
        // A callback object takes the completion alone, as with a real
        // reply: it gets an empty reply carrying the code. That reply must
        // not take this message with it.
        VRXLoopInMessage9Bit reply(this, HEADERS_SIZE);
        reply.SetError(int16_t(code));
        reply.ProcessCallback(result, 0);
        reply.ClearOutMessage();
        // A synchronous caller behind the object must not wait on.
        if (_syncWait) {
            std::lock_guard<std::mutex> lock(_syncWait->lock);
            if (!_syncWait->done) {
                if (!_syncWait->abandoned && _userReturn)
                    __atomic_store_n(&_userReturn->error, code, __ATOMIC_RELEASE);
                _syncWait->done = true;
                _syncWait->completed.notify_all();
            }
        }
        _callbackObject = nullptr;
        _userReturn = nullptr;
        _callback = nullptr;
        _syncWait.reset();
        return;
    }
    if (_userReturn) {
        if (_syncWait) {
            std::lock_guard<std::mutex> lock(_syncWait->lock);
            if (!_syncWait->done) {
                if (!_syncWait->abandoned)
                    WriteUserReturn(result, 0);
                _syncWait->done = true;
                _syncWait->completed.notify_all();
            }
        } else {
            WriteUserReturn(result, 0);
        }
    } else if (_callback) {
        _callback(result);
    }
    if (_source) {
        if (VRXApplication* subscriber = _source->applicationSubscriber())
            subscriber->ProcessSingleUpdate(&result);
    }
    _userReturn = nullptr;
    _callback = nullptr;
    _syncWait.reset();
}

} // namespace HwLink
