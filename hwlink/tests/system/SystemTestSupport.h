// Small hardware, host and factory doubles for the system model: every
// object the system file names is a TestDevice that remembers its element
// and writes it back, so load / write / load can be compared as text.
#pragma once

#include "hardware/VRXHardware.h"
#include "system/VRXHost.h"
#include "hardware/VRXLoopInMessage.h"
#include "system/VRXSystem.h"
#include "platform/XMLNode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace SystemTest {

using namespace HwLink;

// Each object enters itself in a shared live set and counts its starts and shutdowns, so a test
// can check both lifetime and calls. No thread is run.
class TestDevice : public VRXHardware {
public:
    TestDevice(const char* name, VRXDeviceTypes type, const char* element, unsigned slots = 0,
               VRXHardware* parent = nullptr)
        : VRXHardware(name, type, slots, parent), element(element)
    {
        alive().insert(this);
    }
    ~TestDevice() override
    {
        alive().erase(this);
        ++destroyed();
    }

    // A function-local static gives the whole test program one set without a separate definition.
    // It is not locked, so devices are to be created and destroyed on one thread at a time.
    static std::set<TestDevice*>& alive()
    {
        static std::set<TestDevice*> objects;
        return objects;
    }
    // The count is not reset between tests; compare it with a value taken earlier in the same
    // test.
    static int& destroyed()
    {
        static int count = 0;
        return count;
    }
    // Looks the pointer up by value and does not read the object, so the question can be asked
    // about a deleted device. A dynamic_cast would need the object itself. The pointer must be to
    // a TestDevice, present or past.
    static bool isAlive(const VRXHardware* object)
    {
        return alive().count(const_cast<TestDevice*>(static_cast<const TestDevice*>(object))) != 0;
    }

    void MessagingLoop() override {}
    // Starts no thread. The running flag follows startResult, so a device told to fail also does
    // not count as running.
    bool StartUp() override
    {
        ++starts;
        _running.store(startResult);
        return startResult;
    }
    // Counts each call, including one on a device that was not started, before the base does its
    // part.
    bool Shutdown() override
    {
        ++shutdowns;
        return VRXHardware::Shutdown();
    }
    bool ProcessOutMessage(VRXLoopOutMessage*) override { return false; }
    // The message belongs to this device once handed over, so it is freed here and reported as
    // handled.
    bool ProcessInMessage(VRXLoopInMessage* message) override
    {
        delete message;
        return true;
    }
    VRX_Error dataByType(DeviceData*, unsigned*) override { return VRX_NOT_SUPPORTED; }
    VRX_Error returnDataByType(DeviceData*) override { return VRX_NOT_SUPPORTED; }
    bool dataTypeChanged(VRX_DataTypes) override { return false; }
    // Compares the type alone; loop and address in the id play no part.
    bool operator==(const DeviceID& id) const override { return id.type == deviceType(); }
    DeviceID deviceID() override { return DeviceID{deviceType(), 0, 0}; }
    VRXLoopOutMessage* GetLoopOutMessage(VRXHardware*, uint8_t, uint8_t, const char*, const void*,
                                         uint32_t, VRXMessageType, VRXMessagePriority) override
    {
        return nullptr;
    }

    // Writes back the attributes it was read with and, as deep as asked,
    // its loops and boards.
    void toXML(XMLNode* node, int depth) const override
    {
        for (const auto& attribute : attributes)
            node->addAttribute(attribute.first.c_str(), attribute.second.c_str());
        // Each level down gets one less. With depth 3 a controller writes its loops at 2, these
        // write their boards at 1, and the boards stop here after their attributes.
        if (depth < 2)
            return;
        // Slot 0 holds the "loops" group and slot 1 the "boards" group. A group is added to the
        // node at its first child, so a device without loops gets no empty element that would
        // spoil the text comparison.
        XMLNode groups[2];
        for (VRXHardware* sub : _subDevices) {
            // The cast gives null for an empty slot as well as for hardware that is not a
            // TestDevice; both are left out.
            auto* device = dynamic_cast<TestDevice*>(sub);
            if (!device)
                continue;
            const bool loop = device->element == "loop";
            XMLNode& group = groups[loop ? 0 : 1];
            if (group.isEmpty())
                group = node->addChild(loop ? "loops" : "boards");
            XMLNode child = group.addChild(device->element.c_str());
            device->toXML(&child, depth - 1);
        }
    }

