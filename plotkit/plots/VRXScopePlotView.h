#pragma once

#include "plots/SampleTimes.h"
#include "plots/VRXIncrementalReduction.h"
#include "plots/VRXScopePlotViewInterface.h"

#include <QAbstractItemView>
#include <QRectF>
#include <QSharedPointer>
#include <QVector>

#include <cfloat>
#include <utility>
#include <vector>

class QLabel;
class QVBoxLayout;
class QwtPlot;
class QwtPlotGrid;
class QwtPlotHistogram;
class QwtPlotMarker;
class QwtPlotPicker;

namespace PlotKit {

class VRXDiscontinuousPlotCurve;
class VRXPositionPlot;
class VRXScopePlotViewPrivate;
class VRXSpectrogram;
class VRXSplitPlot;
class VRX_HistogramItem;
class VRX_HistogramItemAxisWidget;

struct VRXScopePlotViewForm
{
    QVBoxLayout* verticalLayout;
    QwtPlot* qwtPlot;

    void setupUi(QWidget* form);
    void retranslateUi(QWidget* form);
};

// Draws a device's data model as a plot: a strip chart that follows the
// newest samples and scrolls back (mode 0), consecutive scope sweeps (1), a
// histogram of every channel's latest sample with statistics overlays (2),
// or one of the child plots (2-D spectrogram 3, position 4, split 5). The
// curves are computed in the canvas's paint cycle: a request to redraw only
// raises a flag and asks for a repaint.
class VRXScopePlotView : public QAbstractItemView, public VRXScopePlotViewInterface
{
    Q_OBJECT
public:
    enum PlotMode { StripMode = 0, ScopeMode = 1, HistogramMode = 2, TwoDMode = 3, PositionMode = 4, SplitMode = 5 };
    enum PlotScales {
        AutoScale = 0,
        NormalizedScale = 1,
        Scale100 = 2,
        Scale50,
        Scale20,
        Scale10,
        Scale5,
        Scale2,
        Scale1,
        Scale0_5,
        Scale0_2,
        Scale0_1,
        Scale0_05,
        Scale0_02,
        Scale0_01 = 14,
    };
    using HistogramItemTypes = PlotKit::HistogramItemTypes;

    // One marker's reading in a strip or scope pass.
    struct MarkerData
    {
        int channel = 0;
        double time = 0;
        int row = -1;
        double value = DBL_MAX;
        double rawValue = 0;
    };

    // Scroll bar steps per second at most; a history longer than an int of
    // such steps gets fewer, so that the whole of it stays in reach.
    static constexpr double SCROLLBAR_FACTOR = 100000.0;
    static constexpr int kMaxCurves = 256;

    explicit VRXScopePlotView(QWidget* parent = nullptr);
    ~VRXScopePlotView() override;

    void setModel(QAbstractItemModel* model) override;
    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;

    void SetPlotMode(PlotMode mode) { SetPlotMode(int(mode)); }
    int plotMode() const { return m_plotMode; }
    int yScaleMode() const { return m_yScaleMode; }
    bool positiveOnly() const { return m_positiveOnly; }
    // False, changing nothing, when the range is the one stored. Redraws
    // nothing: the caller applies a Y-scale mode afterwards.
    bool SetRange(double minimum, double maximum);
    // Filled with the sample count by every pass; not owned.
    void SetBufferSizeLabel(QLabel* label);
    void setPixelated(bool on);
    bool pixelated() const { return m_pixelated; }
    void enablePlotMarker(bool on);
    void enableHistogramItem(HistogramItemTypes type, int count, const QVector<double>& options,
                             bool flag) override;
    void toggleDRWB(bool on);
    // The table stays the caller's and must outlive the items.
    void upload_DRWB_calibration_table(std::vector<double>* table);

    VRXPositionPlot* positionPlot() const { return m_positionPlot; }
    VRXSplitPlot* splitPlot() const { return m_splitPlot; }
    VRXSpectrogram* spectrogram() const { return m_spectrogram; }

