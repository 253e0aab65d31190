// A conversion object a channel can carry for its model class; the base
// conversions of a channel never call it.
#pragma once

namespace HwLink {

class VRXChannelTranslator {
public:
    virtual ~VRXChannelTranslator();
    // Base: 0.
    virtual float TranslateData(float value, float parameter);
    // The model's own conversion of one value.
    virtual float Translate(float value) = 0;
};

} // namespace HwLink
