// A named point of a K14 or K88 board. "analog_out_range",
// "analog_out_period" and "analog_out_bias" stand for the board's range
// index, integration period and external bias; any other wire is an analog
// point numbered from 1 ("analog_in_3" reads channel 3's value). Reading
// gives an analog value; writing the range or the period sends it and
// restarts the measurement, writing the bias lifts the board's write
// protection and sends it.
#pragma once

#include "boards/KSeries/KSeriesBoard.h"
#include "boards/VRXModelBoardChannel.h"

namespace HwLink {

class KSeriesChannel : public VRXModelBoardChannel<KSeriesBoard> {
public:
    enum Kind { VALUE = 0, RANGE = 1, PERIOD = 2, BIAS = 3 };

    // model names the board in the wire error ("K14", "K88").
    KSeriesChannel(const char* name, const char* wire, const char* model, int channels);

    void ResolveDataTypeAndDirection() override;
    VRXChannelData GetRawUnits() override;
    // Range and period: the setting, then INITIATE; bias: SYSTEMPASSWORD
    // with the board's write-unlock value, then the bias. Each command
    // waits for its reply; true when every one was taken. A value that does
    // not fit the setting (a range outside 0-255, a bias outside the 16-bit
    // range, not a number) sends nothing and is false, as is a data point.
    bool SetValue(const VRXChannelData& value) override;

    Kind kind() const { return _kind; }

private:
    const char* const _model;
    const int _channels;
    Kind _kind = VALUE;
};

} // namespace HwLink
