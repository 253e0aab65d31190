/*
 * Computes beam positions from the source's samples each time a cell is read. data formats what
 * doubleData returns; doubleData settles the time column, the header row and out-of-range columns,
 * then hands the rest to the position method of the current fit mode. The strip and plane modes
 * copy a profile into the shared scratch buffer and take its mean from regressionMean, while the
 * pad mode runs a spot analysis on such a copy. Failures travel upwards as NaN. Since no result is
 * stored, a change of settings or samples needs only a dataChanged for views to catch up.
 */
#include "tools/VRXFitDataModel.h"

#include "fit/SpotAnalysis.h"
#include "models/VRXPlotColors.h"
#include "units/Units.h"

#include <QBrush>
#include <QDebug>

#include <cmath>
#include <limits>

namespace Tracebench {

namespace {
const int kDoubleRole = Qt::UserRole + 1;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// 1e-15 and 1e-14 as the single-precision values the settings have always held.
const double kMinimumPeak = double(1e-15f);
const double kSumThreshold = double(1e-14f);

// The strips of one plane of the crossed-strip detector, and its pitch.
const int kPlaneStrips = 32;
const double kPlanePitchMm = 2.0;
// Middle of strips 0 to 31, (32 - 1) / 2.
const double kPlaneCentre = 15.5;

// An option as an integer: truncated, or rounded with halves upwards; a
// value that is no number, or beyond int, keeps the fallback.
int optionInt(double v, bool round, int fallback)
{
    const double w = round ? std::floor(v + 0.5) : std::trunc(v);
    // The range is tested before the cast, because converting a double that does not fit an int is
    // undefined. Truncation turns 6.9 into 6; rounding turns 2.5 into 3 and -2.5 into -2.
    if (!std::isfinite(w) || w < double(std::numeric_limits<int>::min())
        || w > double(std::numeric_limits<int>::max()))
        return fallback;
    return int(w);
}
} // namespace

VRXFitDataModel::VRXFitDataModel(int count, QObject* parent)
    : ColumnBlockProxyModel(1, count, parent)
    , m_settings{0.0, 6, kMinimumPeak, kSumThreshold, 2}
    , m_units(new PlotKit::Units::mm(1.0))
{
    // Every column starts out shown.
    m_shown.set();
}

VRXFitDataModel::~VRXFitDataModel() = default;

void VRXFitDataModel::SetRegressionOptions(bool, QVector<double> options, int)
{
    qDebug() << "VRXFitDataModel::SetRegressionOptions";
    // Built afresh on each call, so nothing carries over from the previous settings. Options 0.1,
    // 6.9, 1e-15, 1e-14, 1.5 give a window of 6 and an exponent of 2; with only four values the
    // exponent is 2 as well.
    PlotKit::RegressionSettings<double> s{0.0, 1024, kMinimumPeak, kSumThreshold, 2};
    if (options.size() >= 4) {
        s.fraction = options[0];
        s.window = optionInt(options[1], false, s.window);
        s.minimumPeak = options[2];
        s.sumThreshold = options[3];
    }
    if (options.size() >= 5)
        s.exponent = optionInt(options[4], true, s.exponent);
    m_settings = s;
    // Positions are computed from the samples at every read, so the samples
    // stay; the views only have to read them again.
    const int rows = rowCount();
    // Leaves out the header row and the time column, which do not depend on the settings. Without
    // sample rows or positions there is no valid range to announce.
    if (rows > 1 && blockCount() > 0)
        emit dataChanged(index(1, 1), index(rows - 1, blockCount()));
}

void VRXFitDataModel::set_buffered_interval(bool enabled, double interval)
{
    m_bufferedIntervalEnabled = enabled;
    m_bufferedInterval = interval;
}

double VRXFitDataModel::PlotWidthHint() const
{
    return m_bufferedIntervalEnabled ? m_bufferedInterval : VRXPlotProxyModel::PlotWidthHint();
}

const PlotKit::Units::MeasurementUnit* VRXFitDataModel::units() const
{
    return m_units.get();
}

QVariant VRXFitDataModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.model() != this)
        return QVariant();
    const int r = index.row();
    const int c = index.column();
    if (r == 0 && c == 0)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        if (c == 0)
            return timeText(r);
        if (r > 0)
            return QString::number(doubleData(r, c), 'g', 6) + QStringLiteral(" mm");
        if (m_fitMode <= 0)
            return QStringLiteral("Postion %1").arg(c - 1);
        if (c == 1)
            return QStringLiteral("Mean X");
        if (c == 2)
            return QStringLiteral("Mean Y");
        return QVariant();
    case Qt::ToolTipRole:
        if (c == 0)
            return timeText(r);
        return r > 0 ? QVariant(doubleData(r, c)) : QVariant();
    case Qt::TextAlignmentRole:
        return int(Qt::AlignRight | Qt::AlignVCenter);
    case Qt::BackgroundRole:
        return r == 0 ? QVariant(QBrush(PlotKit::VRXPlotColors::color(c - 1))) : QVariant();
    case Qt::CheckStateRole:
        if (r != 0)
            return QVariant();
        // Columns past kMaxShownColumns have no bit and count as shown; the comparison must come
        // first, since bitset::test throws for a position outside the set.
        return int(c - 1 >= kMaxShownColumns || m_shown.test(size_t(c - 1)) ? Qt::Checked : Qt::Unchecked);
    case kDoubleRole:
        return doubleData(r, c);
    default:
        return QVariant();
    }
}

