// Doubles for the interlock tests: a hardware object whose connected bit
// stands for the device health, a channel whose raw value the test sets,
// and a device that records the board's messages and answers them from a
// script.
#pragma once

#include "system/VRXChannel.h"
#include "hardware/VRXHardware.h"
#include "interlock/VRXInterlockBoard.h"
#include "hardware/VRXLoopOutMessage9Bit.h"
#include "core/VRXRecords.h"

#include <cstring>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace InterlockTest {

using namespace HwLink;

// Fills in the overrides a hardware object needs with inert answers: no loop runs, no data is
// served, and a message handed over is refused. The interlock tests use it for its connected bit
// alone.
class BareHardware : public VRXHardware {
public:
    explicit BareHardware(const char* name = "device", VRXDeviceTypes type = R58_DEVICE)
        : VRXHardware(name, type, 0)
    {
    }

    void MessagingLoop() override {}
    bool StartUp() override { return true; }
    bool ProcessOutMessage(VRXLoopOutMessage* message) override
    {
        // Refuse completes the message with the code and frees it, so the pointer must not be used
        // afterwards.
        VRXLoopOutMessage::Refuse(message, VRX_NOT_SUPPORTED);
        return false;
    }
    bool ProcessInMessage(VRXLoopInMessage*) override { return false; }
    VRX_Error dataByType(DeviceData*, unsigned*) override { return VRX_NOT_SUPPORTED; }
    VRX_Error returnDataByType(DeviceData*) override { return VRX_NOT_SUPPORTED; }
    bool dataTypeChanged(VRX_DataTypes) override { return false; }
    bool operator==(const DeviceID&) const override { return false; }
    DeviceID deviceID() override { return DeviceID{deviceType(), 0, 0}; }
    VRXLoopOutMessage* GetLoopOutMessage(VRXHardware*, uint8_t, uint8_t, const char*, const void*,
                                         uint32_t, VRXMessageType, VRXMessagePriority) override
    {
        return nullptr;
    }
};

// The setters below write raw units, so a scale set on the channel still applies when an interlock
// reads the user value.
class TestChannel : public VRXChannel {
public:
    explicit TestChannel(VRXHardware* hardware) : VRXChannel("interlock", "digital_in_0")
    {
        SetVRXHardware(hardware);
    }

    void ResolveDataTypeAndDirection() override {}
    bool SetValue(const VRXChannelData& value) override
    {
        SetRawUnits(value);
        return true;
    }

    // The word goes into the integer member whatever the type, which lets one table mix digital
    // and integer readings.
    void SetWord(VRXChannelDataType type, int32_t word)
    {
        VRXChannelData data;
        data.type = type;
        data.value.integer = word;
        SetRawUnits(data);
    }
    void SetAnalog(float value)
    {
        VRXChannelData data;
        data.type = VRX_CHANNEL_ANALOG;
        data.value.analog = value;
        SetRawUnits(data);
    }
    void SetErrorMarker()
    {
        VRXChannelData data;
        data.type = VRX_CHANNEL_TEXT;
        // A reading that failed, as text in place of a number; both kinds of interlock must judge
        // it unsafe.
        data.value.text = "<ERROR>";
        SetRawUnits(data);
    }
};

// A device as the board sees it: records what each message carried and
// answers from a script of (went through, code) pairs, then (true, 0).
class RecordingDevice : public BareHardware, public IInterlockBoardParent {
public:
    // Filled in two steps: GetLoopOutMessage stores what the message was built from, then the
    // Process method adds what it carries when it is sent.
    struct Sent {
        VRXHardware* source = nullptr;
        uint8_t loopOrBoard = 0xff;
        uint8_t command = 0;
        std::string name;
        std::vector<uint8_t> payload;
        VRXMessageType type = VRX_GENERIC_DEVICE_MESSAGE;
        VRXMessagePriority priority = VRX_PRIORITY_NORMAL;
        VRXCompletionFunction callback = nullptr;
        VRX_Return* userReturn = nullptr;
        bool synchronous = false;

        uint32_t Word(unsigned index) const
        {
            uint32_t word = 0;
            // A payload that is too short reads as 0 instead of past its end: index 1 needs (1 +
            // 1) * 4 = 8 bytes.
            if (payload.size() >= (index + 1) * 4)
                std::memcpy(&word, payload.data() + index * 4, 4);
            return word;
        }
    };

    std::vector<Sent> sent;
    // One pair is used up for each message processed, not for each one built.
    std::deque<std::pair<bool, VRX_Error>> script;
    bool buildsMessages = true;

    // The second payload word of each message, in the order the messages were built.
    std::vector<uint32_t> Codes() const
    {
        std::vector<uint32_t> codes;
        for (const Sent& s : sent)
            codes.push_back(s.Word(1));
        return codes;
    }

    VRXLoopOutMessage* GetLoopOutMessage(VRXHardware* source, uint8_t loopOrBoard,
                                         uint8_t command, const char* name, const void* payload,
                                         uint32_t length, VRXMessageType type,
                                         VRXMessagePriority priority) override
    {
        // Leaves before anything is recorded, so sent stays as it was.
        if (!buildsMessages)
            return nullptr;
        Sent s;
        s.source = source;
        s.loopOrBoard = loopOrBoard;
        s.command = command;
        s.name = name ? name : "";
        const uint8_t* bytes = static_cast<const uint8_t*>(payload);
        // Copied, because the caller's buffer need not outlive this call while the tests inspect
        // the payload later.
        s.payload.assign(bytes, bytes + length);
        s.type = type;
        s.priority = priority;
        sent.push_back(s);
        return new VRXLoopOutMessage9Bit(source, 0, loopOrBoard, command, name, payload, length,
                                         type, priority);
    }

    bool ProcessOutMessage(VRXLoopOutMessage* message) override
    {
        // Takes the message to be the last one built, so a caller must send each message before it
        // builds the next. The callback is read first because both paths below free the message.
        sent.back().callback = message->GetCallback();
        const std::pair<bool, VRX_Error> answer = Next();
        if (!answer.first) {
            // As every refuser does: completed once with the code, freed.
            VRXLoopOutMessage::Refuse(message, answer.second);
            return false;
        }
        delete message;
        return true;
    }

    bool ProcessSynchronousMessage(VRXLoopOutMessage* message) override
    {
        Sent& s = sent.back();
        s.synchronous = true;
        s.userReturn = message->GetUserReturn();
        // Replaces the priority recorded at build time with the one the message carries now.
        s.priority = message->GetPriority();
        const std::pair<bool, VRX_Error> answer = Next();
        // The code is written even when the answer is false, so a script entry such as (false,
        // VRX_TIMEOUT) gives the caller both a failed call and its reason.
        if (s.userReturn)
            *s.userReturn = VRX_Return(answer.second);
        delete message;
        return answer.first;
    }

private:
    // Takes the next scripted answer off the front. With a script of two pairs, the third message
    // gets (true, VRX_SUCCESS).
    std::pair<bool, VRX_Error> Next()
    {
        if (script.empty())
            return {true, VRX_SUCCESS};
        std::pair<bool, VRX_Error> answer = script.front();
        script.pop_front();
        return answer;
    }
};

} // namespace InterlockTest
