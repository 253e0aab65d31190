// Doubles and fixtures of the NX device tests: a model class, a loop slot,
// a scripted device side behind the simulated-device seam, a subscriber,
// and a fixture that serves one simulated device on loopback (registered
// with the real port mapper) and connects a real-role device to it.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/NXModelClient.h"
#include "core/VRXApplication.h"
#include "hosts/VRXRPCHost.h"
#include "loops/VRXLoop9Bit.h"
#include "nx/VRXDeviceNX.h"
#include "system/VRXChannel.h"
#include "system/VRXSystem.h"
#include "tests/support/LoopbackTestSupport.h"

namespace NXTest {

using namespace HwLink;

using LoopbackTest::Address;
using LoopbackTest::Image;
using LoopbackTest::PortmapperAvailable;
using LoopbackTest::WaitFor;

// The bytes of a record (or a number) as it lies in memory.
template <class Record>
std::vector<uint8_t> BytesOf(const Record& record)
{
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&record);
    return std::vector<uint8_t>(bytes, bytes + sizeof record);
}

// A model class: the base with one model command (code 10 answered with 0
// and remembered) so that the interlock board can be driven through it.
class TestNX : public VRXDeviceNX {
public:
    TestNX(const char* address, const char* name, VRXDeviceTypes type = R58_DEVICE, unsigned loops = 10,
           VRXHardware* parent = nullptr, VRXSystem* system = nullptr);
    void ProcessDeviceSpecificOutMessage(VRXLoopOutMessage* message) override;
    std::vector<uint8_t> lastModelPayload() const;
    static VRXDeviceNX* Create(const char* address, const char* name, VRXHardware* parent, VRXSystem* system);

private:
    mutable std::mutex _lock;
    std::vector<uint8_t> _modelPayload;
};

// What the scripted device side answers, shared by every instance.
struct Script {
    VRX_Error code = VRX_SUCCESS;
    std::string text;
    bool wentThrough = true;
    // How long each operation takes on the device side.
    std::chrono::milliseconds delay{0};
    // The document Announce and Discover write into the caller's buffer.
    std::string information;
    // GetRegisterContents: added to each value; pairs left out at the end.
    uint32_t registerOffset = 0x100;
    uint32_t registerShortBy = 0;
    // Loop frames with this command are answered with an error.
    int failingCommand = -1;
    // The payload of the answer to SYSTEMCOMMIDENTITY (194).
    std::vector<uint8_t> identity;
    VRX_Error frameError = VRX_WRITE_PROTECTED;
    std::string frameText = "Write protected.";
    bool startUp = true;
    // AddHostToUpdateList subscribes a host that posts to the caller (the
    // remote role), RemoveHostFromUpdateList takes it off and frees it, as
    // a device does.
    bool subscribeHosts = false;
};

struct Call {
    std::string operation;
    std::string detail;
};

// The device side of a simulated device, installed through the seam the
// simulation fills. Each operation is recorded and answered by the script.
class FakeDeviceSide : public AbstractDeviceNX {
public:
    explicit FakeDeviceSide(VRXDeviceNX* device);
    static AbstractDeviceNX* Create(VRXDeviceNX* device);

    static void Reset();
    static void SetScript(const Script& script);
    static std::vector<Call> Calls();
    static bool WaitForCall(const std::string& operation, std::chrono::milliseconds bound = std::chrono::seconds(10));

    bool Announce(XMLNode system, VRX_Return* result) override;
    bool AddHostToUpdateList(const IPConfiguration& host, const UpdateSubscriptionList& list,
                             VRX_Return* result) override;
    bool RemoveHostFromUpdateList(const IPConfiguration& host, VRX_Return* result) override;
    bool SetIPConfiguration(const IPConfiguration& configuration, VRX_Return* result) override;
    bool SetMemoryChannelValue(const MemChannelArgs& args, VRX_Return* result) override;
    bool SetRegisterContents(const RegisterContents& registers, VRX_Return* result) override;
    bool GetRegisterContents(RegisterContents* registers, VRX_Return* result) override;
    bool UploadFPGAFirmware(const FirmwareUpdate& image, VRX_Return* result) override;
    bool UploadOSFirmware(const FirmwareUpdate& image, VRX_Return* result) override;
    bool UploadSecondaryFPGAFirmware(const FirmwareUpdate& image, VRX_Return* result) override;
    bool UploadRealtimeApplication(const FirmwareUpdate& image, VRX_Return* result) override;
    bool Initiate(VRX_Return* result) override;
    bool Abort(VRX_Return* result) override;
    bool ConfigureXML(XMLNode system, VRX_Return* result) override;
    bool UploadMap(const RTMap& map, VRX_Return* result) override;
    bool ArmMap(VRX_Return* result) override;
    bool InitiateMap(int32_t startRow, int32_t second, VRX_Return* result) override;
    bool AbortMap(VRX_Return* result) override;
    bool Discover(VRX_Return* result) override;
    bool ClearError(VRX_Return* result) override;
    bool StartUp() override;
    bool Shutdown() override;
    bool ProcessOutMessage(VRXLoopOutMessage* message) override;
    bool ProcessInMessage(VRXLoopInMessage* message) override;

private:
    bool Answer(const std::string& operation, const std::string& detail, VRX_Return* result);
    bool AnswerDocument(const std::string& operation, const std::string& detail, VRX_Return* result);