bool VRXFitDataModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::CheckStateRole || !index.isValid() || index.model() != this || index.row() != 0
        || index.column() < 1 || index.column() > blockCount() || index.column() > kMaxShownColumns)
        return false;
    const size_t bit = size_t(index.column() - 1);
    const bool on = value.toBool();
    // An unchanged state is accepted without a signal. The flag belongs to this model and is not
    // passed to the source, and a hidden column still yields positions when read.
    if (m_shown.test(bit) != on) {
        m_shown.set(bit, on);
        emit dataChanged(index, index);
    }
    return true;
}

int VRXFitDataModel::sourceChannels() const
{
    const PlotKit::VRXAbstractPlotDataModel* source = sourcePlotModel();
    return source ? source->NumberOfChannels() : 0;
}

double* VRXFitDataModel::readProfile(int row, int first, int n) const
{
    // Needs a source, which doubleData has checked before any position method runs. The returned
    // pointer leads into m_profile and holds only until the next call, so two reads must not
    // overlap.
    const PlotKit::VRXAbstractPlotDataModel* source = sourcePlotModel();
    m_profile.resize(size_t(n));
    for (int i = 0; i < n; ++i)
        m_profile[size_t(i)] = source->doubleData(row, first + i);
    return m_profile.data();
}

double VRXFitDataModel::regressionMean(double* values, int n) const
{
    // The values are this read's own scratch copy, so the profile works on
    // them in place.
    PlotKit::GaussianProfile<double> profile(values, n, 0, -1.0, -1.0, -1.0);
    PlotKit::GaussianRegression<double> fit{&profile, 0, n - 1, m_settings, m_settings.window, n, 0.0};
    if (fit.Fit() != PlotKit::FitSuccess)
        return kNaN;
    // Counted in strips from 0 at the first value, so callers still have to shift it to the centre
    // and scale it to millimetres.
    return profile.mean;
}

double VRXFitDataModel::stripPosition(int row, int column) const
{
    // count equal profiles; a source with fewer channels than positions has
    // none to fit.
    const int n = sourceChannels() / blockCount();
    if (n < 1)
        return kNaN;
    const double mean = regressionMean(readProfile(row, (column - 1) * n + 1, n), n);
    if (std::isnan(mean))
        return kNaN;
    // With 64 channels and two positions n is 32, and column 2 reads source columns 33 to 64. A
    // mean of 20 against the centre 15.5 at 2 mm per strip gives 9 mm, or -9 mm inverted.
    const double centre = (n - 1) / 2.0;
    return (m_invert ? centre - mean : mean - centre) * m_mmPerStrip;
}