    std::string element;
    std::vector<std::pair<std::string, std::string>> attributes;
    // Set to false before StartUp to play a device that fails to start.
    bool startResult = true;
    int starts = 0;
    int shutdowns = 0;
};

// Besides its own counters, this host follows which host is marked as this process, through
// installed() and the RPC host of VRXSystem.
class TestHost : public VRXHost {
public:
    explicit TestHost(const VRXHost::Description& description, uint32_t idHash = 0)
        : VRXHost(description.name.c_str(), RPC_HOST, nullptr), description(description),
          _idHash(idHash)
    {
        ++alive();
    }
    ~TestHost() override
    {
        --alive();
        // Both pointers are cleared only if they still name this object. When another host was
        // marked later, the death of this one leaves that host in place.
        if (installed() == this)
            installed() = nullptr;
        if (VRXSystem::RPCHost() == this)
            VRXSystem::SetRPCHost(nullptr);
    }
    // Stands in for the update delivery that the host played by this
    // process takes over when it is marked, and drops when it dies.
    static TestHost*& installed()
    {
        static TestHost* host = nullptr;
        return host;
    }
    static int& alive()
    {
        static int count = 0;
        return count;
    }

    uint32_t IPAddress() const override { return description.address; }
    // An idHash of 0 means none was given, and the address stands in for it. Hosts made by
    // CreateTestHost take this path.
    uint32_t deviceIDHash() const override { return _idHash ? _idHash : IPAddress(); }
    // As the RPC host does: the host played by this process serves updates.
    void setThisDevice(bool on) override
    {
        // Unmarking changes only the base flag: installed() and the RPC host keep their values
        // until another host is marked, this one dies or the fixture tears down.
        VRXHost::setThisDevice(on);
        if (on) {
            VRXSystem::SetRPCHost(this);
            installed() = this;
        }
    }
    void MessagingLoop() override {}
    bool StartUp() override
    {
        ++starts;
        return startResult;
    }
    bool Shutdown() override
    {
        ++shutdowns;
        return true;
    }
    bool ProcessOutMessage(VRXLoopOutMessage*) override { return false; }
    bool ProcessInMessage(VRXLoopInMessage* message) override
    {
        delete message;
        return true;
    }
    VRX_Error dataByType(DeviceData*, unsigned*) override { return VRX_NOT_SUPPORTED; }
    VRX_Error returnDataByType(DeviceData*) override { return VRX_NOT_SUPPORTED; }
    bool dataTypeChanged(VRX_DataTypes) override { return false; }
    void toXML(XMLNode* node, int) const override
    {
        // Unlike TestDevice, which fills the node it is given, a host adds its own "host" child to
        // it. The localhost and timeout attributes appear only when they apply, so a host without
        // a timeout does not gain one by being written.
        XMLNode host = node->addChild("host");
        host.addAttribute("ip", description.ip.c_str());
        host.addAttribute("name", description.name.c_str());
        if (isThisDevice())
            host.addAttribute("localhost", "true");
        if (description.hasTimeout)
            host.addAttribute("timeout", std::to_string(description.timeout).c_str());
    }

    VRXHost::Description description;
    bool startResult = true;
    int starts = 0;
    int shutdowns = 0;

private:
    uint32_t _idHash;
};

inline VRXHost* CreateTestHost(const VRXHost::Description& description)
{
    return new TestHost(description);
}

