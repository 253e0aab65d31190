// A named point of a W53 board: digital inputs and outputs 1-8
// ("digital_in_3", "digital_out_8"), the counts of encoders 1-2
// ("encoder_in_1") and their resets ("int_out_reset_encoder_2"). An
// encoder count's "indexEnable" and "indexInvert" become the encoder's
// preset index set-up.
#pragma once

#include "boards/VRXModelBoardChannel.h"
#include "boards/W53/W53.h"

namespace HwLink {

class W53Channel : public VRXModelBoardChannel<W53> {
public:
    enum Kind { DIGITAL, ENCODER_COUNT, ENCODER_RESET };

    W53Channel(const char* name, const char* wire);

    void ResolveDataTypeAndDirection() override;
    // An encoder reset has no value to report.
    bool GetNewValueAvailable() override;
    VRXChannelData GetRawUnits() override;
    // An encoder reset resets its encoder, a digital output is switched;
    // true when the board took the command.
    bool SetValue(const VRXChannelData& value) override;

    Kind kind() const { return _kind; }

private:
    Kind _kind = DIGITAL;
};

} // namespace HwLink
