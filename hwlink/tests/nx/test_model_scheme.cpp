// The NX model scheme on a model of the test's own with one operation and
// a program of its own: the three command forms and their checks, queued
// model commands, the model client over its connection, the procedure body
// on the played side, and the model program's service shared by the
// played devices of the model.
#include "NXTestSupport.h"

#include <rpc/pmap_clnt.h>
#include <rpc/rpc.h>

#include "client/NXModelClientCall.h"
#include "nx/VRXDeviceNXModel.h"
#include "nx/VRXDeviceNXProgram.h"
#include "programs/VRXProgramTables.h"

using namespace HwLink;
using namespace NXTest;

namespace {

constexpr uint32_t kProbeProgram = 20000099;
constexpr uint32_t kProbeVersion = 1;
constexpr uint32_t kSetLevel = 10;
// The probe borrows an existing device type, so the fixture swaps the factory registered for that
// type while a test runs and puts the former one back afterwards.
constexpr VRXDeviceTypes kProbeType = K27_DEVICE;

// ---- the model's interface and client (client/ in a real model) ----

class AbstractProbeSync {
public:
    virtual bool SetLevel(uint32_t level, VRX_Return* result) = 0;
    virtual ~AbstractProbeSync() = default;
};

class AbstractProbe : public AbstractNXModel<AbstractProbeSync> {
};

// Packs the header and the level into one UnsignedRequest for the wire. The parameter order
// matters: Probe_Client passes this function to ModelCall with the level alone, and ModelCall
// supplies the arguments around it.
int probe_set_level_1(RequestHeader header, uint32_t level, RPCResult* result, CLIENT* client)
{
    UnsignedRequest request{header, level};
    return CallProcedure(client, kSetLevel, &xdr_UnsignedRequest, &request, &xdr_RPCResult, result);
}

class Probe_Client : public NXModelClient<AbstractProbe> {
public:
    using NXModelClient<AbstractProbe>::NXModelClient;
    bool SetLevel(uint32_t level, VRX_Return* result) override
    {
        return ModelCall(model(), result, &probe_set_level_1, level);
    }
};

// ---- the program's table (programs/ in a real model) ----

void probe_service_program_1(svc_req* request, SVCXPRT* transport);

// ---- the model (nx/<Model>/ in a real model) ----

class Probe : public VRXDeviceNXModel<Probe, AbstractProbe, Probe_Client> {
public:
    static constexpr VRXDeviceTypes kType = kProbeType;
    static constexpr unsigned kLoops = 1;
    static constexpr const char* kTypeText = "K27";
    static constexpr const char* kDescription = "Probe";
    static constexpr const char* kStartText = "Probe Started.";
    static constexpr uint32_t kProgram = kProbeProgram;
    static constexpr uint32_t kVersion = kProbeVersion;
    static constexpr bool kClientOnConnect = true;
    // The dispatch function is only declared ahead of the class, because its body needs the table,
    // the table needs serveSetLevel, and that needs the complete Probe.
    static constexpr VRX_RPC::DispatchFunction kDispatch = &probe_service_program_1;
    static constexpr void (*kInstallHandler)() = nullptr;

    Probe(const char* address, const char* name, VRXDeviceTypes type = kProbeType, VRXHardware* parent = nullptr,
          VRXSystem* system = nullptr)
        : VRXDeviceNXModel<Probe, AbstractProbe, Probe_Client>(address, name, type, parent, system)
    {
    }

