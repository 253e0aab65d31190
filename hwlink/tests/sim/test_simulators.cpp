// The model simulators of the real-time controllers behind a played
// device, and what a played device answers without a simulator.
#include "SimTestSupport.h"

#include <cstring>

#include "sim/Device_Sim.h"
#include "sim/RTControllerSim.h"
#include "sim/VRXDeviceNX_Server.h"
#include "sim/VRXSimulators.h"

using namespace HwLink;
using namespace SimTest;

namespace {

// Checks the controller simulators from the device's side: the records they send unasked, the
// configuration word they keep, and the refusal of a model command when a device has no simulator.
// Each test plays a device through the shared fixture and compares what comes back through Send or
// MessageLog with the simulator's own state. The simulator is made while the device is played, so
// the registry has to be changed before that.
class Simulators : public PlayedSystem {};

const VRXDeviceTypes kControllers[] = {R58_DEVICE, R47_DEVICE};

// Gives null when the device is not backed by a server, has no simulator, or has one of another
// kind.
RTControllerSim* simulatorOf(VRXDeviceNX* device)
{
    auto* server = dynamic_cast<VRXDeviceNX_Server*>(device->implementation());
    return server ? dynamic_cast<RTControllerSim*>(server->simulator()) : nullptr;
}

} // namespace

TEST_F(Simulators, ControllersSendZeroRecordsStartedOrNot)
{
    for (VRXDeviceTypes type : kControllers) {
        SCOPED_TRACE(VRXHardware::deviceTypeString(type));
        VRXDeviceNX* device = Play(type, type == R58_DEVICE ? "0000000201" : "0000000202");
        ASSERT_TRUE(simulatorOf(device));
        // The uninitiated pass has to come first, because the second pass initiates the same
        // device.
        for (bool initiated : {false, true}) {
            SCOPED_TRACE(initiated ? "initiated" : "never initiated");
            if (initiated) {
                VRX_Return result;
                ASSERT_TRUE(device->Initiate(&result));
            }
            MessageLog::Attach(device);
            ASSERT_TRUE(WaitFor([] { return MessageLog::Take().size() >= 1; }));
            std::vector<Processed> records;
            ASSERT_TRUE(WaitFor([&] {
                for (const Processed& entry : MessageLog::Take()) {
                    // Only entries with command 0 are collected as records, over as many polls as
                    // it takes to have three.
                    if (entry.command == 0)
                        records.push_back(entry);
                }
                return records.size() >= 3;
            }));
            for (const Processed& record : records) {
                EXPECT_EQ(record.messageType, VRX_SINGLE_IO_MESSAGE);
                EXPECT_EQ(record.code, VRX_SUCCESS);
                // Compares length and content: exactly 36 bytes, all zero.
                EXPECT_EQ(record.data, std::vector<uint8_t>(36, 0));
            }
            MessageLog::Detach(device);
        }
        EXPECT_EQ(simulatorOf(device)->state(), 0) << "Start and Stop leave the state byte alone";
    }
}

TEST_F(Simulators, ControllersKeepTheHardwareConfigurationWord)
{
    VRXDeviceNX* device = Play(R58_DEVICE, "0000000203");
    // The cases run in order on one device, so the kept word carries over. On a little-endian
    // machine the first leaves 0x12345678 and the second leaves 1; the two refused ones must leave
    // that 1 in place.
    const struct {
        const char* name;
        uint8_t command;
        std::vector<uint8_t> payload;
        int32_t code;
        const char* text;
    } cases[] = {
        {"the word", 20, {0x78, 0x56, 0x34, 0x12}, VRX_SUCCESS, ""},
        {"a longer record keeps its first word", 20, {1, 0, 0, 0, 9, 9, 9, 9}, VRX_SUCCESS, ""},
        {"short", 20, {1, 2}, VRX_LENGTH_ERROR, "Invalid payload length."},
        {"another code", 21, {0, 0, 0, 0}, VRX_UNKNOWN_COMMAND, "ERROR: Command does not exist."},
    };
    uint32_t kept = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A filler that no case sends, so a reply that writes nothing here cannot pass for the
        // kept word.
        uint32_t answer = 0xDEADBEEF;
        VRX_Return result;
        result.data = &answer;
        EXPECT_EQ(Send(device, c.command, VRX_DEVICE_SPECIFIC_MESSAGE, c.payload.data(), uint32_t(c.payload.size()),
                       0, 0, &result),
                  c.code);
        EXPECT_EQ(result.message, c.text);
        if (c.code == VRX_SUCCESS) {
            std::memcpy(&kept, c.payload.data(), 4);
            EXPECT_EQ(answer, kept) << "the reply carries the word kept";
        }
        EXPECT_EQ(simulatorOf(device)->hardwareConfiguration(), kept);
    }
}

TEST_F(Simulators, AModelCommandWithoutSimulatorIsAnsweredAtOnce)
{
    // With no creator registered, the device comes up without a simulator. The saved creator goes
    // back right after Play, as later tests use the same registry.
    const VRXSimulators::DeviceCreator saved = VRXSimulators::RegisterDevice(R47_DEVICE, nullptr);
    VRXDeviceNX* device = Play(R47_DEVICE, "0000000204");
    VRXSimulators::RegisterDevice(R47_DEVICE, saved);
    // Sixty seconds, far above the five allowed below, so a call that merely ran into its time-out
    // would fail the test.
    device->setSynchronousTimeout(60000);
    ASSERT_FALSE(static_cast<VRXDeviceNX_Server*>(device->implementation())->simulator());

    const auto before = std::chrono::steady_clock::now();
    VRX_Return result;
    EXPECT_EQ(Send(device, 20, VRX_DEVICE_SPECIFIC_MESSAGE, "abcd", 4, 0, 0, &result), VRX_REFUSED);
    EXPECT_EQ(result.message, "ERROR: simulator not ready.");
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));

    // The generic side works without one.
    EXPECT_TRUE(device->Initiate(&result));
    EXPECT_EQ(result.error, VRX_SUCCESS);
}
