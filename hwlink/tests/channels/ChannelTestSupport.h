// A bare hardware object, a board that keeps fast-update lists, and channel
// classes that understand wires like "analog_in_3", installed in the channel
// factory for the length of a test.
#pragma once

#include "system/VRXBoardChannel.h"
#include "system/VRXChannel.h"
#include "system/VRXChannelFactory.h"
#include "hardware/VRXHardware.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace ChannelTest {

using namespace HwLink;

// Concrete hardware in which each override does nothing or refuses, so a test sees just what the
// VRXHardware base does itself: its channels, its connected flag and its error state. The type
// given to the constructor matters, because the channel factory picks the creator by it.
class BareHardware : public VRXHardware {
public:
    explicit BareHardware(const char* name, VRXDeviceTypes type) : VRXHardware(name, type, 0) {}

    void MessagingLoop() override {}
    bool StartUp() override { return true; }
    bool ProcessOutMessage(VRXLoopOutMessage* message) override
    {
        // Ownership of the message ends here even though the call reports false, so the sender
        // must not touch or delete it afterwards.
        delete message;
        return false;
    }
    bool ProcessInMessage(VRXLoopInMessage*) override { return false; }
    VRX_Error dataByType(DeviceData*, unsigned*) override { return VRX_NOT_SUPPORTED; }
    VRX_Error returnDataByType(DeviceData*) override { return VRX_NOT_SUPPORTED; }
    bool dataTypeChanged(VRX_DataTypes) override { return false; }
    // No id matches, not even the one that deviceID() returns, so a search by id cannot find this
    // object.
    bool operator==(const DeviceID&) const override { return false; }
    DeviceID deviceID() override { return DeviceID{deviceType(), 0, 0}; }
    VRXLoopOutMessage* GetLoopOutMessage(VRXHardware*, uint8_t, uint8_t, const char*, const void*,
                                         uint32_t, VRXMessageType, VRXMessagePriority) override
    {
        return nullptr;
    }
};

// Counts calls that reach it once its own destructor has begun: those
// would touch freed lists in a real board.
class ListBoard : public BareHardware, public IFastUpdateValueNotifier {
public:
    // The callback is a plain function that takes the channel as its argument. Keeping both
    // together lets removal go by the channel alone.
    typedef std::pair<FastUpdateValueAvailableFunction, VRXChannel*> Entry;

    explicit ListBoard(const char* name = "board", VRXDeviceTypes type = W53_BOARD)
        : BareHardware(name, type)
    {
    }
    // The destructor body runs before the member lists and the bases are torn down, so the flag is
    // up from the start of the teardown.
    ~ListBoard() override { destroyed = true; }

    void AddFastUpdateValueAvailableCallback(FastUpdateValueAvailableFunction function,
                                             VRXChannel* channel, bool input) override
    {
        if (destroyed)
            ++callsAfterDestruction();
        (input ? inputs : outputs).push_back(Entry(function, channel));
    }
    void RemoveFastUpdateValueAvailableCallbacks(VRXChannel* channel) override
    {
        if (destroyed)
            ++callsAfterDestruction();
        // The caller does not say which direction the channel had, so both lists are searched.
        // erase() returns the iterator after the removed entry, so the loop steps forward itself
        // just for entries it keeps. A channel listed twice goes completely: {c, d, c} without c
        // becomes {d}.
        for (std::vector<Entry>* list : {&inputs, &outputs})
            for (auto it = list->begin(); it != list->end();)
                it = it->second == channel ? list->erase(it) : it + 1;
    }

    // What a fast update does: tell every listed channel.
    void FastUpdate()
    {
        // The loops walk the live vectors, so a callback must not add or remove channels while an
        // update runs.
        for (const Entry& entry : inputs)
            entry.first(entry.second);
        for (const Entry& entry : outputs)
            entry.first(entry.second);
    }

    // The counter belongs to the class and not to a board, so a test can still read it when the
    // board is gone. All boards share it, and a test that relies on it has to set it to 0 first.
    static int& callsAfterDestruction()
    {
        static int count = 0;
        return count;
    }

    std::vector<Entry> inputs;
    std::vector<Entry> outputs;
    bool destroyed = false;
};

// Wires "<analog|digital|integer>_<in|out>_<n>"; n becomes the hardware
// channel number. Anything else throws, as the model classes do.
template <class Base>
class WireChannel : public Base {
public:
    // The wire is not parsed here. A channel that was just constructed has no type or direction
    // until ResolveDataTypeAndDirection() has run.
    WireChannel(const char* name, const char* wire) : Base(name, wire) {}

