/*
 * Checks how a list of IPv4 adapters is built from a text of address/prefix entries and from a
 * getifaddrs chain, and how ListAdapters chooses between the two by an environment variable.
 * FakeInterfaces supplies an invented chain for the filter, while NetworksVariable holds the
 * variable at a chosen value for one scope. The environment belongs to the whole process, so tests
 * using that guard must not overlap in time.
 */
#include "platform/NetAdapters.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <vector>

using namespace HwLink::Platform;

namespace {

uint32_t Ip(const char* text)
{
    in_addr addr{};
    inet_pton(AF_INET, text, &addr);
    return addr.s_addr;
}

// Sets or clears TRACEBENCH_NETWORKS for one test and puts it back after.
class NetworksVariable {
public:
    // A null value unsets the variable, which is different from setting it to an empty string.
    explicit NetworksVariable(const char* value)
    {
        if (const char* old = std::getenv(kNetworksVariable)) {
            _had = true;
            // The text is copied because the pointer from getenv may no longer be valid after
            // setenv or unsetenv.
            _old = old;
        }
        if (value)
            setenv(kNetworksVariable, value, 1);
        else
            unsetenv(kNetworksVariable);
    }
    ~NetworksVariable()
    {
        // The flag tells a variable that was set but empty from one that was absent; the saved
        // string is empty in both cases.
        if (_had)
            setenv(kNetworksVariable, _old.c_str(), 1);
        else
            unsetenv(kNetworksVariable);
    }

private:
    bool _had = false;
    std::string _old;
};

// An interface chain as getifaddrs builds it, for the filter.
struct FakeInterfaces {
    struct Entry {
        std::string name;
        sockaddr_in address{};
        sockaddr_in mask{};
        sockaddr_in6 address6{};
        ifaddrs node{};
    };
    // Adding an entry may move the others in memory, so the nodes stay unlinked until Chain is
    // called.
    std::vector<Entry> entries;

    FakeInterfaces& Add(const char* name, const char* address, const char* mask, unsigned flags)
    {
        entries.emplace_back();
        Entry& e = entries.back();
        e.name = name;
        e.node.ifa_flags = flags;
        // A null address leaves sin_family at zero, which Chain turns into a null ifa_addr. The
        // mask works the same way.
        if (address) {
            e.address.sin_family = AF_INET;
            e.address.sin_addr.s_addr = Ip(address);
        }
        if (mask) {
            e.mask.sin_family = AF_INET;
            e.mask.sin_addr.s_addr = Ip(mask);
        }
        return *this;
    }
    FakeInterfaces& AddIpv6(const char* name, unsigned flags)
    {
        entries.emplace_back();
        Entry& e = entries.back();
        e.name = name;
        e.node.ifa_flags = flags;
        e.address6.sin6_family = AF_INET6;
        return *this;
    }
    // Links the nodes into this object's own storage, so the chain holds only until the next Add
    // or the end of the object. Calling it again relinks everything.
    const ifaddrs* Chain()
    {
        for (size_t i = 0; i < entries.size(); ++i) {
            Entry& e = entries[i];
            e.node.ifa_name = &e.name[0];
            if (e.address6.sin6_family == AF_INET6)
                e.node.ifa_addr = reinterpret_cast<sockaddr*>(&e.address6);
            else
                e.node.ifa_addr = e.address.sin_family ? reinterpret_cast<sockaddr*>(&e.address) : nullptr;
            e.node.ifa_netmask = e.mask.sin_family ? reinterpret_cast<sockaddr*>(&e.mask) : nullptr;
            // The last node gets null, which ends the list.
            e.node.ifa_next = i + 1 < entries.size() ? &entries[i + 1].node : nullptr;
        }
        return entries.empty() ? nullptr : &entries[0].node;
    }
};

} // namespace

TEST(NetworkList, EntriesGiveAddressMaskAndBroadcast)
{
    struct Case {
        const char* entry;
        const char* address;
        const char* mask;
        const char* broadcast;
    };
    const Case cases[] = {
        {"127.0.0.1/8", "127.0.0.1", "255.0.0.0", "127.255.255.255"},
        {"192.168.1.10/24", "192.168.1.10", "255.255.255.0", "192.168.1.255"},
        {" 10.1.2.3/30 ", "10.1.2.3", "255.255.255.252", "10.1.2.3"},
        {"10.9.8.7/32", "10.9.8.7", "255.255.255.255", "10.9.8.7"},
        {"10.9.8.7/0", "10.9.8.7", "0.0.0.0", "255.255.255.255"},
    };
    for (const Case& c : cases) {
        std::ostringstream err;
        std::vector<NetAdapter> list = ParseNetworkList(c.entry, err);
        // A fatal check, because the lines below read list[0].
        ASSERT_EQ(list.size(), 1u) << c.entry;
        EXPECT_EQ(list[0].address, Ip(c.address)) << c.entry;
        EXPECT_EQ(list[0].netmask, Ip(c.mask)) << c.entry;
        EXPECT_EQ(list[0].broadcast, Ip(c.broadcast)) << c.entry;
        EXPECT_TRUE(err.str().empty()) << c.entry;
    }
}

