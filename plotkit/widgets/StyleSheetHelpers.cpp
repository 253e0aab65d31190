/*
 * Builds style sheet text from red, green and blue and drops alpha, so opaque and half-transparent
 * red both give "color: rgb( 255,0,0);".
 */
#include "widgets/StyleSheetHelpers.h"

namespace PlotKit {
namespace resource {

QString rgbStyleSheetFromColor(const QColor& color)
{
    return QStringLiteral("rgb( %1,%2,%3)").arg(color.red()).arg(color.green()).arg(color.blue());
}

QString colorRgbStyleSheetFromColor(const QColor& color)
{
    return QStringLiteral("color: ") + rgbStyleSheetFromColor(color) + QLatin1Char(';');
}

} // namespace resource
} // namespace PlotKit
