// Abstract state with the five standard waits.
#pragma once

#include <chrono>

namespace HwLink {

// A concrete state must supply Enter, Process and Exit. The waits are const members of each
// object, so derived states can read them but get no implicit assignment operator.
class VRXState {
public:
    virtual ~VRXState();

    virtual void Enter() = 0;
    virtual void Process() = 0;
    virtual void Exit() = 0;

protected:
    const std::chrono::milliseconds sleepMillisecond{1};
    const std::chrono::milliseconds sleep10Millisecond{10};
    const std::chrono::milliseconds sleep100Millisecond{100};
    const std::chrono::milliseconds sleep200Millisecond{200};
    const std::chrono::milliseconds sleep500Millisecond{500};
};

} // namespace HwLink
