// The computer's own IPv4 addresses as the shell builds its update host from
// them: taken from the library's adapter list (so TRACEBENCH_NETWORKS
// confines them), filtered, and turned into host interface configurations.
#pragma once

#include "core/VRXRecords.h"

#include <QHostAddress>
#include <QList>
#include <QString>

#include <functional>

namespace Tracebench {

struct LocalAddress {
    QHostAddress address;
    QHostAddress netmask;
};

struct LocalNetwork {
    QString hostName;
    QList<LocalAddress> addresses;
    // The list is confined to chosen networks: their loopback address is a
    // real choice then, not an interface to pass over.
    bool confined = false;
};

using LocalNetworkSource = std::function<LocalNetwork()>;

// The adapter list and the computer's host name.
LocalNetwork SystemLocalNetwork();

// Null, non-IPv4, 0.0.0.0, link-local (169.254.0.0/16) and, unless the list
// is confined, 127.0.0.1 are passed over.
bool IsUsableLocalAddress(const QHostAddress& address, bool confined);

// The host interface configuration of one address: mode 1, address and
// netmask, the host name in the local 8-bit encoding (at most 49
// characters), everything else 0.
HwLink::IPConfiguration HostConfiguration(const LocalAddress& address, const QString& hostName);

} // namespace Tracebench
