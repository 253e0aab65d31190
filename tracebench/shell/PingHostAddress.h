// One ICMP echo to a host address, for the pages and discovery.
#pragma once

#include <QHostAddress>

namespace Tracebench {

enum class PingResult {
    Answered,
    NoAnswer,
    // No echo could be sent from here: not an IPv4 address, no ICMP socket
    // permitted for this user, or the request could not be sent.
    CannotPing
};

// True when the host answers; result, when given, tells a silent host from
// a ping that could not be made.
bool PingHostAddress(const QHostAddress& address, PingResult* result = nullptr);

} // namespace Tracebench