// Loops carry no type, so their text is not looked at. For the other kinds VRX_DEVICE_NONE is the
// mark of an unknown type, which the factory turns into an error.
inline VRXDeviceTypes TypeOf(VRXSystem::DeviceKind kind, const char* text)
{
    if (kind == VRXSystem::LOOP_KIND)
        return VRX_DEVICE_NONE;
    return VRXDeviceTypeFromString(text);
}

// One factory for every kind; which kind it serves is fixed by the
// template argument so that each registry slot gets its own function.
template <VRXSystem::DeviceKind Kind>
VRXSystem::CreatedDevice CreateTestDevice(const XMLNode& node, VRXHardware* parent,
                                          std::string* error)
{
    VRXSystem::CreatedDevice made;
    const char* name = node.getAttribute("name");
    const char* typeText = node.getAttribute("type");
    // Lets a system file make the factory throw, before this device is created. The value "other"
    // throws an int, which a handler for std::exception does not catch; any other value throws a
    // runtime_error.
    if (const char* how = node.getAttribute("throw")) {
        if (std::strcmp(how, "other") == 0)
            throw 42;
        throw std::runtime_error("value \"throw\" cannot be read");
    }
    // Only loops may go without a name; they get one made from their number below.
    if (!name && Kind != VRXSystem::LOOP_KIND) {
        *error = "no \"name\" attribute";
        return made;
    }
    VRXDeviceTypes type = TypeOf(Kind, typeText ? typeText : "");
    // A missing type is read as empty text and so ends up here too, reported as unknown type "".
    if (Kind != VRXSystem::LOOP_KIND && type == VRX_DEVICE_NONE) {
        *error = std::string("unknown type \"") + (typeText ? typeText : "") + "\"";
        return made;
    }
    const char* element = Kind == VRXSystem::LOOP_KIND    ? "loop"
                          : Kind == VRXSystem::BOARD_KIND ? "board"
                                                          : "loopcontroller";
    const unsigned slots = Kind == VRXSystem::BOARD_KIND ? 0 : 10;
    // A loop without a name but with number 3 is called "loop_3"; without a number it becomes
    // "loop_?".
    std::string loopName = name ? name : std::string("loop_") + (node.getAttribute("number") ? node.getAttribute("number") : "?");
    auto* device = new TestDevice(loopName.c_str(), type, element, slots, parent);
    // Attributes are kept in the order of this list, not that of the file. An element that gives
    // type before name is written back with name first, and attributes not listed here are
    // dropped.
    for (const char* attribute : {"name", "type", "ip", "port", "id", "number", "address"}) {
        if (const char* value = node.getAttribute(attribute))
            device->attributes.emplace_back(attribute, value);
    }

    XMLNode loops = node.getChildNode("loops");
    for (int i = 0; i < loops.nChildNode("loop"); ++i) {
        XMLNode loopNode = loops.getChildNode("loop", i);
        // Children are made through the registry and not by a direct call, so whatever factory is
        // registered for the kind is the one used.
        VRXSystem::CreatedDevice loop =
            VRXSystem::CreateDevice(VRXSystem::LOOP_KIND, loopNode, device, error);
        // Numbers in the file count from 1 and slots from 0: number 1 goes to slot 0, number 10 to
        // slot 9. A missing number gives 0, and 0 - 1 as unsigned is 4294967295, far outside the
        // 10 slots.
        const int number = std::atoi(loopNode.getAttribute("number") ? loopNode.getAttribute("number") : "0");
        // A loop that was refused a slot still belongs to this function and is deleted here;
        // deleting null does nothing. The general message is set only when the loop's own factory
        // left no reason, so the more exact one survives.
        if (!loop.hardware || !device->AddSubDevice(loop.hardware, unsigned(number - 1))) {
            delete loop.hardware;
            if (error->empty())
                *error = "bad loop number";
            delete device;
            return made;
        }
    }
    XMLNode boards = node.getChildNode("boards");
    for (int i = 0; i < boards.nChildNode("board"); ++i) {
        VRXSystem::CreatedDevice board = VRXSystem::CreateDevice(
            VRXSystem::BOARD_KIND, boards.getChildNode("board", i), device, error);
        // The board's factory has already put the reason in error, so only the half-built device
        // is removed.
        if (!board.hardware) {
            delete device;
            return made;
        }
        device->AddSubDevice(board.hardware);
    }

    made.hardware = device;
    if (Kind == VRXSystem::DEVICE_NX_KIND) {
        const char* id = node.getAttribute("id");
        // Base 0 lets the prefix choose the number system: "0x10" gives 16 and "16" gives 16 as
        // well. A missing id gives 0.
        made.idHash = id ? uint32_t(std::strtoul(id, nullptr, 0)) : 0;
        // Never dereferenced by the system: it only files the pointer.
        made.deviceNX = reinterpret_cast<VRXDeviceNX*>(device);
    }
    return made;
}

