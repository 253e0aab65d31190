#include "plots/ChannelNameDraw.h"

#include <qwt_text.h>

#include <cmath>

namespace PlotKit {

QwtText ChannelNameDraw::label(double value) const
{
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    if (!std::isfinite(value) || std::fabs(value) > 1e15)
        return QwtText();
    const long long n = static_cast<long long>(value);
    // Ticks below 1 do not occur on the axis; they wrap like the rest.
    long long k = (n - 1) % 26;
    if (k < 0)
        k += 26;
    return QwtText(QString(QLatin1Char(kLetters[k])));
}

} // namespace PlotKit