    void ResolveDataTypeAndDirection() override
    {
        // Base is a template parameter, so its members are found only through "this->".
        const std::string wire = this->GetWireName();
        // For "analog_in_3" first is 6 and last is 9, which gives "analog", "in" and "3". "analog"
        // has no underscore and "analog_3" has the same one at both ends, so both are refused.
        const size_t first = wire.find('_');
        const size_t last = wire.rfind('_');
        if (first == std::string::npos || first == last)
            Fail();
        const std::string kind = wire.substr(0, first);
        const std::string direction = wire.substr(first + 1, last - first - 1);
        const std::string number = wire.substr(last + 1);
        if (kind == "analog")
            this->setDataType(VRX_CHANNEL_ANALOG);
        else if (kind == "digital")
            this->setDataType(VRX_CHANNEL_DIGITAL);
        else if (kind == "integer")
            this->setDataType(VRX_CHANNEL_INTEGER);
        else
            Fail();
        // The data type is already set here, so a throw from now on leaves the channel half
        // resolved.
        if (direction == "in")
            this->setDataDirection(VRX_CHANNEL_IN);
        else if (direction == "out")
            this->setDataDirection(VRX_CHANNEL_OUT);
        else
            Fail();
        // atoi() cannot report bad text, so everything but digits is turned away first. That
        // covers a sign, trailing letters and the empty number of "analog_in_".
        if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
            Fail();
        this->setHardwareChannelNumber(std::atoi(number.c_str()));
    }

    // Stands in for the write to a device: the value is recorded in call order and accepted, with
    // no scaling or limit check of its own.
    bool SetValue(const VRXChannel::VRXChannelData& value) override
    {
        written.push_back(value);
        return true;
    }

    // Lets a test put a raw value into the channel as if the device had delivered it.
    void SetRaw(const VRXChannel::VRXChannelData& value) { this->SetRawUnits(value); }

    std::vector<VRXChannel::VRXChannelData> written;

private:
    // [[noreturn]] tells the compiler that no path goes on after a failed check. The text is
    // compared word for word by the test of rejected wires, so a change here has to be made there
    // too.
    [[noreturn]] void Fail()
    {
        throw std::runtime_error(std::string("Invalid wire assignment in test channel ") +
                                 this->GetName() + " : " + this->GetWireName());
    }
};

typedef WireChannel<VRXChannel> DeviceChannel;
typedef WireChannel<VRXBoardChannel> BoardChannel;

// The type has to name the member of value that was filled, since readers choose the member by it.
inline VRXChannel::VRXChannelData Analog(float value)
{
    VRXChannel::VRXChannelData data;
    data.type = VRX_CHANNEL_ANALOG;
    data.value.analog = value;
    return data;
}

inline VRXChannel::VRXChannelData Digital(bool value)
{
    VRXChannel::VRXChannelData data;
    data.type = VRX_CHANNEL_DIGITAL;
    data.value.digital = value;
    return data;
}

// Board channels for W53 boards, device channels for R58 devices; the
// collection starts and ends empty.
class ChannelFixture : public ::testing::Test {
protected:
    // Leftover channels go before the creators are replaced. Register() hands back the former
    // creator through its last argument, which TearDown() needs.
    void SetUp() override
    {
        VRXChannel::ClearVRXChannelCollection();
        ASSERT_TRUE(VRXChannelFactory::Register(W53_BOARD, &MakeBoardChannel, &_previousBoard));
        ASSERT_TRUE(VRXChannelFactory::Register(R58_DEVICE, &MakeDeviceChannel, &_previousDevice));
    }
    void TearDown() override
    {
        // The test's channels are freed first; then the factory gets back what it had, so later
        // tests in the same process do not receive these classes.
        VRXChannel::ClearVRXChannelCollection();
        VRXChannelFactory::Register(W53_BOARD, _previousBoard);
        VRXChannelFactory::Register(R58_DEVICE, _previousDevice);
    }

    // The factory takes plain function pointers, hence static members. The new channel belongs to
    // whoever asked for it.
    static VRXChannel* MakeBoardChannel(const char* name, const char* wire)
    {
        return new BoardChannel(name, wire);
    }
    static VRXChannel* MakeDeviceChannel(const char* name, const char* wire)
    {
        return new DeviceChannel(name, wire);
    }

    // Copies the text, so the result can still be compared after the channels are freed.
    static std::vector<std::string> Names(const std::vector<VRXChannel*>& channels)
    {
        std::vector<std::string> names;
        for (VRXChannel* channel : channels)
            names.push_back(channel->GetName());
        return names;
    }
    static std::vector<std::string> Wires(const std::vector<VRXChannel*>& channels)
    {
        std::vector<std::string> wires;
        for (VRXChannel* channel : channels)
            wires.push_back(channel->GetWireName());
        return wires;
    }
    // This is the live collection and no copy: it changes with each add or clear, so it may be
    // read only while no other thread alters it.
    static std::vector<VRXChannel*>& Collection() { return *VRXChannel::GetVRXChannelCollection(); }

    // A device element from XML text.
    static XMLNode Parse(const char* text)
    {
        XMLResults results;
        XMLNode node = XMLNode::parseString(text, "device", &results);
        // ASSERT_EQ would not compile in a function that returns a value, so a parse error is
        // recorded with its text and the node is returned anyway.
        EXPECT_EQ(results.error, XML_ERROR_NONE) << text;
        return node;
    }

private:
    VRXChannelFactory::Creator _previousBoard = nullptr;
    VRXChannelFactory::Creator _previousDevice = nullptr;
};

} // namespace ChannelTest