double VRXFitDataModel::planePosition(int row, int column) const
{
    // Column c fits source columns 64 c - 63 to 64 c - 32; nothing is read
    // past the source's channels.
    const long long first = 64LL * column - 63;
    if (first + kPlaneStrips - 1 > sourceChannels())
        return kNaN;
    const double m = regressionMean(readProfile(row, int(first), kPlaneStrips), kPlaneStrips);
    if (std::isnan(m))
        return kNaN;
    const double last = kPlaneStrips - 1;
    // For m = 20, column 1 gives 2 * (20 - 15.5) = 9 mm; column 2 first mirrors m to 11 and gives
    // 2 * (15.5 - 11) = 9 mm. Inversion changes the sign in both.
    switch (column) {
    case 1:
        return kPlanePitchMm * (m_invertX ? kPlaneCentre - m : m - kPlaneCentre);
    case 2:
        // The Y plane's strips run the other way.
        return kPlanePitchMm * (m_invertY ? (last - m) - kPlaneCentre : kPlaneCentre - (last - m));
    default:
        // Further planes are measured from their first strip, not from the centre: m = 20 gives 40
        // mm.
        return kPlanePitchMm * m;
    }
}

double VRXFitDataModel::padPosition(int row, int column) const
{
    // This mode gives positions only in columns 1 and 2, and only while the threshold is switched
    // on.
    if ((column != 1 && column != 2) || !m_thresholdEnabled || sourceChannels() < PlotKit::kSpotChannels)
        return kNaN;
    const double* values = readProfile(row, 1, PlotKit::kSpotChannels);
    PlotKit::SpotAnalysis spot(values, PlotKit::kSpotChannels, false);
    const int layout = 1;
    double grid[PlotKit::kSpotGridSize * PlotKit::kSpotGridSize];
    spot.Compute(&layout, m_discriminator, grid);
    // Written as a negated >= so that a maximum that is NaN is refused too.
    if (!spot.valid || !(spot.maximum >= m_threshold))
        return kNaN;
    return column == 1 ? spot.XPositionMm(m_invertX) : spot.YPositionMm(m_invertY);
}

double VRXFitDataModel::doubleData(int row, int column) const
{
    const PlotKit::VRXAbstractPlotDataModel* source = sourcePlotModel();
    if (column < 0)
        return 0.0;
    // Tested before the row, so column 0 gives the source's time value in row 0 too, while the
    // other header cells give their column number.
    if (column == 0)
        return source ? source->doubleData(row, 0) : 0.0;
    if (row == 0)
        return column;
    if (column > blockCount())
        return 0.0;
    if (!source)
        return kNaN;
    switch (m_fitMode) {
    case 1:
        return planePosition(row, column);
    case 2:
        return padPosition(row, column);
    default:
        // Any mode other than 1 and 2 is treated as strip profiles.
        return stripPosition(row, column);
    }
}

void VRXFitDataModel::sourceCellsChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                         const QVector<int>& roles)
{
    // A changed channel moves every position of its row; the header row's
    // changes (a channel shown or hidden) move none.
    const int left = topLeft.column() == 0 ? 0 : 1;
    // One changed channel is enough to announce the whole block: a change in source columns 5 to 9
    // of rows 3 and 4 announces columns 1 to blockCount() of the same rows. A change in the time
    // column alone announces only column 0.
    const int right = bottomRight.column() >= 1 ? blockCount() : 0;
    if (left > right || (bottomRight.row() == 0 && left > 0))
        return;
    const QModelIndex from = index(topLeft.row(), left);
    const QModelIndex to = index(bottomRight.row(), right);
    if (from.isValid() && to.isValid())
        emit dataChanged(from, to, roles);
}

} // namespace Tracebench
