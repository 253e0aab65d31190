#pragma once

#include <QFont>
#include <qwt_scale_draw.h>

namespace PlotKit {

// Channel axis of a histogram of many channels: channel 1 and every
// multiple of channels / 32 are numbered, the others left blank.
class ChannelNumberDraw : public QwtScaleDraw
{
public:
    explicit ChannelNumberDraw(int channels);
    ~ChannelNumberDraw() override = default;

    QwtText label(double value) const override;

    int stride() const { return m_stride; }

private:
    int m_stride;
    QFont m_font;
};

} // namespace PlotKit
