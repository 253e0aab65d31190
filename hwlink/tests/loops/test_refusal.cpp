#include "LoopsTestSupport.h"

#include "hosts/VRXLegacyHost.h"
#include "hosts/VRXRPCHost.h"
#include "hardware/VRXLoopOutMessage9Bit.h"

#include <functional>

using namespace HwLink;
using namespace LoopsTest;

namespace {

// Counts its own destruction, to see that a refused command is freed once.
class CountedMessage : public VRXLoopOutMessage9Bit {
public:
    CountedMessage(VRXHardware* source, uint8_t loop, uint8_t address, VRXMessageType type,
                   int* deaths)
        : VRXLoopOutMessage9Bit(source, loop, address, 251, "GETVALUE", VRXHardware::emptyArg, 2,
                                type, VRX_PRIORITY_HIGH),
          _deaths(deaths)
    {
    }
    ~CountedMessage() override { ++*_deaths; }

private:
    int* _deaths;
};

class IdleHost : public VRXLegacyHost {
public:
    IdleHost() : VRXLegacyHost("host", RPC_HOST) {}
    void MessagingLoop() override {}
    uint32_t IPAddress() const override { return 0x0100007F; }
};

class Refusal : public ControllerFixture {};

} // namespace

// Whoever refuses a command has completed it once with its own code and
// freed it; the caller hears the code through its callback or its result.
TEST_F(Refusal, RefusedCommandIsCompletedAndFreedOnce)
{
    IdleHost host;
    VRXLoop9Bit orphan("orphan", 3, nullptr);
    VRXRPCHost relay("127.0.0.1", "relay", nullptr, RPC_HOST);
    struct Case {
        const char* name;
        VRXHardware* refuser;
        uint8_t loop;
        uint8_t address;
        VRXMessageType type;
        bool sourced; // the command names a board of the loop as its sender
        VRX_Error code;
        std::function<void(bool)> disable;
    } cases[] = {
        {"controller, messaging disabled", controller.get(), 1, 2, VRX_GENERIC_BOARD_MESSAGE, true,
         VRX_REFUSED, [&](bool on) { controller->setOutsideMessagingDisabled(on); }},
        {"controller, no such board", controller.get(), 1, 9, VRX_BOARD_SPECIFIC_MESSAGE, false,
         VRX_NO_DESTINATION, nullptr},
        {"loop of no controller", &orphan, 3, 2, VRX_GENERIC_BOARD_MESSAGE, false,
         VRX_CLIENT_NOT_INITIALISED, nullptr},
        {"legacy host", &host, 0, 0, VRX_GENERIC_DEVICE_MESSAGE, false, VRX_NOT_SUPPORTED, nullptr},
        {"update host without a target", &relay, 0, 0, VRX_GENERIC_DEVICE_MESSAGE, false, VRX_NOT_SUPPORTED,
         nullptr},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.disable)
            c.disable(true);
        VRXHardware* source = c.sourced ? Board(2) : nullptr;

        int deaths = 0;
        Completions::Take();
        auto* async = new CountedMessage(source, c.loop, c.address, c.type, &deaths);
        async->SetCallback(&Completions::Record);
        EXPECT_FALSE(c.refuser->ProcessOutMessage(async));
        EXPECT_EQ(deaths, 1);
        const std::vector<VRX_Return> heard = Completions::Take();
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0].error, c.code);

        deaths = 0;
        VRX_Return result;
        auto* sync = new CountedMessage(source, c.loop, c.address, c.type, &deaths);
        sync->SetUserReturn(&result);
        EXPECT_FALSE(c.refuser->ProcessSynchronousMessage(sync));
        EXPECT_EQ(deaths, 1);
        EXPECT_EQ(result.error, c.code);

        if (c.disable)
            c.disable(false);
    }
    EXPECT_EQ(fake.ReceivedCount(), 0u);
}
