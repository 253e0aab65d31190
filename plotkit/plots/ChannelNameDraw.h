#pragma once

#include <qwt_scale_draw.h>

namespace PlotKit {

// Channel axis of a histogram of up to 8 channels: channel 1 is "A", 26 is
// "Z", 27 is "A" again.
class ChannelNameDraw : public QwtScaleDraw
{
public:
    ChannelNameDraw() = default;
    ~ChannelNameDraw() override = default;

    QwtText label(double value) const override;
};

} // namespace PlotKit
