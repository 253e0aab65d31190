// The two markers placed with the mouse, their readouts checked against
// statistics computed here, the link to a table's selection, and the
// label placement rules.
#include "ScopeTestSupport.h"

#include "units/Units.h"

#include <QItemSelectionModel>
#include <QRegularExpression>
#include <QTest>
#include <qwt_plot_marker.h>

#include <cfloat>
#include <map>

using namespace PlotKit;

// Readouts in failure messages as text.
void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

class MarkerView : public VRXScopePlotView
{
public:
    using VRXScopePlotView::plotMarker;
    using VRXScopePlotView::SelectPoint1;
    using VRXScopePlotView::SelectPoint2;
};

// A model whose times are in milliseconds, not seconds.
class MillisecondModel : public ScopeModel
{
public:
    using ScopeModel::ScopeModel;
    const Units::MeasurementUnit* xUnits() const override { return &m_ms; }

private:
    Units::ms m_ms{1.0};
};

template <typename Model = ScopeModel>
struct MarkerScope
{
    MarkerScope(int channels, int widthPoints) : model(channels, 1000) { model.widthPoints = widthPoints; }
    void show(int mode = VRXScopePlotView::StripMode)
    {
        view.setModel(&model);
        view.SetPlotMode(mode);
        showView(view, QSize(900, 500));
        probe.settle();
    }
    // A click on the canvas at plot coordinates, as the user places a marker.
    void click(Qt::MouseButton button, double x, double y)
    {
        QTest::mouseClick(probe.canvas, button, Qt::NoModifier, canvasPoint(probe.plot, x, y));
        probe.settle();
    }
    // Beside the canvas there is nothing to click: the picker's slot then.
    void place(int k, double x, double y)
    {
        const QwtInterval shown = probe.xRange();
        if (shown.contains(x)) {
            click(k == 0 ? Qt::LeftButton : Qt::RightButton, x, y);
            return;
        }
        if (k == 0)
            view.SelectPoint1(QPointF(x, y));
        else
            view.SelectPoint2(QPointF(x, y));
        probe.settle();
    }
    QString label(int k) const { return view.plotMarker(k)->label().text(); }
    bool attached(int k) const { return view.plotMarker(k)->plot() != nullptr; }
    Qt::Alignment alignment(int k) const { return view.plotMarker(k)->labelAlignment(); }

    Model model;
    MarkerView view;
    ScopeProbe probe{view};
};

// The "name: value" lines of a readout.
std::map<QString, QString> readout(const QString& text)
{
    std::map<QString, QString> fields;
    static const QRegularExpression line(QStringLiteral("^\\s*([A-Za-z. ]+):\\s+(.+)$"));
    for (const QString& l : text.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = line.match(l);
        if (m.hasMatch())
            fields[m.captured(1)] = m.captured(2).trimmed();
    }
    return fields;
}

// Where Qwt draws the label of a vertical marker line on the canvas: beside
// the line (left, right or centred on it) at the canvas's top, foot or middle,
// half the pen and the spacing away.
QRectF labelRect(const ScopeProbe& probe, const QwtPlotMarker& marker, Qt::Alignment a)
{
    const QSizeF size = marker.label().textSize(probe.canvas->font());
    const QRectF canvas = probe.canvas->contentsRect();
    const double x = probe.plot->canvasMap(QwtPlot::xBottom).transform(marker.xValue());
    const double half = marker.linePen().widthF() / 2;
    const double gap = (half > 0 ? half : 0.5) + marker.spacing();
    const double left = (a & Qt::AlignLeft) ? x - gap - size.width()
        : (a & Qt::AlignRight)              ? x + gap
                                            : x - size.width() / 2;
    const double top = (a & Qt::AlignTop) ? canvas.top() + gap
        : (a & Qt::AlignBottom)           ? canvas.bottom() - 1 - gap - size.height()
                                          : canvas.center().y() - size.height() / 2;
    return QRectF(QPointF(left, top), size);
}

QRectF labelRect(const ScopeProbe& probe, const QwtPlotMarker& marker)
{
    return labelRect(probe, marker, marker.labelAlignment());
}

// Computed here the plain way, in long double: two passes over the values.
struct Expected
{
    double sum, mean, rms, stdDev;
};

Expected expectedOf(const std::vector<double>& v)
{
    long double sum = 0, squares = 0;
    for (double x : v) {
        sum += x;
        squares += static_cast<long double>(x) * x;
    }
    const long double n = v.size();
    const long double mean = sum / n;
    long double spread = 0;
    for (double x : v)
        spread += (x - mean) * (x - mean);
    return {double(sum), double(mean), double(std::sqrt(squares / n)), double(std::sqrt(spread / (n - 1)))};
}