// Registers the doubles for the duration of a test and puts back whatever
// was registered before.
class SystemFixture : public ::testing::Test {
protected:
    // TearDown turns the index of _previous back into a DeviceKind, so each saved factory must sit
    // at the index equal to its kind's value.
    void SetUp() override
    {
        _previous[0] = VRXSystem::RegisterDeviceFactory(
            VRXSystem::LOOP_CONTROLLER_KIND, &CreateTestDevice<VRXSystem::LOOP_CONTROLLER_KIND>);
        _previous[1] = VRXSystem::RegisterDeviceFactory(
            VRXSystem::BOOT_LOADER_KIND, &CreateTestDevice<VRXSystem::BOOT_LOADER_KIND>);
        _previous[2] = VRXSystem::RegisterDeviceFactory(
            VRXSystem::DEVICE_NX_KIND, &CreateTestDevice<VRXSystem::DEVICE_NX_KIND>);
        _previous[3] = VRXSystem::RegisterDeviceFactory(VRXSystem::LOOP_KIND,
                                                        &CreateTestDevice<VRXSystem::LOOP_KIND>);
        _previous[4] = VRXSystem::RegisterDeviceFactory(VRXSystem::BOARD_KIND,
                                                        &CreateTestDevice<VRXSystem::BOARD_KIND>);
        _previousHost = VRXHost::RegisterCreator(RPC_HOST, &CreateTestHost);
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/tb-system-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        _dir = pattern;
    }
    void TearDown() override
    {
        for (int kind = 0; kind < VRXSystem::DEVICE_KIND_COUNT; ++kind)
            VRXSystem::RegisterDeviceFactory(VRXSystem::DeviceKind(kind), _previous[kind]);
        VRXHost::RegisterCreator(RPC_HOST, _previousHost);
        // These pointers outlive a test, so they are cleared to keep the next one from finding a
        // host of this one.
        VRXSystem::SetRPCHost(nullptr);
        TestHost::installed() = nullptr;
        std::system(("rm -rf '" + _dir + "'").c_str());
    }

    std::string WriteFile(const std::string& name, const std::string& text)
    {
        const std::string path = _dir + "/" + name;
        // The stream is a temporary that is closed at the end of the statement, so the text is on
        // disk before the path is returned.
        std::ofstream(path) << text;
        return path;
    }

    static std::string Text(const XMLNode& node)
    {
        // The string is allocated by the XML library and has to be released with free, hence the
        // copy. A null result becomes empty text.
        char* text = node.createXMLString(1);
        std::string copy = text ? text : "";
        std::free(text);
        return copy;
    }

    std::string _dir;
    VRXSystem::DeviceFactory _previous[VRXSystem::DEVICE_KIND_COUNT] = {};
    VRXHost::Creator _previousHost = nullptr;
};

} // namespace SystemTest
