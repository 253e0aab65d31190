/*
 * Turns a tick value into a channel number, or into blank text.
 */
#include "plots/ChannelNumberDraw.h"

#include <qwt_text.h>

#include <cmath>

namespace PlotKit {

// 128 channels give a stride of 4; below 64 the stride is 1 and every channel is numbered.
ChannelNumberDraw::ChannelNumberDraw(int channels)
    : m_stride(channels / 32 > 0 ? channels / 32 : 1)
    , m_font(QStringLiteral("Arial"), 8)
{
}

QwtText ChannelNumberDraw::label(double value) const
{
    QwtText text;
    text.setFont(m_font);
    if (!std::isfinite(value) || std::fabs(value) > 1e15)
        return text;
    const long long n = static_cast<long long>(value);
    if (n == 1 || n % m_stride == 0)
        text.setText(QString::number(n));
    return text;
}

} // namespace PlotKit