    VRXDeviceNX* _device;
};

// Records what a device hands its subscriber.
class RecordingSubscriber : public VRXApplication {
public:
    bool ProcessUpdates(VRX_Return* result) override;
    bool ProcessStatus(DeviceStatus status) override;
    bool ProcessDeviceEvent(DeviceEvent* event) override;
    std::vector<int32_t> types() const;
    std::vector<int32_t> states() const;
    std::vector<std::string> events() const;

private:
    mutable std::mutex _lock;
    std::vector<int32_t> _types;
    std::vector<int32_t> _states;
    std::vector<std::string> _events;
};

// Completion functions of the asynchronous forms land here.
struct Completions {
    static void Record(VRX_Return result);
    static void Reset();
    static std::vector<VRX_Return> Take();
    static bool WaitForCount(size_t count, std::chrono::milliseconds bound = std::chrono::seconds(10));
};

// Both ends of a post live in this process and share the id map, which
// names the played device: while this object lives, the played device's
// blocks are delivered to the PC side's object instead, as a remote PC
// would deliver them to its own.
class ScopedDelivery {
public:
    ScopedDelivery(VRXDeviceNX* played, IUpdateDelivery* pcSide);
    ~ScopedDelivery();
    ScopedDelivery(const ScopedDelivery&) = delete;
    ScopedDelivery& operator=(const ScopedDelivery&) = delete;

private:
    VRXDeviceNX* _played;
};

// While this object lives, played devices of the type get the scripted
// device side, whose AddHostToUpdateList subscribes a host that posts to
// the caller; the script and the completions start empty.
class ScopedScriptedSide {
public:
    explicit ScopedScriptedSide(VRXDeviceTypes type);
    ~ScopedScriptedSide();
    ScopedScriptedSide(const ScopedScriptedSide&) = delete;
    ScopedScriptedSide& operator=(const ScopedScriptedSide&) = delete;

private:
    VRXDeviceTypes _type;
    VRXDeviceNX::ThisDeviceFactory _previous;
};

// Registers the test model and the scripted device side for R58 devices
// and puts back what was registered before.
class NXFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

private:
    VRXDeviceNX::ModelCreator _previousModel = nullptr;
    VRXDeviceNX::ThisDeviceFactory _previousSide = nullptr;
};

// One simulated device served on loopback and a real-role device of the
// same serial number connected to it (not in the id map, as a remote PC's
// device object would be). The simulated side has a loop in slot 1, and
// its system holds the PC's host at 127.0.0.1.
class ServedDevice : public NXFixture {
protected:
    static constexpr const char* kSerial = "0000004711";
    void SetUp() override;
    void TearDown() override;

    std::unique_ptr<VRXSystem> system;
    VRXRPCHost* host = nullptr;
    TestNX* simulated = nullptr;
    TestNX* device = nullptr;
};

// Over a model's own connection, under its lock: the text procedure 1
// (the interface version) answers with code 0, else "(no version)"; and the
// status of a call of a procedure without argument that answers an
// RPCResult (RPC_PROCUNAVAIL for one the program has not).
std::string ModelInterfaceVersion(INXModelClientOwner& model);
int CallModelProcedure(INXModelClientOwner& model, uint32_t procedure);

// A model end to end: this computer's system (its host at 127.0.0.1 and a
// real-role device of the model, "real", with the element children the
// test gives) and a second system of the process that plays it
// ("played"); both started. The played device's generic side is the
// scripted one and subscribes hosts. The id map is the process's: it names
// the played device, as it would in the device's own process.
class PlayedModel : public ::testing::Test {
protected:
    virtual VRXDeviceTypes modelType() const = 0;
    virtual const char* serial() const = 0;
    virtual std::string realChildren() const { return ""; }
    // What makes the played device (null: the model's own creator).
    virtual VRXDeviceNX::ModelCreator playedCreator() const { return nullptr; }
    void SetUp() override;
    void TearDown() override;
    std::string Write(const char* name, const std::string& text);

