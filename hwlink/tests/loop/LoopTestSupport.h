// Small stand-ins for the loop message tests: a hardware object of a chosen
// type and a subscriber that records what it is told.
#pragma once

#include "core/VRXApplication.h"
#include "hardware/VRXHardware.h"
#include "hardware/VRXLoopOutMessage9Bit.h"

#include <cstdint>
#include <vector>

namespace LoopTest {

using namespace HwLink;

// The least that makes VRXHardware concrete: the message and data hooks refuse or do nothing, so
// what the tests observe comes from the base class and the messages.
class StubHardware : public VRXHardware {
public:
    explicit StubHardware(VRXDeviceTypes type) : VRXHardware("stub", type, 0) {}
    void MessagingLoop() override {}
    bool StartUp() override { return true; }
    bool ProcessOutMessage(VRXLoopOutMessage*) override { return false; }
    bool ProcessInMessage(VRXLoopInMessage*) override { return false; }
    VRX_Error dataByType(DeviceData*, unsigned*) override { return VRX_NOT_SUPPORTED; }
    VRX_Error returnDataByType(DeviceData*) override { return VRX_NOT_SUPPORTED; }
    bool dataTypeChanged(VRX_DataTypes) override { return false; }
    bool operator==(const DeviceID&) const override { return false; }
    DeviceID deviceID() override { return DeviceID{deviceType(), 0, 0}; }
    VRXLoopOutMessage* GetLoopOutMessage(VRXHardware* source, uint8_t loop, uint8_t command,
                                         const char* name, const void* payload, uint32_t length,
                                         VRXMessageType type, VRXMessagePriority priority) override
    {
        // The caller receives a new message and must see to its deletion. The address is fixed at
        // 0.
        return new VRXLoopOutMessage9Bit(source, loop, 0, command, name, payload, length, type,
                                         priority);
    }
};

// Keeps a copy of each result in order of arrival, so tests can count them and compare them with
// what the caller got.
class RecordingSubscriber : public VRXApplication {
public:
    bool ProcessSingleUpdate(const VRX_Return* result) override
    {
        results.push_back(*result);
        return true;
    }
    std::vector<VRX_Return> results;
};

// Sets the process-wide tag counter.
inline void SetMasterTag(uint32_t value)
{
    // The counter is shared by the whole process, so it is written under its own lock.
    VRXLoopOutMessage::tagLock.GetLock();
    VRXLoopOutMessage::masterTag = value;
    VRXLoopOutMessage::tagLock.ReleaseLock();
}

// A reply frame as a controller sends it: header, data, and the 16-bit sum
// over everything before it. declaredLength overrides the length field.
inline std::vector<uint8_t> ReplyFrame(uint8_t loop, uint8_t address, uint8_t status, uint32_t tag,
                                       const std::vector<uint8_t>& data,
                                       int64_t declaredLength = -1)
{
    // An override changes the length field and leaves the data alone, which gives frames whose
    // length is wrong but whose sum is right.
    const uint32_t n = declaredLength < 0 ? uint32_t(data.size()) : uint32_t(declaredLength);
    // Tag and length go low byte first: tag 0x01020304 becomes 04 03 02 01.
    const uint8_t header[12] = {loop, address, status, 0,
                                uint8_t(tag), uint8_t(tag >> 8), uint8_t(tag >> 16), uint8_t(tag >> 24),
                                uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
    std::vector<uint8_t> frame;
    frame.reserve(sizeof header + data.size() + 2);
    for (uint8_t b : header)
        frame.push_back(b);
    for (uint8_t b : data)
        frame.push_back(b);
    // Loop 1, address 3, status 1, tag 0 and one data byte 2 add up to 1 + 3 + 1 + 1 + 2 = 8, the
    // second-last 1 being the length, so the frame ends in 08 00. Of larger sums the low 16 bits
    // are sent.
    uint32_t sum = 0;
    for (uint8_t b : frame)
        sum += b;
    frame.push_back(uint8_t(sum));
    frame.push_back(uint8_t(sum >> 8));
    return frame;
}

} // namespace LoopTest