    // Synchronous form, with its check.
    bool SetLevel(uint32_t level, VRX_Return* result) override
    {
        // This method runs at both ends of a call. The real-role device checks and forwards;
        // serveSetLevel then calls it again on the played device, where the checks run once more
        // before the level is stored. A device that is not running stops here with VRX_REFUSED.
        if (!CheckRunning(result))
            return false;
        StartChecks(result);
        // The level is unsigned, so only the upper end is tested: 100 passes, 101 fails. The check
        // stands before the branch on the role, so both sides apply it.
        if (level > 100)
            return FailCheck(result, VRX_OUT_OF_RANGE, "Level out of range.");
        // Has to come before the forwarding, since a played device has no model client to forward
        // to.
        if (isThisDevice()) {
            // The played side takes it (a simulator would).
            played.store(int(level));
            return true;
        }
        return ForwardToModel(result, [&](AbstractProbe* model) { return model->SetLevel(level, result); });
    }
    int16_t SetLevel(uint32_t level)
    {
        // The inner bool is dropped because the code left in the result is the answer: VRX_SUCCESS
        // for level 8 on a connected probe, VRX_REFUSED on a stopped one.
        return DirectForm([&](VRX_Return* result) { SetLevel(level, result); });
    }
    bool SetLevel(uint32_t level, VRXMessagePriority priority, VRXCompletionFunction callback)
    {
        // True means only that the command was queued. Level 102 is accepted here and fails later,
        // when the message is processed, so the outcome must be read from the callback.
        return QueueModelCommand(kSetLevel, "Probe_SetLevel", level, priority, callback);
    }
    void ProcessDeviceSpecificOutMessage(VRXLoopOutMessage* message) override
    {
        // Other commands are left to the base class, which completes them too; the return keeps
        // them from being completed a second time below. Command 77 ends this way with
        // VRX_NOT_SUPPORTED.
        if (message->GetCommand() != kSetLevel) {
            VRXDeviceNXModelBase::ProcessDeviceSpecificOutMessage(message);
            return;
        }
        VRX_Return result;
        uint32_t level = 0;
        // The payload must have exactly the size of the level, four bytes. With 0, 3 or 5 bytes
        // the result receives VRX_LENGTH_ERROR and SetLevel is not called.
        if (PayloadAs(message, &level, &result))
            SetLevel(level, &result);
        // Stands outside the condition so that a payload of the wrong size reaches the callback as
        // well.
        CompleteModelCommand(message, result);
    }

    // Atomic because the service stores it while the test's own thread waits in a call or reads
    // it. The start value -1 lies outside the accepted levels 0 to 100, so it means that nothing
    // has arrived.
    std::atomic<int> played{-1};
};

bool serveSetLevel(UnsignedRequest& request, RPCResult& result, const CallContext& context)
{
    // The device is looked up by the hash in the request header. The lambda drops the bool of
    // SetLevel, so what travels back is the code and message written to the answer.
    return ServeDeviceCall<Probe>(request.header.deviceIDHash, result, context, true,
                                  [&](Probe* device, VRX_Return* answer) { device->SetLevel(request.value, answer); });
}

const ProgramTable& probeTable()
{
    static const ProcedureRow rows[] = {
        InterfaceVersionRow(),
        MakeRow<UnsignedRequest, RPCResult, &serveSetLevel>(kSetLevel, &xdr_UnsignedRequest, &xdr_RPCResult),
    };
    // The last value is the number of rows and has to grow with the array. Both are static because
    // the returned reference is used after this function ends.
    static const ProgramTable table = {kProbeProgram, kProbeVersion, "probe", "0.0.9.9", rows, 2};
    return table;
}

void probe_service_program_1(svc_req* request, SVCXPRT* transport)
{
    ServeProgram(probeTable(), request, transport);
}

uint16_t registeredPort()
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Gives 0 when the program is not registered, but also when the port mapper cannot be asked,
    // so a 0 says something only where the mapper is known to answer, as in the ModelScheme tests.
    return pmap_getport(&address, kProbeProgram, kProbeVersion, IPPROTO_TCP);
}