    int curveCount() const { return m_curveCount; }
    int plotWidthPoints() const { return m_plotWidthPoints; }
    int scopeStart() const { return m_scopeStart; }
    VRX_HistogramItemAxisWidget* axisWidget(int type) const;
    const QVector<VRX_HistogramItem*>& histogramItems(int type) const;

public slots:
    void reset() override;
    void doItemsLayout() override;
    void SetPlotMode(int mode);
    void SetYScaleMode(int mode);
    void SetPositiveOnly(bool positiveOnly);

protected:
    QwtPlot* qwtPlot() const;
    QwtPlotGrid* grid() const { return m_grid; }
    QwtPlotHistogram* histogram() const { return m_histogram; }
    QSharedPointer<QwtPlotMarker> plotMarker(int index) const;
    VRXDiscontinuousPlotCurve* curve(int index) const;

    using QAbstractItemView::edit;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex& index) const override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;

protected slots:
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QVector<int>& roles = QVector<int>()) override;
    void rowsInserted(const QModelIndex& parent, int first, int last) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int first, int last) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    void Plot();
    void RequestReplot();
    void RequestReplotRefresh();
    void SelectPoint1(const QPointF& point);
    void SelectPoint2(const QPointF& point);
    void scrollTo(int value);

private:
    friend class VRXScopePlotViewEventFilter;
    friend class VRXScopePlotViewPrivate;

    void clearCurves();
    void createCurves();
    void plotCurves(int first, int last, QVector<MarkerData>& markers);
    std::pair<int, double> findStripMarkerTime(double time) const;
    void setStripAxisTitles();
    void PlotStripMode();
    void PlotScopeMode();
    void PlotHistogramMode();
    void setStripMarker(const MarkerData& marker, int index, const std::pair<int, int>& rows,
                        const std::pair<double, double>& range);
    // Where a marker's readout stands on the canvas; empty without one.
    QRectF markerLabelRect(int index) const;
    // Turns readouts that would cover each other so that both can be read.
    void separateMarkerLabels();
    // Scroll bar steps per second for a history of this many seconds.
    static double scrollStepsPerSecond(double history);
    // "<x description>: <x>\nChannel <name>\n<value>", the first lines of
    // a marker's readout.
    QString markerText(double x, int channel, double value) const;
    void styleMarker(int index, const QString& text, int channel, bool labelLeft);
    void placeMarker(int index, const QPointF& point);
    // Links the first marker to the page's table through the selection model.
    void selectMarkerCell(int row, int channel);
    // Runs the pass of the current mode; true when it changed the plot.
    bool runPass();
    void readTimes(int rows);
    void forgetTimes();
    // The rows changed other than at the model's end and head.
    void forgetRows();
    void detachCurves();
    void showHorizontalScrollBar(bool on);
    void applyStripAxis();
    void modelGone();

    VRXScopePlotViewForm* ui;
    int m_plotMode = StripMode;
    QwtPlotHistogram* m_histogram;
    QwtPlotGrid* m_grid;
    VRXSpectrogram* m_spectrogram;
    VRXPositionPlot* m_positionPlot;
    VRXSplitPlot* m_splitPlot;
    bool m_pixelated = false;
    int m_curveCount = 0;
    VRXDiscontinuousPlotCurve* m_curves[kMaxCurves] = {};
    int m_plotWidthPoints = 256;
    double m_rangeMinimum = -1.0;
    double m_rangeMaximum = 1.0;
    int m_yScaleMode = AutoScale;
    bool m_positiveOnly = false;
    bool m_replotRequested = false;
    bool m_plotting = false;
    int m_scopeStart = 1;
    int m_lastRow = 0;
    QLabel* m_bufferSizeLabel = nullptr;
    VRX_HistogramItemAxisWidget* m_axisWidgets[4];
    int m_itemCounts[4] = {0, 0, 0, 0};
    QVector<VRX_HistogramItem*> m_items[4];
    QwtPlotPicker* m_pickers[2];
    // The model's sample times; a pass reads only rows that arrived since.
    SampleTimes m_times;
    // The curves reduced to the canvas's pixel columns, kept between passes.
    VRXIncrementalReduction m_reduction;
    double m_scrollStepsPerSecond = SCROLLBAR_FACTOR;
    // Bumped by every change the model announces; a pass over unchanged
    // rows keeps the curves it made.
    unsigned m_modelGeneration = 0;
    unsigned m_curvesGeneration = ~0u;
    VRXScopePlotViewPrivate* d;
};

} // namespace PlotKit