// The readout shows six significant digits.
void expectReadout(const QString& label, const Expected& e, const std::string& what)
{
    const auto fields = readout(label);
    const std::pair<const char*, double> rows[] = {
        {"Sum", e.sum}, {"Mean", e.mean}, {"RMS", e.rms}, {"Std. Dev", e.stdDev}};
    for (const auto& r : rows) {
        ASSERT_EQ(fields.count(r.first), 1u) << what << " " << r.first << "\n" << label.toStdString();
        bool ok = false;
        const double shown = fields.at(r.first).toDouble(&ok);
        ASSERT_TRUE(ok) << what << " " << r.first << " " << fields.at(r.first).toStdString();
        EXPECT_NEAR(shown, r.second, 1e-5 * std::max(1.0, std::fabs(r.second))) << what << " " << r.first;
    }
}

} // namespace

// Strip mode, seconds on x: the second marker reads the rows between the
// two markers of the channel the first one found.
TEST(ScopeMarkers, StripReadoutBetweenTheMarkers)
{
    struct Case
    {
        const char* what;
        int row0, row1; // marker rows, the second may come first
        std::vector<double> values; // channel 2 from row min(row0, row1) on
    };
    const Case cases[] = {
        {"1, 2, 3", 10, 12, {1, 2, 3}},
        {"backwards", 30, 25, {-4, 0.5, 7, 1e-3, 2, -2}},
        // Far from zero the mean of squares less the squared mean cancels
        // to nothing or below it.
        {"large offset", 5, 7, {1e8 + 1, 1e8 + 2, 1e8 + 3}},
        {"equal values", 14, 18, {0.1, 0.1, 0.1, 0.1, 0.1}},
    };
    for (const Case& c : cases) {
        MarkerScope<> s(2, 40);
        const int lo = std::min(c.row0, c.row1);
        // Channel 1 runs far above, so the clicks find channel 2.
        s.model.fill(40, 0, 0.01, [&](int k, int ch) {
            const int row = k + 1;
            if (ch == 0)
                return 1e9 + row;
            return row >= lo && row - lo < int(c.values.size()) ? c.values[size_t(row - lo)] : c.values[0];
        });
        s.show();
        const double t0 = (c.row0 - 1) * 0.01, t1 = (c.row1 - 1) * 0.01;
        const double y0 = c.values[size_t(c.row0 - lo)];
        // A quarter sample before the row: the marker snaps to that row.
        s.click(Qt::LeftButton, t0 - 0.0025, y0);
        s.click(Qt::RightButton, t1 - 0.0025, y0);
        ASSERT_TRUE(s.attached(0) && s.attached(1)) << c.what;
        EXPECT_DOUBLE_EQ(s.view.plotMarker(0)->xValue(), t0) << c.what;
        EXPECT_DOUBLE_EQ(s.view.plotMarker(1)->xValue(), t1) << c.what;
        EXPECT_TRUE(s.label(0).contains("Channel ch2")) << c.what << s.label(0).toStdString();
        EXPECT_TRUE(s.label(0).startsWith("Time (seconds): ")) << c.what;
        expectReadout(s.label(1), expectedOf(c.values), c.what);
        const auto fields = readout(s.label(1));
        EXPECT_EQ(fields.at("Period"), Units::S(1.0).formatSuffix(std::fabs(t0 - t1))) << c.what;
        EXPECT_EQ(fields.at("Frequency"), Units::Hz(1.0).formatSuffix(1.0 / std::fabs(t0 - t1))) << c.what;
    }
}

TEST(ScopeMarkers, StripReadoutNumbersForOneTwoThree)
{
    MarkerScope<> s(1, 40);
    s.model.fill(40, 0, 0.01, [](int k, int) { return k >= 9 && k <= 11 ? k - 8.0 : 0.0; });
    s.show();
    s.click(Qt::LeftButton, 0.0875, 1);
    s.click(Qt::RightButton, 0.1075, 3);
    const auto fields = readout(s.label(1));
    EXPECT_EQ(fields.at("Sum"), "6");
    EXPECT_EQ(fields.at("Mean"), "2");
    EXPECT_EQ(fields.at("RMS"), "2.16025");
    EXPECT_EQ(fields.at("Std. Dev"), "1");
    // Right-aligned in fields of 12.
    EXPECT_TRUE(s.label(1).contains("\n      Sum:            6\n")) << s.label(1).toStdString();
    EXPECT_EQ(s.label(0), "Time (seconds): 9.000e-02\nChannel ch1\n1");
}