// A played probe and a real-role one connected to it.
class ModelScheme : public NXFixture {
protected:
    void SetUp() override
    {
        NXFixture::SetUp();
        // Done before the skip below, because TearDown runs for a skipped test too and registers
        // whatever _previousSide holds.
        _previousSide = VRXDeviceNX::RegisterThisDeviceFactory(kProbeType, &FakeDeviceSide::Create);
        if (!PortmapperAvailable())
            GTEST_SKIP() << "no port mapper on 127.0.0.1";
        system.reset(new VRXSystem());
        played = new Probe("127.0.0.1", "played", kProbeType, nullptr, system.get());
        played->setSerialNumber("0000000505");
        played->setThisDevice(true);
        ASSERT_TRUE(played->StartUp());
        probe = new Probe("127.0.0.1", "probe");
        // Same type and serial number as the played probe, so that both objects stand for one
        // device and the request finds its target.
        probe->setSerialNumber("0000000505");
        probe->setRPCTimeout(std::chrono::seconds(3));
        // The played side is already running at this point; this start connects to it, and the
        // test needs that connection at once.
        ASSERT_TRUE(probe->StartUp());
        ASSERT_TRUE(probe->isConnected());
    }
    void TearDown() override
    {
        // The caller goes first, then the device it calls, and the system last, because the played
        // probe was built with a pointer to it.
        delete probe;
        delete played;
        system.reset();
        VRXDeviceNX::RegisterThisDeviceFactory(kProbeType, _previousSide);
        NXFixture::TearDown();
    }
    std::unique_ptr<VRXSystem> system;
    Probe* played = nullptr;
    Probe* probe = nullptr;

private:
    VRXDeviceNX::ThisDeviceFactory _previousSide = nullptr;
};

} // namespace

TEST_F(NXFixture, ModelOperationsOfAStoppedDeviceAreRefusedWithoutACall)
{
    Probe probe("127.0.0.1", "stopped");
    VRX_Return result;
    EXPECT_FALSE(probe.SetLevel(5, &result));
    EXPECT_EQ(result.error, VRX_REFUSED);
    EXPECT_EQ(probe.SetLevel(5), VRX_REFUSED);
    EXPECT_EQ(probe.modelImplementation(), nullptr);

    // A model client whose connection was never made.
    Probe_Client client(&probe);
    // The device is marked as connected by hand, so the refusal has to come from the client's own
    // missing connection. The failed call also clears the mark, as the last check shows.
    probe.setConnected(true);
    VRX_Return unconnected;
    EXPECT_FALSE(client.SetLevel(5, &unconnected));
    EXPECT_EQ(unconnected.error, VRX_CLIENT_NOT_INITIALISED);
    EXPECT_EQ(unconnected.message, "Client not initialized.");
    EXPECT_FALSE(probe.isConnected());
}

TEST_F(ModelScheme, TheThreeFormsReachThePlayedDeviceThroughTheModelProgram)
{
    EXPECT_NE(dynamic_cast<Probe_Client*>(probe->modelImplementation()), nullptr);
    EXPECT_EQ(played->modelImplementation(), nullptr) << "a played device has no model client";

    VRX_Return result;
    EXPECT_TRUE(probe->SetLevel(7, &result));
    EXPECT_EQ(result.error, VRX_SUCCESS);
    EXPECT_EQ(played->played.load(), 7);
    EXPECT_EQ(probe->SetLevel(8), VRX_SUCCESS);
    EXPECT_EQ(played->played.load(), 8);

    // A failed check answers at once; nothing is sent.
    VRX_Return refused;
    refused.message = "kept";
    EXPECT_FALSE(probe->SetLevel(101, &refused));
    EXPECT_EQ(refused.error, VRX_OUT_OF_RANGE);
    EXPECT_EQ(refused.message, "Level out of range.");
    EXPECT_EQ(played->played.load(), 8);

    // Queued: on the messaging thread, through the same checks.
    EXPECT_TRUE(probe->SetLevel(9, VRX_PRIORITY_NORMAL, &Completions::Record));
    EXPECT_TRUE(probe->SetLevel(102, VRX_PRIORITY_NORMAL, &Completions::Record));
    // Both commands have the same priority, so they complete in the order they were queued: level
    // 9 first, then the refused 102, which leaves 9 in place.
    ASSERT_TRUE(Completions::WaitForCount(2));
    std::vector<VRX_Return> done = Completions::Take();
    EXPECT_EQ(done[0].error, VRX_SUCCESS);
    EXPECT_EQ(done[1].error, VRX_OUT_OF_RANGE);
    EXPECT_EQ(played->played.load(), 9);
}

