#pragma once

#include <QColor>
#include <QString>

namespace PlotKit {
namespace resource {

// "rgb( r,g,b)" of a colour, for style sheets.
QString rgbStyleSheetFromColor(const QColor& color);
// "color: rgb( r,g,b);"
QString colorRgbStyleSheetFromColor(const QColor& color);

} // namespace resource
} // namespace PlotKit