// The histogram readout uses the same formulas as the strip: for 1, 2, 3
// the standard deviation is 1.
TEST(ScopeMarkers, HistogramReadoutAcrossChannels)
{
    struct Case
    {
        const char* what;
        std::vector<double> channels; // newest sample, channel 1 first
        double x0, x1; // where the markers are clicked
        int c0, c1;    // the channels they take
    };
    const Case cases[] = {
        {"1, 2, 3", {1, 2, 3, 9}, 1, 3, 1, 3},
        {"second below first", {5, -1, 4, 4e-3, 8, 2, 1, 6}, 7.2, 2.4, 7, 2},
        {"rounded, and clamped to channel 1", {2, 4, 8, 16}, 3.4, 0.3, 3, 1},
        {"large offset", {1e9 + 1, 1e9 + 2, 1e9 + 3}, 1, 3, 1, 3},
    };
    for (const Case& c : cases) {
        MarkerScope<> s(int(c.channels.size()), 0);
        s.model.fill(3, 0, 0.5, [&](int k, int ch) { return k == 2 ? c.channels[size_t(ch)] : 0.0; });
        s.show(VRXScopePlotView::HistogramMode);
        s.place(0, c.x0, c.channels[size_t(c.c0 - 1)] / 2);
        s.place(1, c.x1, c.channels[size_t(c.c1 - 1)] / 2);
        EXPECT_DOUBLE_EQ(s.view.plotMarker(0)->xValue(), c.c0) << c.what;
        EXPECT_DOUBLE_EQ(s.view.plotMarker(1)->xValue(), c.c1) << c.what;
        EXPECT_DOUBLE_EQ(s.view.plotMarker(1)->yValue(), c.channels[size_t(c.c1 - 1)]) << c.what;
        EXPECT_EQ(s.label(0).section('\n', 0, 1),
                  QString("Time (seconds): %1\nChannel ch%2").arg(Units::S(1.0).format(1.0)).arg(c.c0))
            << c.what;
        std::vector<double> between(c.channels.begin() + std::min(c.c0, c.c1) - 1,
                                    c.channels.begin() + std::max(c.c0, c.c1));
        expectReadout(s.label(1), expectedOf(between), c.what);
        EXPECT_EQ(readout(s.label(1)).count("Period"), 0u) << c.what;
    }
    MarkerScope<> s(3, 0);
    s.model.fill(1, 0, 1, [](int, int ch) { return ch + 1.0; });
    s.show(VRXScopePlotView::HistogramMode);
    s.click(Qt::LeftButton, 1, 0.5);
    s.click(Qt::RightButton, 3, 0.5);
    const auto fields = readout(s.label(1));
    EXPECT_EQ(fields.at("RMS"), "2.16025");
    EXPECT_EQ(fields.at("Std. Dev"), "1");
    // Both markers on one channel: no statistics.
    s.click(Qt::RightButton, 1, 0.5);
    EXPECT_EQ(readout(s.label(1)).count("Sum"), 0u);
}

// Labels sit left of the line near the right edge, and two close labels
// face away from each other, as long as the readouts so placed leave each
// other room (in a large font they may not; then they are moved apart).
TEST(ScopeMarkers, LabelPlacement)
{
    const auto left = Qt::AlignLeft | Qt::AlignTop, right = Qt::AlignRight | Qt::AlignTop;
    struct Case
    {
        int mode;
        double x0, x1;
        Qt::Alignment a0, a1;
    };
    // Strip: 101 samples 0.01 s apart fill the window 0 to 1 s.
    // Histogram: 20 channels.
    const Case cases[] = {
        {VRXScopePlotView::StripMode, 0.5, 0.1, right, right},
        {VRXScopePlotView::StripMode, 0.8, 0.1, left, right},
        {VRXScopePlotView::StripMode, 0.5, 0.6, left, right},  // close: the smaller x faces left
        {VRXScopePlotView::HistogramMode, 10, 2, right, right},
        {VRXScopePlotView::HistogramMode, 15, 2, left, right},
        {VRXScopePlotView::HistogramMode, 10, 12, left, right},
    };
    for (const Case& c : cases) {
        MarkerScope<> s(20, 101);
        s.model.fill(101, 0, 0.01, [](int, int) { return 1.0; });
        s.show(c.mode);
        s.click(Qt::LeftButton, c.x0 - 0.001, 1);
        s.click(Qt::RightButton, c.x1 - 0.001, 1);
        const QwtPlotMarker& m0 = *s.view.plotMarker(0);
        const QwtPlotMarker& m1 = *s.view.plotMarker(1);
        if (labelRect(s.probe, m0, c.a0).intersects(labelRect(s.probe, m1, c.a1))) {
            EXPECT_FALSE(labelRect(s.probe, m0).intersects(labelRect(s.probe, m1)))
                << c.mode << " " << c.x0 << " " << c.x1;
            continue;
        }
        EXPECT_EQ(s.alignment(0), c.a0) << c.mode << " " << c.x0 << " " << c.x1;
        EXPECT_EQ(s.alignment(1), c.a1) << c.mode << " " << c.x0 << " " << c.x1;
    }
}

