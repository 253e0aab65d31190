/*
 * Holds the networks that discovery is limited to and tests addresses against them. The
 * environment variable decides whether there is a limit at all, and the adapter list supplies the
 * networks.
 */
#include "shell/NetworkConfinement.h"

#include "shell/AddressText.h"

namespace Tracebench {

NetworkConfinement NetworkConfinement::FromEnvironment()
{
    if (!qEnvironmentVariableIsSet(HwLink::Platform::kNetworksVariable))
        return NetworkConfinement();
    std::vector<HwLink::Platform::NetAdapter> networks;
    // The variable alone decides the list; a failure leaves it empty.
    HwLink::Platform::ListAdapters(networks);
    return To(networks, qEnvironmentVariable(HwLink::Platform::kNetworksVariable));
}

NetworkConfinement NetworkConfinement::To(const std::vector<HwLink::Platform::NetAdapter>& networks,
                                          const QString& description)
{
    NetworkConfinement confinement;
    confinement._confined = true;
    confinement._networks = networks;
    confinement._description = description;
    return confinement;
}

bool NetworkConfinement::Contains(uint32_t address) const
{
    // Being confined to an empty list differs from not being confined: the loop then matches
    // nothing and every address is refused.
    if (!_confined)
        return true;
    for (const HwLink::Platform::NetAdapter& network : _networks) {
        if ((address & network.netmask) == (network.address & network.netmask))
            return true;
    }
    return false;
}

QString NetworkConfinement::firstAddress() const
{
    return _confined && !_networks.empty() ? DottedText(_networks.front().address) : QString();
}

} // namespace Tracebench
