// The host's interface configurations, id hash, subscriptions, XML and its
// creation from a "host" element.
#include <gtest/gtest.h>

#include <ace/Time_Value.h>

#include <cstring>
#include <string>

#include "RPCHostTestSupport.h"
#include "hosts/VRXRPCHost.h"
#include "xml/VRXXML.h"
#include "platform/XMLNode.h"

using namespace HwLink;
using namespace RPCHostTest;

namespace {

// Exercises VRXRPCHost objects without starting them: the interface configurations a host keeps,
// the address, id hash and time-out read from them, the subscription list it builds or copies, and
// the way to and from "host" elements. Most configurations come from this helper, which zeroes the
// struct first, so that name stays terminated and entries can be compared byte by byte.
// portAndTimeout packs the time-out in milliseconds into the high 16 bits and the port into the
// low 16. The last test registers its host with VRXSystem and must delete it to undo that.
IPConfiguration Configuration(const char* ip, const char* mask, uint32_t portAndTimeout, const char* name)
{
    IPConfiguration c{};
    c.mode = IP_STATIC_IPV4;
    c.ip = Address(ip);
    c.netmask = Address(mask);
    c.portAndTimeout = portAndTimeout;
    std::strncpy(c.name, name, sizeof c.name - 1);
    return c;
}

TEST(RPCHostConfiguration, ConstructedFromAnAddressText)
{
    VRXRPCHost host("192.168.7.20", "a-name-that-is-longer-than-fifty-characters-by-quite-a-bit", nullptr);
    ASSERT_EQ(host.ipConfigurations().size(), 1u);
    const IPConfiguration& c = host.ipConfigurations()[0];
    EXPECT_EQ(c.mode, IP_DHCPV4);
    EXPECT_EQ(c.ip, Address("192.168.7.20"));
    EXPECT_EQ(c.netmask, Address("255.255.255.0"));
    // The address text brings neither port nor time-out: the port stays 0 and the time-out becomes
    // 50 ms.
    EXPECT_EQ(c.portAndTimeout, 50u << 16);
    // strnlen bounds the read in case name has no terminator. The overlong name must come out the
    // same here and in deviceName().
    EXPECT_EQ(std::string(c.name, strnlen(c.name, sizeof c.name)), host.deviceName());
    EXPECT_LT(strnlen(c.name, sizeof c.name), sizeof c.name);
    EXPECT_EQ(host.deviceType(), RPC_HOST);
    EXPECT_EQ(host.IPAddress(), Address("192.168.7.20"));
    // The hash is the port XORed with the address, so with port 0 it equals the address.
    EXPECT_EQ(host.deviceIDHash(), Address("192.168.7.20"));

    // The constructor can return no error, so a bad address shows only as text on the error output
    // and as address 0; the capture has to be running before the host is built.
    testing::internal::CaptureStderr();
    VRXRPCHost bad("300.1.1.1", "bad", nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("VRXRPCHost inet_pton"), std::string::npos);
    EXPECT_EQ(bad.IPAddress(), 0u);
}

TEST(RPCHostConfiguration, AddReplacesSameAddressAndIgnoresDuplicates)
{
    // 0x00320101 is a time-out of 0x32 = 50 ms and port 0x0101.
    const IPConfiguration first = Configuration("10.0.0.1", "255.0.0.0", 0x00320101, "one");
    VRXRPCHost host(first, nullptr);
    EXPECT_STREQ(host.deviceName(), "one");

    host.addIPConfiguration(first);
    EXPECT_EQ(host.ipConfigurations().size(), 1u);

    // Only the address matches the first entry; mask, time-out (0x64 = 100 ms), port and name all
    // differ. The address alone therefore decides that an entry is replaced, and it is replaced
    // whole.
    const IPConfiguration replaced = Configuration("10.0.0.1", "255.255.0.0", 0x00640202, "one-b");
    host.addIPConfiguration(replaced);
    ASSERT_EQ(host.ipConfigurations().size(), 1u);
    EXPECT_EQ(std::memcmp(&host.ipConfigurations()[0], &replaced, sizeof replaced), 0);

    // A new address is appended, so the first entry keeps index 0.
    host.addIPConfiguration(Configuration("192.168.1.5", "255.255.255.0", 0, "two"));
    ASSERT_EQ(host.ipConfigurations().size(), 2u);
    EXPECT_EQ(host.ipConfigurations()[1].ip, Address("192.168.1.5"));

    host.clearIPConfiguration();
    EXPECT_TRUE(host.ipConfigurations().empty());
    // With no configuration left the host has no address to give and answers 0.
    EXPECT_EQ(host.IPAddress(), 0u);
}

TEST(RPCHostConfiguration, FindsTheEntryOnTheDevicesSubnet)
{
    // Both entries share port, time-out and name, because the no-match case below expects these
    // values in its default entry.
    VRXRPCHost host(Configuration("10.1.0.1", "255.255.0.0", (200u << 16) | 0x1234, "pc"), nullptr);
    host.addIPConfiguration(Configuration("192.168.3.1", "255.255.255.0", (200u << 16) | 0x1234, "pc"));

    struct Case {
        const char* device;
        const char* mask;
        const char* expected; // null: no entry
    } cases[] = {
        {"10.1.44.2", "255.255.0.0", "10.1.0.1"},
        {"192.168.3.77", "255.255.255.0", "192.168.3.1"},
        // The wider of the two masks decides: a /24 device is not on 10.1/16's other /24s.
        {"10.1.44.2", "255.255.255.0", nullptr},
        {"172.16.0.9", "255.255.0.0", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        const IPConfiguration device = Configuration(c.device, c.mask, 0, "dev");
        const IPConfiguration* match = host.getIPConfiguration(device);
        IPConfiguration out;
        // The filler makes sure that the fields expected to be 0, such as gateway, were really
        // written and not just left alone.
        std::memset(&out, 0xEE, sizeof out);
        // This overload always fills its output: with a copy of the matching entry or, when there
        // is none, with a default one.
        host.getIPConfiguration(device, &out);
        if (c.expected) {
            ASSERT_NE(match, nullptr);
            EXPECT_EQ(match->ip, Address(c.expected));
            EXPECT_EQ(std::memcmp(&out, match, sizeof out), 0);
        } else {
            EXPECT_EQ(match, nullptr);
            EXPECT_EQ(out.ip, 0u);
            EXPECT_EQ(out.netmask, Address("255.255.255.0"));
            EXPECT_EQ(out.mode, IP_DHCPV4);
            EXPECT_EQ(out.portAndTimeout, (200u << 16) | 0x1234);
            EXPECT_EQ(out.gateway, 0u);
            EXPECT_STREQ(out.name, "pc");
        }
    }
}

TEST(RPCHostConfiguration, TimeOutPortAndIdHash)
{
    VRXRPCHost host(Configuration("10.0.0.9", "255.0.0.0", 0x00000BB8, "h"), nullptr);
    // This entry has a time-out of 7 ms, yet CommsTimeout() below gives 50: the first entry
    // decides for the whole host.
    host.addIPConfiguration(Configuration("10.0.0.10", "255.0.0.0", 0x00070001, "h"));
    // High bits 0 read as 50 ms.
    EXPECT_EQ(host.CommsTimeout().msec(), 50);
    EXPECT_EQ(host.getRPCPort(), 0x0BB8);
    EXPECT_EQ(host.deviceIDHash(), 0x0BB8u ^ Address("10.0.0.9"));
    // The static form hashes whichever entry it is given, here the second with port 1, while
    // deviceIDHash() above used the first.
    EXPECT_EQ(VRXRPCHost::deviceIDHashFromIPConfiguration(host.ipConfigurations()[1]),
              0x0001u ^ Address("10.0.0.10"));

    // Zero is not stored as such: every entry gets 50 ms written into its high bits.
    host.setCommsTimeout(0);
    for (const IPConfiguration& c : host.ipConfigurations())
        EXPECT_EQ(c.portAndTimeout >> 16, 50u);
    host.setCommsTimeout(1500);
    // Only the high half changes, in all entries; each keeps its own port, 0x0BB8 and 0x0001.
    EXPECT_EQ(host.ipConfigurations()[0].portAndTimeout, (1500u << 16) | 0x0BB8);
    EXPECT_EQ(host.ipConfigurations()[1].portAndTimeout, (1500u << 16) | 0x0001);
    EXPECT_EQ(host.CommsTimeout().msec(), 1500);
}

TEST(RPCHostSubscriptions, SubscribeAppendsOrUpdatesRates)
{
    VRXRPCHost host("10.0.0.1", "h", nullptr);
    TestDevice a("a", DeviceID{R58_DEVICE, 0, 0}, 0);
    TestDevice b("b", DeviceID{Q12_BOARD, 2, 5}, 0, false);

    EXPECT_TRUE(host.Subscribe(&a, VRX_UINT32, UpdateRates(100)));
    EXPECT_TRUE(host.Subscribe(&b, VRX_FLOAT, UPDATE_ON_CHANGE));
    // Same device with another data type: a second item under the entry of a, not a new device
    // entry.
    EXPECT_TRUE(host.Subscribe(&a, VRX_INT32, UpdateRates(10)));
    // Device and type are both known already, so the rate of the existing item changes in place.
    // UPDATE_NEVER does not remove the item, which is why a still has two items below.
    EXPECT_TRUE(host.Subscribe(&a, VRX_UINT32, UPDATE_NEVER));
    // A null device is refused and adds nothing; the list still counts two devices.
    EXPECT_FALSE(host.Subscribe(nullptr, VRX_UINT32, UPDATE_NEVER));

    const UpdateSubscriptionList& list = host.subscriptionList();
    ASSERT_EQ(list.count, 2u);
    EXPECT_EQ(list.entries[0].id.type, R58_DEVICE);
    ASSERT_EQ(list.entries[0].count, 2u);
    EXPECT_EQ(list.entries[0].items[0].type, VRX_UINT32);
    EXPECT_EQ(list.entries[0].items[0].rate, UPDATE_NEVER);
    EXPECT_EQ(list.entries[0].items[1].type, VRX_INT32);
    EXPECT_EQ(list.entries[1].id.loop, 2);
    EXPECT_EQ(list.entries[1].id.address, 5);
    ASSERT_EQ(list.entries[1].count, 1u);
    EXPECT_EQ(list.entries[1].items[0].rate, UPDATE_ON_CHANGE);

    // The host keeps its own copy: the caller's list may go.
    VRXRPCHost other("10.0.0.2", "o", nullptr);
    {
        std::vector<DataUpdateSubscription> items{{VRX_BOOL, UpdateRates(5)}};
        DeviceUpdateSubscription entry{DeviceID{Q91_BOARD, 1, 1}, 1, items.data()};
        UpdateSubscriptionList given{1, &entry};
        other.setSubscriptionList(given);
        // Changed after the call and destroyed at the closing brace: a host that had kept the
        // pointer would show 999 or read freed memory, where 5 is expected below.
        items[0].rate = UpdateRates(999);
    }
    ASSERT_EQ(other.subscriptionList().count, 1u);
    EXPECT_EQ(other.subscriptionList().entries[0].items[0].rate, UpdateRates(5));
    // Replaces the former list instead of adding to it: the count becomes 2, not 3.
    other.setSubscriptionList(host.subscriptionList());
    EXPECT_EQ(other.subscriptionList().count, 2u);
    // Different arrays show that the two hosts do not share storage, so either can change or be
    // destroyed without touching the other's list.
    EXPECT_NE(other.subscriptionList().entries, host.subscriptionList().entries);
}

TEST(RPCHostXML, WritesOneHostElementPerConfiguration)
{
    VRXRPCHost host(Configuration("10.2.0.1", "255.255.0.0", 0, "pc"), nullptr);
    host.addIPConfiguration(Configuration("127.0.0.1", "255.0.0.0", 0, "pc-lo"));
    XMLNode parent = XMLNode::createXMLTopNode("hosts");
    host.toXML(&parent, 1);
    ASSERT_EQ(parent.nChildNode("host"), 2);
    XMLNode first = parent.getChildNode("host", 0);
    EXPECT_STREQ(first.getAttribute("ip"), "10.2.0.1");
    EXPECT_STREQ(first.getAttribute("netmask"), "255.255.0.0");
    EXPECT_STREQ(first.getAttribute("name"), "pc");
    // This host was never marked as this device, so the attribute is left out rather than written
    // as "false".
    EXPECT_EQ(first.getAttribute("localhost"), nullptr);
    EXPECT_STREQ(parent.getChildNode("host", 1).getAttribute("ip"), "127.0.0.1");
}

TEST(RPCHostXML, HostElementMakesAnRPCHost)
{
    XMLNode node = XMLNode::createXMLTopNode("host");
    node.addAttribute("ip", "127.0.0.1");
    node.addAttribute("name", "pc");
    // Marks the new host as this device, which also makes it the one that VRXSystem::RPCHost()
    // returns.
    node.addAttribute("localhost", "true");
    node.addAttribute("timeout", "250");
    std::string error;
    // The factory returns the base type and the caller owns the result; the cast below checks that
    // a plain "host" element gives a VRXRPCHost.
    VRXHost* made = VRXHost::CreateFromXML(node, &error);
    ASSERT_NE(made, nullptr) << error;
    VRXRPCHost* host = dynamic_cast<VRXRPCHost*>(made);
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->CommsTimeout().msec(), 250);
    EXPECT_TRUE(host->isThisDevice());
    EXPECT_EQ(VRXSystem::RPCHost(), made);

    XMLNode parent = XMLNode::createXMLTopNode("hosts");
    // Writing the host out again must keep the mark that it was created with.
    host->toXML(&parent, 1);
    EXPECT_STREQ(parent.getChildNode("host").getAttribute("localhost"), "true");

    // Destroying the registered host must also clear the system's pointer, or later users in the
    // process would reach freed memory.
    delete made;
    EXPECT_EQ(VRXSystem::RPCHost(), nullptr);
}

} // namespace