// Two readouts never cover each other, whatever font draws them: markers half
// a window apart face each other by the placement rule, two close markers
// near the right edge both face left.
TEST(ScopeMarkers, ReadoutsNeverCover)
{
    struct Case
    {
        const char* what;
        int mode;
        double x0, x1;
        const char* render;
    };
    const Case cases[] = {
        {"half a window apart", VRXScopePlotView::StripMode, 0.25, 0.75, "scope_markers_half_window.png"},
        {"half a window apart, second first", VRXScopePlotView::StripMode, 0.75, 0.25, nullptr},
        {"close, near the right edge", VRXScopePlotView::StripMode, 0.85, 0.8, "scope_markers_close_right.png"},
        {"channels half the axis apart", VRXScopePlotView::HistogramMode, 5, 15, nullptr},
        {"close channels at the right", VRXScopePlotView::HistogramMode, 19, 18, nullptr},
    };
    for (const Case& c : cases) {
        MarkerScope<> s(20, 101);
        s.model.fill(101, 0, 0.01, [](int k, int ch) { return ch + std::sin(k * 0.1); });
        s.show(c.mode);
        s.click(Qt::LeftButton, c.x0 - 0.001, 1);
        s.click(Qt::RightButton, c.x1 - 0.001, 1);
        ASSERT_TRUE(s.attached(0) && s.attached(1)) << c.what;
        if (c.render)
            ASSERT_TRUE(s.view.grab().save(screenshotPath(c.render)));
        const QRectF canvas = s.probe.canvas->contentsRect();
        const QRectF first = labelRect(s.probe, *s.view.plotMarker(0));
        const QRectF second = labelRect(s.probe, *s.view.plotMarker(1));
        EXPECT_FALSE(first.intersects(second)) << c.what;
        for (const QRectF& r : {first, second}) {
            EXPECT_GE(r.left(), canvas.left()) << c.what;
            EXPECT_LE(r.right(), canvas.right()) << c.what;
            EXPECT_GE(r.top(), canvas.top()) << c.what;
            EXPECT_LE(r.bottom(), canvas.bottom()) << c.what;
        }
    }
}

// With milliseconds on x the readout shows only the marker labels; the
// close-label rule still applies.
TEST(ScopeMarkers, NoStatisticsWithoutSeconds)
{
    MarkerScope<MillisecondModel> s(1, 101);
    s.model.fill(101, 0, 0.01, [](int k, int) { return double(k); });
    s.show();
    s.click(Qt::LeftButton, 0.498, 50);
    s.click(Qt::RightButton, 0.398, 40);
    EXPECT_EQ(s.label(1), "Time (ms): 4.000e+02\nChannel ch1\n40");
    EXPECT_EQ(s.alignment(1), Qt::AlignLeft | Qt::AlignTop);
}

