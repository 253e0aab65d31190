/*
 * Reads the computer's adapters into a list of IPv4 addresses, decides which of them are usable
 * and turns one into a configuration record. Addresses are in network byte order in the adapter
 * list and the record, and QHostAddress objects in between.
 */
#include "shell/LocalNetwork.h"

#include "platform/NetAdapters.h"

#include <QHostInfo>
#include <QtEndian>

#include <cstring>

namespace Tracebench {

namespace {

QHostAddress FromNetworkOrder(uint32_t value)
{
    // QHostAddress takes its 32-bit value in host byte order.
    return QHostAddress(qFromBigEndian(value));
}

uint32_t ToNetworkOrder(const QHostAddress& address)
{
    return qToBigEndian(address.toIPv4Address());
}

} // namespace

LocalNetwork SystemLocalNetwork()
{
    LocalNetwork network;
    network.hostName = QHostInfo::localHostName();
    network.confined = qEnvironmentVariableIsSet(HwLink::Platform::kNetworksVariable);
    std::vector<HwLink::Platform::NetAdapter> adapters;
    // On failure the host name and the confined flag are still returned, with no addresses.
    if (!HwLink::Platform::ListAdapters(adapters))
        return network;
    for (const HwLink::Platform::NetAdapter& adapter : adapters)
        network.addresses.append({FromNetworkOrder(adapter.address), FromNetworkOrder(adapter.netmask)});
    return network;
}

bool IsUsableLocalAddress(const QHostAddress& address, bool confined)
{
    if (address.isNull() || address.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    const quint32 value = address.toIPv4Address();
    if (value == 0)
        return false;
    if (value == 0x7F000001u && !confined)
        return false;
    // The upper 16 bits of 169.254.x.y are 0xA9FE (169 is 0xA9, 254 is 0xFE).
    return (value >> 16) != 0xA9FEu;
}

HwLink::IPConfiguration HostConfiguration(const LocalAddress& address, const QString& hostName)
{
    HwLink::IPConfiguration configuration;
    std::memset(&configuration, 0, sizeof configuration);
    configuration.mode = HwLink::IP_DHCPV4;
    configuration.ip = ToNetworkOrder(address.address);
    configuration.netmask = ToNetworkOrder(address.netmask);
    const QByteArray name = hostName.toLocal8Bit().left(HwLink::VRX_IP_NAME_LENGTH);
    // No terminator is copied; bytes behind a shorter name are zero from the memset.
    std::memcpy(configuration.name, name.constData(), size_t(name.size()));
    return configuration;
}

} // namespace Tracebench
