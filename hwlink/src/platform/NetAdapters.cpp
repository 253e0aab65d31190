/*
 * Builds the list of IPv4 networks, either from the text of an environment variable or from the
 * interface chain that getifaddrs returns. ListAdapters picks the source; both routes copy what
 * they need into NetAdapter values, so the system chain can be freed straight afterwards.
 * IsLocalAddress walks the chain by itself, without the adapter filters or the variable. Addresses
 * stay in network byte order except where a shift needs host order.
 */
#include "platform/NetAdapters.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <ifaddrs.h>
#include <iostream>
#include <net/if.h>
#include <netinet/in.h>

namespace HwLink {
namespace Platform {

namespace {

std::string Trim(const std::string& text)
{
    const char* blanks = " \t\r\n";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::string();
    size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

uint32_t MaskOfPrefix(unsigned prefix)
{
    // Shifting a 32-bit value by 32 is undefined, so prefix 0 is handled apart. Prefix 24 shifts
    // by 8 and gives 0xFFFFFF00.
    uint32_t hostOrder = prefix == 0 ? 0u : 0xFFFFFFFFu << (32 - prefix);
    return htonl(hostOrder);
}

bool ParseEntry(const std::string& entry, NetAdapter& adapter)
{
    size_t slash = entry.find('/');
    if (slash == std::string::npos)
        return false;
    std::string address = entry.substr(0, slash);
    std::string prefix = entry.substr(slash + 1);
    // At most two digits reach atoi, so it can neither overflow nor meet a sign; "/024" is
    // refused.
    if (prefix.empty() || prefix.size() > 2 ||
        prefix.find_first_not_of("0123456789") != std::string::npos)
        return false;
    unsigned bits = static_cast<unsigned>(std::atoi(prefix.c_str()));
    if (bits > 32)
        return false;
    in_addr parsed{};
    if (inet_pton(AF_INET, address.c_str(), &parsed) != 1)
        return false;
    // The adapter is written only once all checks have passed, so a refused entry leaves it
    // untouched.
    adapter.name = kNetworksVariable;
    adapter.address = parsed.s_addr;
    adapter.netmask = MaskOfPrefix(bits);
    adapter.broadcast = adapter.address | ~adapter.netmask;
    return true;
}

} // namespace

std::string DottedAddress(uint32_t address)
{
    char text[INET_ADDRSTRLEN] = "";
    in_addr in{};
    in.s_addr = address;
    inet_ntop(AF_INET, &in, text, sizeof text);
    return text;
}

std::vector<NetAdapter> ParseNetworkList(const std::string& text, std::ostream& err)
{
    std::vector<NetAdapter> adapters;
    size_t start = 0;
    // After the last entry start is size + 1, which ends the loop. An empty text makes one pass,
    // whose blank entry is dropped.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos)
            comma = text.size();
        std::string entry = Trim(text.substr(start, comma - start));
        start = comma + 1;
        if (entry.empty())
            continue;
        NetAdapter adapter;
        if (ParseEntry(entry, adapter))
            adapters.push_back(adapter);
        else
            err << kNetworksVariable << ": ignoring malformed entry \"" << entry
                << "\" (expected address/prefix)" << std::endl;
    }
    return adapters;
}

std::vector<NetAdapter> AdaptersFromInterfaces(const ifaddrs* list)
{
    std::vector<NetAdapter> adapters;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // getifaddrs may give a null ifa_addr for an interface without an address.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        if (!entry->ifa_netmask || entry->ifa_netmask->sa_family != AF_INET)
            continue;
        unsigned flags = entry->ifa_flags;
        if (!(flags & IFF_UP) || !(flags & IFF_BROADCAST) || (flags & IFF_LOOPBACK))
            continue;
        NetAdapter adapter;
        adapter.name = entry->ifa_name ? entry->ifa_name : "";
        adapter.address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr;
        adapter.netmask = reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr;
        adapter.broadcast = adapter.address | ~adapter.netmask;
        adapters.push_back(adapter);
    }
    return adapters;
}

bool ListAdapters(std::vector<NetAdapter>& adapters, int* error)
{
    adapters.clear();
    // A variable set to an empty text still counts as set: the list is then empty and the result
    // true.
    if (const char* networks = std::getenv(kNetworksVariable)) {
        adapters = ParseNetworkList(networks, std::cerr);
        return true;
    }
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        if (error)
            *error = errno;
        return false;
    }
    adapters = AdaptersFromInterfaces(list);
    freeifaddrs(list);
    return true;
}

bool IsLocalAddress(uint32_t address)
{
    // The first octet is the top byte only in host order, hence ntohl before the shift.
    if ((ntohl(address) >> 24) == 127)
        return true;
    if (address == 0)
        return false;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    bool local = false;
    // The interface flags are not looked at here, and the walk ends at the first match.
    for (const ifaddrs* entry = list; entry && !local; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        const sockaddr_in* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        local = in->sin_addr.s_addr == address;
    }
    freeifaddrs(list);
    return local;
}

} // namespace Platform
} // namespace HwLink