// A selection in a table that shares the selection model ties the first
// marker to its column; the marker in turn moves the table to its sample.
TEST(ScopeMarkers, SelectionLink)
{
    MarkerScope<> s(6, 50);
    s.model.fill(50, 0, 0.01, [](int k, int ch) { return ch * 10.0 + k * 0.01; });
    s.show();
    QItemSelectionModel* selection = s.view.selectionModel();
    ASSERT_NE(selection, nullptr);
    EXPECT_FALSE(s.attached(0) || s.attached(1));
    // Nothing moves the table while the markers are not placed.
    EXPECT_FALSE(selection->currentIndex().isValid());

    selection->select(s.model.index(0, 5), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Columns);
    s.probe.settle();
    EXPECT_TRUE(s.attached(0) && s.attached(1));
    EXPECT_TRUE(s.label(0).contains("Channel ch5"));
    // The second marker follows the first one's channel.
    EXPECT_TRUE(s.label(1).contains("Channel ch5"));
    EXPECT_EQ(selection->currentIndex().column(), 5);
    EXPECT_EQ(selection->currentIndex().row(), 1); // the sample at the marker's x, 0 s

    // A click frees the marker from the column: it takes the nearest curve
    // and moves the table there.
    s.click(Qt::LeftButton, 0.2 - 0.002, 20.2);
    EXPECT_TRUE(s.label(0).contains("Channel ch3")) << s.label(0).toStdString();
    EXPECT_EQ(selection->currentIndex(), s.model.index(21, 3));
    EXPECT_TRUE(selection->isColumnSelected(3, QModelIndex()));

    // The histogram ties marker 0 to the selected column as well.
    s.view.SetPlotMode(VRXScopePlotView::HistogramMode);
    selection->select(s.model.index(0, 4), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Columns);
    s.probe.settle();
    EXPECT_DOUBLE_EQ(s.view.plotMarker(0)->xValue(), 4);
    EXPECT_DOUBLE_EQ(s.view.plotMarker(0)->yValue(), 30 + 49 * 0.01);
    EXPECT_EQ(selection->currentIndex(), s.model.index(50, 4));

    // An empty selection takes both markers off the plot.
    selection->clearSelection();
    EXPECT_FALSE(s.attached(0) || s.attached(1));
}

TEST(ScopeMarkers, DisabledMarkersIgnoreClicksAndSelections)
{
    MarkerScope<> s(2, 20);
    s.model.fill(20, 0, 0.01, [](int, int ch) { return double(ch); });
    s.show();
    s.click(Qt::LeftButton, 0.05, 0);
    s.click(Qt::RightButton, 0.1, 0);
    ASSERT_TRUE(s.attached(0) && s.attached(1));
    s.view.enablePlotMarker(false);
    EXPECT_FALSE(s.attached(0) || s.attached(1));
    s.click(Qt::LeftButton, 0.05, 0);
    s.view.selectionModel()->select(s.model.index(0, 1),
                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Columns);
    s.probe.settle();
    EXPECT_FALSE(s.attached(0) || s.attached(1));
    s.view.enablePlotMarker(true);
    s.click(Qt::RightButton, 0.1, 0);
    EXPECT_TRUE(s.attached(1));
}

// A marker left after the newest sample (the data began again) matches no
// curve: its label names no channel and shows 0, and no statistics run.
TEST(ScopeMarkers, MarkerAfterTheNewestSample)
{
    MarkerScope<> s(2, 50);
    s.model.fill(50, 0, 0.01, [](int k, int) { return double(k); });
    s.show();
    s.click(Qt::LeftButton, 0.298, 30);
    s.click(Qt::RightButton, 0.398, 40);
    ASSERT_TRUE(readout(s.label(1)).count("Sum"));
    s.model.Clear();
    s.model.fill(10, 0, 0.01, [](int k, int) { return double(k); });
    s.probe.settle();
    // The header of the time column stands where the channel's name would.
    EXPECT_EQ(s.label(0), QString("Time (seconds): 3.000e-01\nChannel %1\n0").arg(s.model.index(0, 0).data().toString()));
    EXPECT_EQ(readout(s.label(1)).count("Sum"), 0u);
    EXPECT_EQ(s.view.plotMarker(0)->yValue(), DBL_MAX);
    EXPECT_FALSE(s.view.grab().isNull());
}

// Markers and readouts as the user sees them.
TEST(ScopeMarkers, Render)
{
    MarkerScope<> s(3, 200);
    s.model.fill(200, 0, 0.005, [](int k, int ch) { return (ch + 1) * std::sin(k * 0.05 + ch); });
    s.show();
    s.click(Qt::LeftButton, 0.248, 2 * std::sin(50 * 0.05 + 1));
    s.click(Qt::RightButton, 0.748, 2 * std::sin(150 * 0.05 + 1));
    ASSERT_TRUE(s.view.grab().save(screenshotPath("scope_markers_strip.png")));
    const QImage canvas = canvasImage(s.probe.plot);
    // The lines take the channel's colour (channel 2: green).
    EXPECT_TRUE(colourAround(canvas, canvasPoint(s.probe.plot, s.view.plotMarker(0)->xValue(), -2.5), Qt::green, 1, 10));

    s.model.append(1.0, {1.0, 2.5, 1.75});
    s.view.SetPlotMode(VRXScopePlotView::HistogramMode);
    s.click(Qt::LeftButton, 1, 0.1);
    s.click(Qt::RightButton, 3, 0.1);
    EXPECT_EQ(readout(s.label(1)).at("Sum"), "5.25");
    ASSERT_TRUE(s.view.grab().save(screenshotPath("scope_markers_histogram.png")));
}
