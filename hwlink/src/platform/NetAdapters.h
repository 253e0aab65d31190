// The PC's IPv4 networks: address, netmask and broadcast address of every
// usable adapter, all in network byte order.
//
// When TRACEBENCH_NETWORKS is set (comma-separated "address/prefix" entries,
// for example "127.0.0.1/8"), only those networks are listed, whatever the
// real interfaces are; tests and the simulated demo confine themselves to
// loopback this way. Otherwise the interfaces that are up, IPv4 and
// broadcast-capable are listed, loopback excluded.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

struct ifaddrs;

namespace HwLink {
namespace Platform {

constexpr const char* kNetworksVariable = "TRACEBENCH_NETWORKS";

struct NetAdapter {
    std::string name;
    uint32_t address = 0;   // network byte order
    uint32_t netmask = 0;   // network byte order
    uint32_t broadcast = 0; // address | ~netmask, network byte order
};

// The dotted text of an IPv4 address in network byte order, for logs.
std::string DottedAddress(uint32_t address);

// The networks of a TRACEBENCH_NETWORKS text. A malformed entry is skipped
// with a line on err.
std::vector<NetAdapter> ParseNetworkList(const std::string& text, std::ostream& err);

// The usable IPv4 adapters of an interface chain as getifaddrs gives it.
// Entries without an IPv4 address or netmask are skipped.
std::vector<NetAdapter> AdaptersFromInterfaces(const ifaddrs* list);

// The adapter list (TRACEBENCH_NETWORKS when set, else the system's).
// False, with the error number in *error when given, when the system's
// list cannot be read.
bool ListAdapters(std::vector<NetAdapter>& adapters, int* error = nullptr);

// Whether an IPv4 address (network byte order) is this computer's own: any
// loopback address, or an address of one of its interfaces whatever
// TRACEBENCH_NETWORKS says.
bool IsLocalAddress(uint32_t address);

} // namespace Platform
} // namespace HwLink
