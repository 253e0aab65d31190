/*
 * Checks how getbroadcastnets turns a list of networks into pairs of host address and broadcast
 * address. NetworksVariable changes the environment variable that holds the list, and its
 * destructor puts the former state back, so it has to live across the call under test. With a list
 * set, the pairs are compared exactly; with the variable unset, the result depends on the machine,
 * so only its consistency is checked.
 */
#include "net/VRXSocket.h"

#include "platform/NetAdapters.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <string>

using namespace HwLink;

namespace {

uint32_t Ip(const char* text)
{
    in_addr addr{};
    inet_pton(AF_INET, text, &addr);
    return addr.s_addr;
}

class NetworksVariable {
public:
    explicit NetworksVariable(const char* value)
    {
        // Copied before the change, because setenv or unsetenv may invalidate the pointer that
        // getenv returned.
        if (const char* old = std::getenv(Platform::kNetworksVariable)) {
            _had = true;
            _old = old;
        }
        if (value)
            setenv(Platform::kNetworksVariable, value, 1);
        else
            unsetenv(Platform::kNetworksVariable);
    }
    ~NetworksVariable()
    {
        // _had tells a variable that was unset from one that was set but empty, which _old alone
        // cannot.
        if (_had)
            setenv(Platform::kNetworksVariable, _old.c_str(), 1);
        else
            unsetenv(Platform::kNetworksVariable);
    }

private:
    bool _had = false;
    std::string _old;
};

} // namespace

TEST(BroadcastNets, FollowTheConfiguredNetworks)
{
    // Only listed here, never sent to.
    struct Case {
        const char* networks;
        std::vector<std::pair<uint32_t, uint32_t>> expected;
    };
    const Case cases[] = {
        {"127.0.0.1/8", {{Ip("127.0.0.1"), Ip("127.255.255.255")}}},
        {"192.168.1.10/24", {{Ip("192.168.1.10"), Ip("192.168.1.255")}}},
        {"127.0.0.1/8,10.4.0.2/16",
         {{Ip("127.0.0.1"), Ip("127.255.255.255")}, {Ip("10.4.0.2"), Ip("10.4.255.255")}}},
        // Addresses that name no network of the PC are left out.
        {"0.0.0.0/0,255.255.255.255/32,127.0.0.1/8", {{Ip("127.0.0.1"), Ip("127.255.255.255")}}},
    };
    for (const Case& c : cases) {
        NetworksVariable set(c.networks);
        EXPECT_EQ(getbroadcastnets(), c.expected) << c.networks;
    }
}

TEST(BroadcastNets, NoKnownNetworkMeansNoBroadcastAtAll)
{
    // No fallback to 255.255.255.255 on an unknown network.
    testing::internal::CaptureStderr();
    NetworksVariable set("not-a-network");
    EXPECT_TRUE(getbroadcastnets().empty());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("not-a-network"), std::string::npos);
}

TEST(BroadcastNets, SystemNetworksAreConsistent)
{
    NetworksVariable unset(nullptr);
    for (const auto& net : getbroadcastnets()) {
        EXPECT_NE(net.first, Ip("0.0.0.0"));
        EXPECT_NE(net.first, Ip("255.255.255.255"));
        EXPECT_NE(net.first, Ip("127.0.0.1"));
        EXPECT_EQ(net.second & net.first, net.first);
    }
}