    VRXSystem pc;
    VRXSystem device;
    VRXHardware* realDevice = nullptr;
    VRXHardware* playedDevice = nullptr;

private:
    VRXDeviceNX::ThisDeviceFactory _previousSide = nullptr;
    bool _registered = false;
    std::string _dir;
};

// The PC's own host (this device) on 127.0.0.1, started; null when its
// service does not start.
std::unique_ptr<VRXRPCHost> StartLocalHost();

// A fixture whose played device posts to this computer: the scripted side
// subscribes hosts and the PC's own host runs. The device subscribed()
// names loses its subscriber before the host goes.
template <class Fixture>
class PostingToThisComputer : public Fixture {
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        if (this->IsSkipped())
            return;
        Script script;
        script.subscribeHosts = true;
        FakeDeviceSide::SetScript(script);
        local = StartLocalHost();
        ASSERT_NE(local, nullptr);
    }
    void TearDown() override
    {
        if (VRXHardware* subscriber = subscribed())
            subscriber->setApplicationSubscriber(nullptr);
        local.reset();
        Fixture::TearDown();
    }
    virtual VRXHardware* subscribed() const = 0;

    std::unique_ptr<VRXRPCHost> local;
};

// One check of a record: the change to a valid record and the refusal
// text; null: the record passes and goes out (corrected where given).
template <class Record>
struct CheckCase {
    const char* name;
    std::function<void(Record&)> change;
    const char* text;
    std::function<void(Record&)> corrected; // empty: sent as it is
};

// One wire of a model's channel grammar: the error it raises, or what the
// channel becomes.
struct WireCase {
    const char* wire;
    const char* error; // null: a good wire
    VRXChannelDataType type;
    VRXChannelDataDirection direction;
    int32_t number;
    bool memory;
};

// Binds a channel named "c" of each wire to the device and checks it
// against its case; a good one keeps the device and neither reads nor
// writes a value.
template <class Channel>
void ExpectWires(VRXHardware* device, const std::vector<WireCase>& cases)
{
    for (const WireCase& c : cases) {
        SCOPED_TRACE(c.wire);
        Channel channel("c", c.wire);
        if (c.error) {
            try {
                channel.SetVRXHardware(device);
                ADD_FAILURE() << "no error";
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), c.error);
            }
            continue;
        }
        channel.SetVRXHardware(device);
        EXPECT_EQ(channel.device(), device);
        EXPECT_EQ(channel.dataType(), c.type);
        EXPECT_EQ(channel.dataDirection(), c.direction);
        EXPECT_EQ(channel.GetHardwareChannelNumber(), c.number);
        EXPECT_EQ(channel.isMemoryChannel(), c.memory);
        EXPECT_FALSE(channel.SetValue(VRXChannel::VRXChannelData()));
        EXPECT_EQ(channel.GetRawUnits().type, VRX_CHANNEL_TYPE_NONE);
    }
}

// A played model whose real-role device has one channel of the given wire,
// typed as the model.
template <class Model>
class SystemFilePair : public PlayedModel {
protected:
    explicit SystemFilePair(const char* channelWire = "analog_in_2") : _channelWire(channelWire) {}

    VRXDeviceTypes modelType() const override { return Model::kType; }
    const char* serial() const override { return "0000007798"; }
    std::string realChildren() const override
    {
        return std::string("<channels><channel name='c' wire='") + _channelWire + "'/></channels>";
    }
    void SetUp() override
    {
        PlayedModel::SetUp();
        real = dynamic_cast<Model*>(realDevice);
        played = dynamic_cast<Model*>(playedDevice);
        if (!IsSkipped() && !HasFatalFailure()) {
            ASSERT_NE(real, nullptr);
            ASSERT_NE(played, nullptr);
        }
    }
    // Registers the PC's host with the played device for these types, on change.
    void Subscribe(std::initializer_list<VRX_DataTypes> types)
    {
        for (VRX_DataTypes type : types)
            real->AddSubscription(DataUpdateSubscription{type, UPDATE_ON_CHANGE});
        VRX_Return registered;
        ASSERT_TRUE(real->AddHostToUpdateList(&registered)) << registered.message;
        ASSERT_EQ(registered.error, VRX_SUCCESS);
    }

    Model* real = nullptr;
    Model* played = nullptr;

private:
    const char* _channelWire;
};

// The same through a channel creator, and then that the device's error
// shows through the raw value of the first wire's channel
// (an accepted one).
void ExpectWires(VRXHardware* device, VRXChannel* (*create)(const char* name, const char* wire),
                 const std::vector<WireCase>& cases);

IPConfiguration Configuration(const char* dotted, const char* name, IPConfigurationMode mode = IP_STATIC_IPV4);

} // namespace NXTest
