// The scope view's replot of wide strip windows: with its curves reduced to
// the canvas's pixel columns, and with the same curves, on the same canvas,
// given to Qwt with every sample (the reference). Prints the times, their
// ratio, the share of pixels in which the two pictures differ and how many
// of those a shift of one pixel does not explain, and saves both pictures.

#include "models/VRXAbstractPlotDataModel.h"
#include "models/VRXPlotColors.h"
#include "models/VRXSeriesData.h"
#include "plots/VRXIncrementalReduction.h"
#include "plots/VRXScopePlotView.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QBrush>
#include <QDir>
#include <QImage>
#include <qwt_plot.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_scale_map.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

using namespace PlotKit;

namespace {

// Samples in rows as a device model keeps them: time, then every channel.
class BenchModel : public QAbstractTableModel, public VRXAbstractPlotDataModel
{
public:
    BenchModel(int channels, int rows, int spare) : m_channels(channels), m_rows(rows), m_size(rows)
    {
        m_values.resize(size_t(rows + spare) * size_t(channels + 1));
        for (int r = 0; r < rows + spare; ++r)
            makeRow(r);
    }

    // One more sample, announced as a device model announces it.
    void appendRow()
    {
        beginInsertRows(QModelIndex(), m_rows + 1, m_rows + 1);
        ++m_rows;
        endInsertRows();
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : m_rows + 1;
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : m_channels + 1;
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (index.row() == 0 && index.column() > 0) {
            if (role == Qt::BackgroundRole)
                return QBrush(VRXPlotColors::color(index.column() - 1));
            if (role == Qt::CheckStateRole)
                return Qt::Checked;
        }
        if (role == Qt::UserRole + 1 && index.row() > 0)
            return doubleData(index.row(), index.column());
        return QVariant();
    }

    bool SaveDataToFile(const QString&) const override { return false; }
    void Clear() override {}
    int NumberOfChannels() const override { return m_channels; }
    int PlotWidthHintPoints() const override { return m_rows; }
    double PlotWidthHint() const override { return 0; }
    const Units::MeasurementUnit* units() const override { return nullptr; }
    const Units::MeasurementUnit* xUnits() const override { return nullptr; }
    double doubleData(int row, int column) const override
    {
        if (row < 1 || row > m_rows || column < 0 || column > m_channels)
            return 0;
        return m_values[size_t(row - 1) * size_t(m_channels + 1) + size_t(column)];
    }
    QwtSeriesData<QPointF>* seriesData(int column, int first, int last) const override
    {
        return new VRXSeriesData(this, column, first, last);
    }
    int MaxBufferSize() const override { return m_rows; }

private:
    void makeRow(int r)
    {
        double* row = &m_values[size_t(r) * size_t(m_channels + 1)];
        // A pause of 50 samples two thirds of the way in.
        row[0] = (r + (r > m_size * 2 / 3 ? 50 : 0)) * 1e-5;
        for (int c = 1; c <= m_channels; ++c) {
            const double phase = c * 0.37;
            double v = c * 0.05 + 0.4 * std::sin(r * 6.0 / m_size * 3.14159 + phase)
                + 0.1 * std::sin(r * 0.002 + phase) + m_noise(m_rng);
            // A dropout the curve must not join across.
            if (r > m_size / 3 && r < m_size / 3 + m_size / 200)
                v = std::nan("");
            row[c] = v;
        }
    }

    int m_channels;
    int m_rows;
    int m_size;
    std::mt19937 m_rng{11};
    std::normal_distribution<double> m_noise{0.0, 0.01};
    std::vector<double> m_values;
};

using Clock = std::chrono::steady_clock;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <typename F>
double timeMs(F&& f, int repeats)
{
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i) {
        const auto start = Clock::now();
        f();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return median(times);
}

// The share of pixels that differ, and a picture of where (white).
double differingShare(const QImage& a, const QImage& b, long long* differing, QImage* where)
{
    if (a.size() != b.size())
        return 1.0;
    *where = QImage(a.size(), QImage::Format_RGB32);
    where->fill(Qt::black);
    long long n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) {
                ++n;
                where->setPixel(x, y, qRgb(255, 255, 255));
            }
    *differing = n;
    return double(n) / (double(a.width()) * a.height());
}

// Pixels of a that no pixel of b within one pixel in any direction matches,
// and the same the other way: what a shift of at most one pixel does not
// explain.
long long beyondOnePixel(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return (long long)a.width() * a.height();
    auto unmatched = [](const QImage& from, const QImage& in) {
        long long n = 0;
        for (int y = 0; y < from.height(); ++y)
            for (int x = 0; x < from.width(); ++x) {
                const QRgb p = from.pixel(x, y);
                bool found = false;
                for (int dy = -1; dy <= 1 && !found; ++dy)
                    for (int dx = -1; dx <= 1 && !found; ++dx) {
                        const int u = x + dx, v = y + dy;
                        found = u >= 0 && v >= 0 && u < in.width() && v < in.height() && in.pixel(u, v) == p;
                    }
                n += !found;
            }
        return n;
    };
    return unmatched(a, b) + unmatched(b, a);
}

