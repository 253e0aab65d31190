// The networks discovery may talk to. With TRACEBENCH_NETWORKS set only
// those: nothing is sent to an address outside them and no answer from
// outside them is taken. Without it every address is allowed.
#pragma once

#include "platform/NetAdapters.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace Tracebench {

class NetworkConfinement {
public:
    // Not confined.
    NetworkConfinement() = default;
    // As the environment says; a variable that names no usable network
    // confines to nothing.
    static NetworkConfinement FromEnvironment();
    static NetworkConfinement To(const std::vector<HwLink::Platform::NetAdapter>& networks,
                                 const QString& description);

    bool confined() const { return _confined; }
    // Network byte order.
    bool Contains(uint32_t address) const;
    // The networks as the user gave them.
    QString description() const { return _description; }
    // The address of the first network; empty when not confined.
    QString firstAddress() const;

private:
    bool _confined = false;
    std::vector<HwLink::Platform::NetAdapter> _networks;
    QString _description;
};

} // namespace Tracebench
