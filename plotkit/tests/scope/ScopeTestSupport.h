#pragma once

// A device-like model for the scope view tests, the view on screen, and a
// way to run the view's pass the way the canvas does: by painting it.
#include "../models/FakeDeviceModel.h"
#include "../plots/PlotTestSupport.h"

#include "plots/VRXScopePlotView.h"

#include <QScrollBar>
#include <qwt_plot_canvas.h>

#include <cmath>
#include <functional>
#include <map>

// FakeDeviceModel with the plot hints a page model gives and the fit values
// a device computes (columns 2000 and up of the newest row).
class ScopeModel : public FakeDeviceModel
{
public:
    using FakeDeviceModel::FakeDeviceModel;

    int PlotWidthHintPoints() const override { return widthPoints; }
    double PlotWidthHint() const override { return widthSeconds; }
    double doubleData(int row, int column) const override
    {
        if (column > NumberOfChannels()) {
            auto it = deviceValues.find(column);
            return it == deviceValues.end() ? 0.0 : it->second;
        }
        return FakeDeviceModel::doubleData(row, column);
    }

    // count samples dt apart from t0, channel c holding value(k, c).
    void fill(int count, double t0, double dt, const std::function<double(int, int)>& value)
    {
        for (int k = 0; k < count; ++k) {
            std::vector<double> v(static_cast<size_t>(NumberOfChannels()));
            for (int c = 0; c < NumberOfChannels(); ++c)
                v[size_t(c)] = value(k, c);
            append(t0 + k * dt, v);
        }
    }
    void hideChannel(int column) { setData(index(0, column), Qt::Unchecked, Qt::CheckStateRole); }
    // k samples announced in one block, as a page model announces what
    // arrived during a refresh period; a full ring first lets go of as many
    // rows at its head.
    void appendBlock(int k, double t0, double dt, const std::function<double(int, int)>& value)
    {
        std::vector<std::vector<double>> rows;
        for (int i = 0; i < k; ++i) {
            std::vector<double> r{t0 + i * dt};
            for (int c = 0; c < NumberOfChannels(); ++c)
                r.push_back(value(i, c));
            rows.push_back(r);
        }
        appendRows(rows);
    }

    int widthPoints = 0;
    double widthSeconds = 0;
    std::map<int, double> deviceValues;
};

// The view's own plot, canvas and scroll bar.
struct ScopeProbe
{
    explicit ScopeProbe(PlotKit::VRXScopePlotView& view) : view(view)
    {
        plot = view.findChild<QwtPlot*>(QStringLiteral("qwtPlot"));
        canvas = qobject_cast<QwtPlotCanvas*>(plot->canvas());
    }
    // One paint of the canvas, which runs the pass when one was requested.
    void paint()
    {
        canvas->repaint();
        QApplication::processEvents();
    }
    // Paints until the layout that the pass changed has settled.
    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
            paint();
        }
    }
    QwtInterval xRange() const { return plot->axisScaleDiv(QwtPlot::xBottom).interval(); }
    QwtInterval yRange() const { return plot->axisScaleDiv(QwtPlot::yLeft).interval(); }
    QScrollBar* bar() const { return view.horizontalScrollBar(); }
    std::vector<QwtPlotCurve*> attachedCurves() const
    {
        std::vector<QwtPlotCurve*> out;
        for (QwtPlotItem* item : plot->itemList(QwtPlotItem::Rtti_PlotCurve))
            out.push_back(static_cast<QwtPlotCurve*>(item));
        return out;
    }

    PlotKit::VRXScopePlotView& view;
    QwtPlot* plot = nullptr;
    QwtPlotCanvas* canvas = nullptr;
};

inline void showView(QWidget& view, QSize size = QSize(800, 500))
{
    view.resize(size);
    view.show();
    QApplication::processEvents();
}

// A model of so many channels and rows at most, and a view of it on screen.
struct Scope
{
    Scope(int channels, int capacity) : model(channels, capacity) {}
    // Attaches the model as it stands, takes the mode and shows the view.
    void show(int mode = PlotKit::VRXScopePlotView::StripMode, QSize size = QSize(800, 500))
    {
        view.setModel(&model);
        if (mode != PlotKit::VRXScopePlotView::StripMode)
            view.SetPlotMode(mode);
        showView(view, size);
    }

    ScopeModel model;
    PlotKit::VRXScopePlotView view;
    ScopeProbe probe{view};
};