TEST_F(ModelScheme, QueuedModelCommandsOfTheWrongShapeOrUnknownAreNeverSuccess)
{
    struct Case {
        uint8_t command;
        uint32_t length;
        VRX_Error code;
    } const cases[] = {
        {uint8_t(kSetLevel), 3, VRX_LENGTH_ERROR},
        {uint8_t(kSetLevel), 5, VRX_LENGTH_ERROR},
        {uint8_t(kSetLevel), 0, VRX_LENGTH_ERROR},
        {77, 0, VRX_NOT_SUPPORTED},
    };
    const uint8_t payload[5] = {1, 0, 0, 0, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.command));
        VRXLoopOutMessage* message = probe->GetLoopOutMessage(probe, 0, c.command, "Probe_Shape", c.length ? payload : nullptr,
                                                              c.length, VRX_DEVICE_SPECIFIC_MESSAGE, VRX_PRIORITY_NORMAL);
        // The callback is set before the message is handed over, since the messaging thread may
        // complete it at once. Waiting within the loop ties each completion to its own case.
        message->SetCallback(&Completions::Record);
        ASSERT_TRUE(probe->ProcessOutMessage(message));
        ASSERT_TRUE(Completions::WaitForCount(1));
        EXPECT_EQ(Completions::Take()[0].error, c.code);
    }
    EXPECT_EQ(played->played.load(), -1) << "nothing was sent";
}

TEST_F(ModelScheme, AFailedCallIsReportedAndTheDeviceReconnects)
{
    played->Shutdown();
    VRX_Return result;
    EXPECT_FALSE(probe->SetLevel(3, &result));
    EXPECT_EQ(result.error, VRX_RPC_FAILURE);
    EXPECT_NE(result.message.find("HwLink::RPC_ClientCall"), std::string::npos) << result.message;
    EXPECT_FALSE(probe->isConnected());
    ASSERT_TRUE(played->StartUp());
    // The next queued command reconnects first (one that comes while the
    // device cannot be reached yet fails with 4).
    VRX_Error code = VRX_TIMEOUT;
    // The start value is just a code other than success, so that the loop is entered. Each attempt
    // waits for its own completion before the next is queued.
    for (int attempt = 0; attempt < 20 && code != VRX_SUCCESS; ++attempt) {
        ASSERT_TRUE(probe->SetLevel(4, VRX_PRIORITY_NORMAL, &Completions::Record));
        ASSERT_TRUE(Completions::WaitForCount(1));
        code = Completions::Take()[0].error;
    }
    EXPECT_EQ(code, VRX_SUCCESS);
    EXPECT_TRUE(probe->isConnected());
    EXPECT_EQ(played->played.load(), 4);
}

TEST_F(ModelScheme, PlayedDevicesOfTheModelShareItsServiceUntilTheLastStops)
{
    // Built with the same system as the played probe, which is how the two come to share a
    // service; the different serial number keeps them apart as devices.
    Probe second("127.0.0.1", "second", kProbeType, nullptr, system.get());
    second.setSerialNumber("0000000506");
    second.setThisDevice(true);
    ASSERT_TRUE(second.StartUp());
    EXPECT_EQ(second.modelService(), played->modelService());
    EXPECT_NE(registeredPort(), 0);

    played->Shutdown();
    EXPECT_EQ(second.modelService()->state(), VRX_RPC::SERVICE_RUNNING);
    EXPECT_NE(registeredPort(), 0);
    second.Shutdown();
    EXPECT_EQ(registeredPort(), 0) << "the last one stopped the service";
}
