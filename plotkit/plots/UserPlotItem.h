#pragma once

#include <qwt_plot_item.h>

namespace PlotKit {

// The base of the panels' own plot items: a user item (rtti 1000) at a
// fixed depth.
class UserPlotItem : public QwtPlotItem
{
public:
    explicit UserPlotItem(double z) { setZ(z); }

    int rtti() const override { return QwtPlotItem::Rtti_PlotUserItem; }
};

} // namespace PlotKit
