// The implementation object of a model device this process plays itself,
// in the place the model client has for a real device: each synchronous
// operation becomes the model command (its code and payload) that the
// device's simulator answers, sent through the device's out-queue and
// waited for like any command; the simulator's replies complete their
// callers, and the records it answers and reports become the device's own
// records, which the device posts to its subscribed hosts.
//
// A model <M> gets one class <M>_Played : NXModelPlayed<Abstract<M>> in
// this folder (one line per operation: Command(code, label, argument,
// result)), entered with RegisterPlayed<<M>_Played>(<M>_DEVICE).
#pragma once

#include <cstdint>
#include <cstring>

#include "client/AbstractNXModel.h"
#include "core/VRXTypes.h"
#include "nx/VRXDeviceNXModel.h"

namespace HwLink {

class VRXDeviceNX;
class VRXLoopInMessage;
class VRXLoopInMessage9Bit;

class PlayedModel {
public:
    explicit PlayedModel(VRXDeviceNX* device) : _device(device) {}
    virtual ~PlayedModel() = default;

protected:
    // The command to the device's simulator; its answer's code, text and
    // (into the caller's buffer, when there is one) record are the result.
    // True once answered, whatever the code (as a model client's call).
    bool Command(uint8_t code, const char* label, const void* payload, uint32_t length, VRX_Return* result);
    template <class Argument>
    bool Command(uint8_t code, const char* label, const Argument& argument, VRX_Return* result)
    {
        return Command(code, label, &argument, sizeof argument, result);
    }

    // A reply of the simulator: applied to the device, then its caller
    // completed with the code and the record.
    void TakeReply(VRXLoopInMessage* message);
    // An unsolicited message (data record or typed record): applied.
    void TakeUnsolicited(VRXLoopInMessage* message);

    // What a reply to the command carried (only replies without error).
    virtual void ApplyReply(uint8_t command, const uint8_t* data, uint32_t length) {}
    // An unsolicited record: data type 0 for a data record.
    virtual void ApplyRecord(unsigned dataType, const uint8_t* data, uint32_t length) {}
    // At every start: the device holds its settings as they stand (the
    // simulator's start from the same records), so a new subscriber is told
    // them before any command changed them.
    virtual void HoldSettings() {}

    // The record's bytes when there are enough of them (the simulators'
    // data records begin with the device's data record).
    template <class Record>
    static bool Holds(const uint8_t* data, uint32_t length, Record* record)
    {
        if (!data || length < sizeof *record)
            return false;
        std::memcpy(record, data, sizeof *record);
        return true;
    }

    VRXDeviceNX* const _device;
};

template <class Interface>
class NXModelPlayed : public Interface, protected PlayedModel {
public:
    explicit NXModelPlayed(VRXDeviceNX* device) : PlayedModel(device) {}

    bool StartUp() override
    {
        HoldSettings();
        return true;
    }
    bool Shutdown() override { return true; }
    void ProcessAsynchronousMessage(VRXLoopInMessage* message) override { TakeUnsolicited(message); }
    void ProcessDeviceSpecificMessage(VRXLoopInMessage* message) override { TakeReply(message); }
};

// Enters Played (constructed from the model device) for played devices of
// the type.
template <class Played, class Model>
bool RegisterPlayed(VRXDeviceTypes type)
{
    VRXDeviceNXModelBase::RegisterPlayedImplementation(
        type, [](VRXDeviceNXModelBase* device) -> NXModelImplementation* {
            Model* model = dynamic_cast<Model*>(device);
            return model ? new Played(model) : nullptr;
        });
    return true;
}

} // namespace HwLink