TEST(NetworkList, MalformedEntriesAreSkippedNotGivenThePreviousValue)
{
    std::ostringstream err;
    // Six entries are malformed: no address, a prefix above 32, three octets, no slash, nothing
    // after the slash, and a letter as prefix. The valid ones stand first and last, so parsing has
    // to go on past the errors.
    std::vector<NetAdapter> list = ParseNetworkList(
        "127.0.0.1/8,bogus,10.0.0.1/33,10.0.0/8,10.0.0.1,10.0.0.1/,10.0.0.1/x,,127.0.0.2/16", err);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].address, Ip("127.0.0.1"));
    EXPECT_EQ(list[1].address, Ip("127.0.0.2"));
    EXPECT_EQ(list[1].broadcast, Ip("127.0.255.255"));
    // One line per malformed entry; the empty one is not an entry.
    std::string text = err.str();
    size_t lines = 0;
    for (char ch : text)
        lines += ch == '\n';
    EXPECT_EQ(lines, 6u) << text;
    EXPECT_NE(text.find("bogus"), std::string::npos);
}

TEST(NetworkList, InterfaceFilterKeepsUsableIpv4Adapters)
{
    const unsigned usable = IFF_UP | IFF_BROADCAST;
    // Only the first and last entries qualify. Those between lack an address, a mask, IPv4, the up
    // flag or the broadcast flag. The IPv6 entry shares the name eth0, so the name alone cannot
    // decide.
    FakeInterfaces fake;
    fake.Add("eth0", "192.168.1.10", "255.255.255.0", usable)
        .Add("noaddr", nullptr, "255.255.255.0", usable)
        .Add("nomask", "10.0.0.5", nullptr, usable)
        .AddIpv6("eth0", usable)
        .Add("down0", "10.1.0.5", "255.255.0.0", IFF_BROADCAST)
        .Add("lo", "127.0.0.1", "255.0.0.0", IFF_UP | IFF_LOOPBACK)
        .Add("tun0", "10.2.0.5", "255.255.255.0", IFF_UP | IFF_POINTOPOINT)
        .Add("eth1", "172.16.5.4", "255.255.0.0", usable);
    std::vector<NetAdapter> list = AdaptersFromInterfaces(fake.Chain());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "eth0");
    EXPECT_EQ(list[0].address, Ip("192.168.1.10"));
    EXPECT_EQ(list[0].broadcast, Ip("192.168.1.255"));
    EXPECT_EQ(list[1].name, "eth1");
    EXPECT_EQ(list[1].broadcast, Ip("172.16.255.255"));
    EXPECT_TRUE(AdaptersFromInterfaces(nullptr).empty());
}

TEST(NetworkList, VariableConfinesTheAdapterList)
{
    // A loopback network is accepted when the variable names it, although the interface filter
    // drops lo.
    NetworksVariable set("127.0.0.1/8");
    std::vector<NetAdapter> list;
    ASSERT_TRUE(ListAdapters(list));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].address, Ip("127.0.0.1"));
    EXPECT_EQ(list[0].broadcast, Ip("127.255.255.255"));
}

TEST(NetworkList, SetButEmptyVariableListsNothing)
{
    // Never fall back to the real interfaces once the variable is given.
    for (const char* value : {"", "bogus"}) {
        // The guard lives for one pass, so the earlier value is back before the next one is set.
        // An empty list still counts as success.
        NetworksVariable set(value);
        std::vector<NetAdapter> list;
        ASSERT_TRUE(ListAdapters(list)) << value;
        EXPECT_TRUE(list.empty()) << value;
    }
}

TEST(NetworkList, SystemListHasConsistentEntries)
{
    // Only the structure is checked: nothing is sent on the real interfaces.
    NetworksVariable unset(nullptr);
    std::vector<NetAdapter> list;
    int error = 0;
    ASSERT_TRUE(ListAdapters(list, &error)) << error;
    for (const NetAdapter& adapter : list) {
        EXPECT_FALSE(adapter.name.empty());
        // Bitwise operations treat each bit alone, so the formula holds in network byte order
        // without conversion.
        EXPECT_EQ(adapter.broadcast, adapter.address | ~adapter.netmask) << adapter.name;
        // The constants are converted to match the stored order; the first octet must not be 127.
        EXPECT_NE(adapter.address & htonl(0xFF000000u), htonl(0x7F000000u)) << adapter.name;
    }
}
