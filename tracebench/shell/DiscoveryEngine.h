// What the discover dialog runs: finding controllers and devices on the
// networks, adding one device by its address, and finding the loops and
// boards behind an object. The tasks run on pool threads and report back
// through a DiscoveryRun, which the dialog turns into its signals.
#pragma once

#include <QHostAddress>
#include <QString>

#include <memory>
#include <vector>

namespace HwLink {
class VRXHardware;
class VRXSystem;
}

namespace Tracebench {

class DiscoveryRun {
public:
    virtual ~DiscoveryRun() = default;

    virtual HwLink::VRXSystem* system() const = 0;
    virtual void Progress() = 0;
    // A message for the user.
    virtual void Error(const QString& text) = 0;
    // Hands an object over to the system (creation source and system set).
    virtual void Found(HwLink::VRXHardware* hardware) = 0;
    // Has the pages closed and the system cleared, and waits until that is
    // done; false when it is not done within the time or the run is
    // cancelled.
    virtual bool ClearSystem(int timeoutMs) = 0;
    // The dialog is closing: the task ends at its next step.
    virtual bool cancelled() const = 0;
};

class DiscoveryEngine {
public:
    virtual ~DiscoveryEngine() = default;

    // False when this build cannot discover anything.
    virtual bool available() const = 0;
    // The address the add-by-address field starts with; empty for the
    // form's own.
    virtual QString initialAddress() const = 0;

    // A discovery run; true when it went through all its steps.
    virtual bool FindLoopControllers(DiscoveryRun& run) = 0;
    // Adds the device at the address; true when one was added.
    virtual bool ProbeIPAddress(DiscoveryRun& run, const QHostAddress& address) = 0;
    // Finds the loops and boards behind one object; its sub-device slots on
    // success, else null. Runs for several objects at once, each call
    // touching only its own object.
    virtual std::vector<HwLink::VRXHardware*>* DiscoverSubDevices(HwLink::VRXHardware* hardware) = 0;
    // Asks the controllers of the system who holds their locks.
    virtual void RefreshLockOwners(HwLink::VRXSystem* system) = 0;
};

// The engine of this build.
std::shared_ptr<DiscoveryEngine> DefaultDiscoveryEngine();

} // namespace Tracebench
