// A channel of the real-time controllers (R58, R47): a point the device
// XML names for the controller's own memory channels. The wire name is
// "<type>_<direction>_<assignment>[_<number>]": type "analog", "digital" or
// "int"; direction "in" or "out"; an assignment that is not a number
// ("internal" followed by n makes memory channel n - 1). The controllers
// have no numbered hardware wire. A wire that does not fit throws the
// model's text. Values are neither read nor written through the channel.
// A model with a grammar of its own (K27) parses its wires in its own
// ResolveDataTypeAndDirection with the same tokens and texts.
#pragma once

#include <string>
#include <vector>

#include "system/VRXChannel.h"

namespace HwLink {

class NXControllerChannel : public VRXChannel {
public:
    // model: the model code of the texts ("R47").
    NXControllerChannel(const char* name, const char* wire, const char* model);

    void ResolveDataTypeAndDirection() override;
    // Keeps the device, then binds as the base does.
    void SetVRXHardware(VRXHardware* hardware) override;
    // Zero, or the error marker while the device reports an error; clears
    // the new-value flag.
    VRXChannelData GetRawUnits() override;
    // Nothing to write to: false.
    bool SetValue(const VRXChannelData& value) override;

    VRXHardware* device() const { return _device; }

protected:
    // The first four tokens between underscores of the wire's first 99
    // characters (empty ones skipped).
    static std::vector<std::string> WireTokens(const char* wire);
    static bool IsWireNumber(const std::string& token);
    // Throws "Invalid wire <what> in <model> channel <name> : <wire>".
    [[noreturn]] void Fail(const char* what) const;
    // The type and direction tokens; throws the model's text when either
    // does not fit.
    void ResolveTypeAndDirection(const std::vector<std::string>& tokens);

private:

    const char* _model;
    VRXHardware* _device = nullptr;
};

} // namespace HwLink
