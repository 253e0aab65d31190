// A software interlock on a channel's value in user units against a
// threshold: an upper limit (below) or a lower limit.
#pragma once

#include "interlock/VRXInterlock.h"

namespace HwLink {

class VRXAnalogInterlock : public VRXInterlock {
public:
    explicit VRXAnalogInterlock(VRXChannel* channel);
    VRXAnalogInterlock(bool below, float threshold, VRXChannel* channel);

    ~VRXAnalogInterlock() override;
    // Equality with the threshold is unsafe, and so is NaN or a reading
    // that carries no number (the error marker).
    bool Safe() override;

    void SetThreshold(bool below, float threshold);
    bool GetBelow() const { return _below; }
    float GetThreshold() const { return _threshold; }

private:
    bool _below;
    float _threshold;
};

} // namespace HwLink