void run(const char* name, int channels, int rows, int repeats)
{
    BenchModel model(channels, rows, repeats + 8);
    VRXScopePlotView view;
    view.setModel(&model);
    view.resize(1200, 700);
    view.show();
    QApplication::processEvents();
    auto* plot = view.findChild<QwtPlot*>(QStringLiteral("qwtPlot"));
    auto* canvas = qobject_cast<QwtPlotCanvas*>(plot->canvas());
    for (int i = 0; i < 3; ++i) {
        canvas->replot();
        canvas->repaint();
        QApplication::processEvents();
    }

    // A pass whose bins are made again: the canvas a pixel wider or
    // narrower each time.
    const QSize size = view.size();
    int wider = 0;
    const double rebuilt = timeMs([&] {
        wider = 1 - wider;
        view.resize(size + QSize(wider, 0));
        QApplication::processEvents();
        canvas->replot();
        canvas->repaint();
    }, std::max(3, repeats / 4));
    view.resize(size);
    QApplication::processEvents();
    canvas->replot();
    canvas->repaint();

    // A pass after a new sample arrived (the window moves; each curve's bins
    // take the new sample), and a repaint over unchanged rows (an expose, a
    // marker moved).
    const double changed = timeMs([&] {
        model.appendRow();
        canvas->repaint();
    }, repeats);
    const double unchanged = timeMs([&] {
        canvas->replot();
        canvas->repaint();
    }, repeats);
    // The bins of every curve made from nothing, as after the window's span
    // drifted by a pixel, without the layout and the drawing.
    const QwtScaleMap xMap = plot->canvasMap(QwtPlot::xBottom);
    std::vector<int> columns;
    for (int c = 1; c <= channels; ++c)
        columns.push_back(c);
    const int lastRow = model.rowCount() - 1;
    size_t cells = 0;
    const double binned = timeMs([&] {
        VRXIncrementalReduction reduction;
        reduction.update(
            xMap, columns, 1, lastRow, [&model](int row) { return model.doubleData(row, 0); },
            [&model](int row, int column) { return model.doubleData(row, column); });
        cells = reduction.cells(0).size();
    }, std::max(3, repeats / 4));

    long long handed = 0;
    for (QwtPlotItem* item : plot->itemList(QwtPlotItem::Rtti_PlotCurve))
        handed += static_cast<long long>(static_cast<QwtPlotCurve*>(item)->dataSize());
    const QImage reduced = canvas->grab().toImage();

    // The reference: the same curves on the same canvas, given every sample.
    QObject* filter = view.findChild<QObject*>(QStringLiteral("VRXScopePlotViewEventFilter"));
    canvas->removeEventFilter(filter);
    const QwtScaleDiv y = plot->axisScaleDiv(QwtPlot::yLeft);
    plot->setAxisScale(QwtPlot::yLeft, y.lowerBound(), y.upperBound());
    const int first = 1, last = model.rowCount() - 1;
    for (QwtPlotItem* item : plot->itemList(QwtPlotItem::Rtti_PlotCurve)) {
        auto* curve = static_cast<QwtPlotCurve*>(item);
        const int column = curve->title().text().mid(8).toInt() + 1;
        curve->setData(new VRXSeriesData(&model, column, first, last));
    }
    canvas->replot();
    canvas->repaint();
    const int referenceRepeats = std::max(3, repeats / 10);
    const double whole = timeMs([&] {
        canvas->replot();
        canvas->repaint();
    }, referenceRepeats);
    const QImage reference = canvas->grab().toImage();

    const QString dir = QDir::currentPath();
    const QString reducedPath = dir + QStringLiteral("/scope_%1_reduced.png").arg(QLatin1String(name));
    const QString referencePath = dir + QStringLiteral("/scope_%1_every_sample.png").arg(QLatin1String(name));
    reduced.save(reducedPath);
    reference.save(referencePath);
    long long differing = 0;
    QImage where;
    const double share = differingShare(reduced, reference, &differing, &where);
    const QString wherePath = dir + QStringLiteral("/scope_%1_differences.png").arg(QLatin1String(name));
    where.save(wherePath);

    std::printf("%s: %d curve(s) x %d samples, canvas %dx%d\n", name, channels, last, canvas->width(),
                canvas->height());
    std::printf("  reference, every sample to Qwt      %9.2f ms\n", whole);
    std::printf("  view, a sample arrived (full pass)  %9.2f ms   ratio %6.1f x\n", changed, whole / changed);
    std::printf("  view, data unchanged (repaint)      %9.2f ms   ratio %6.1f x\n", unchanged, whole / unchanged);
    std::printf("  view, bins made again (1 px resize) %9.2f ms   ratio %6.1f x (layout included)\n", rebuilt,
                whole / rebuilt);
    std::printf("  bins of every curve made from nothing %7.2f ms   (%zu bins in the first curve)\n", binned,
                cells);
    std::printf("  points handed to Qwt: %lld of %lld\n", handed, (long long)channels * last);
    std::printf("  differing pixels: %lld of %d (%.4f %%)\n", differing, reduced.width() * reduced.height(),
                share * 100);
    std::printf("  pixels a shift of one pixel does not explain: %lld\n", beyondOnePixel(reduced, reference));
    std::printf("  pictures: %s\n            %s\n            %s\n", qPrintable(reducedPath),
                qPrintable(referencePath), qPrintable(wherePath));
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    run("1x1000000", 1, 1000000, 21);
    run("128x100000", 128, 100000, 11);
    return 0;
}
