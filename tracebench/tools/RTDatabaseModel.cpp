/*
 * Keeps a device's samples as raw 32-bit words in a ring and serves them as table cells, plot
 * numbers and CSV text, decoding each word by its channel's type only when it is read. Samples
 * enter through AddData; SetData clears the model and feeds a whole map through the same slot. The
 * ring says what is stored and m_shownRows how many of those rows the views have been told about,
 * so the two differ while auto update is off, until SyncRows closes the gap. An edited cell never
 * changes the ring: setData only emits a request.
 */
#include "tools/RTDatabaseModel.h"

#include "tools/RTChannelType.h"

#include "models/CsvNumbers.h"

#include <QByteArray>
#include <QSaveFile>

#include <charconv>
#include <cmath>
#include <cstring>

namespace Tracebench {

namespace {

// Under this role deviceSpecificData hands out the number from doubleData instead of formatted
// text.
constexpr int kPlotRole = Qt::UserRole + 1;

// Reinterprets the bits rather than converting the number: 0x3F800000 gives 1.0. The copy avoids
// the undefined behaviour of reading a quint32 through a float pointer.
float AsFloat(quint32 word)
{
    float value;
    std::memcpy(&value, &word, sizeof value);
    return value;
}

} // namespace

RTDatabaseModel::RTDatabaseModel(const QVector<int>& types, const QList<QString>& names,
                                 const QVector<int>& memoryChannels, quint32 timeslice, QObject* parent)
    : PlotKit::VRXAbstractDeviceDataModel(parent)
    , m_channelCount(types.size())
    , m_types(types)
    , m_names(names)
    , m_memoryChannels(memoryChannels)
    , m_timeslice(timeslice)
    , m_samples(size_t(RING_SIZE))
{
    // Queued connections can only carry argument types registered under the name used in the
    // signature.
    RegisterRTDatabaseSampleMetaType();
    qRegisterMetaType<HwLink::RTMap>("HwLink::RTMap");
    // Tables from elsewhere may be short: every channel has a name and a
    // memory-channel number.
    while (m_names.size() < m_channelCount)
        m_names.append(QString());
    // Added entries are 0, which means no memory channel, so padded channels are not editable.
    m_memoryChannels.resize(m_channelCount);
    // Runs backwards so that the first of several equal names wins: for A, B, A the name A is
    // stored as column 3 and then overwritten with 1. Columns are one above channels because
    // column 0 is the time.
    for (int c = m_channelCount - 1; c >= 0; --c)
        m_columns.insert(m_names[c], c + 1);
}

RTDatabaseModel::~RTDatabaseModel() = default;

void RTDatabaseModel::SetUpdateRate(quint32 rate)
{
    m_updateRate = rate;
}

void RTDatabaseModel::AddData(RTDatabaseSample sample)
{
    // Value, ValueText and SaveDataToFile index the words by channel without a check, so a sample
    // of another length must not get into the ring.
    if (sample.values.size() != m_channelCount)
        return;
    // A repeated time slice is a repeated sample. One that goes back is the
    // engine's count starting again (the device restarted): a new run, kept.
    if (!m_samples.empty() && m_samples.back().timeslice == sample.timeslice)
        return;

    if (autoUpdate()) {
        // Rows stored while auto update was off are announced first, so
        // that the single-row announcements below match what views hold.
        SyncRows();
        // The oldest sample is popped by hand, since push_back on a full ring would overwrite it
        // without the views hearing of it. At 100,000 rows, row 1 goes, 99,999 remain, and the new
        // sample becomes row 100,000.
        if (m_samples.full()) {
            beginRemoveRows(QModelIndex(), 1, 1);
            m_samples.pop_front();
            --m_shownRows;
            endRemoveRows();
        }
        beginInsertRows(QModelIndex(), m_shownRows + 1, m_shownRows + 1);
        m_samples.push_back(std::move(sample));
        ++m_shownRows;
        endInsertRows();
        return;
    }
    // Auto update off: a full ring drops its oldest sample; the views lose
    // its row only when they were shown it.
    if (m_samples.full() && m_shownRows > 0) {
        // The shown rows are the oldest ones stored, so dropping the front keeps them aligned:
        // with 40 shown, row 1 goes and the other 39 still match the first 39 samples.
        beginRemoveRows(QModelIndex(), 1, 1);
        m_samples.pop_front();
        --m_shownRows;
        endRemoveRows();
    }
    // If no row was shown, a full ring arrives here unpopped and overwrites its oldest sample
    // itself. The new sample stays unannounced until SyncRows.
    m_samples.push_back(std::move(sample));
}

void RTDatabaseModel::SyncRows()
{
    const int stored = int(m_samples.size());
    // Also avoids announcing an empty range, which beginInsertRows does not allow. With 3 rows
    // shown and 10 stored, rows 4 to 10 are announced.
    if (m_shownRows >= stored)
        return;
    beginInsertRows(QModelIndex(), m_shownRows + 1, stored);
    m_shownRows = stored;
    endInsertRows();
}

void RTDatabaseModel::SetData(HwLink::RTMap map)
{
    if (m_channelCount > 0) {
        Clear();
        // An incomplete last row is dropped: 10 words at 4 channels make 2 rows. A null array
        // makes none.
        const quint32 rows = map.values ? map.count / quint32(m_channelCount) : 0;
        for (quint32 r = 0; r < rows; ++r) {
            RTDatabaseSample sample;
            // The row index differs from row to row, so AddData does not take neighbouring rows
            // for repeats.
            sample.timeslice = qint32(r);
            sample.values.resize(m_channelCount);
            std::memcpy(sample.values.data(), map.values + size_t(r) * size_t(m_channelCount),
                        size_t(m_channelCount) * sizeof(quint32));
            AddData(std::move(sample));
        }
        // With auto update off, AddData has only stored the rows; this shows them anyway.
        SyncRows();
    }
    // Outside the condition, so that the array is also freed when the model has no channels.
    delete[] map.values;
}

void RTDatabaseModel::Clear()
{
    beginResetModel();
    m_shownRows = 0;
    m_samples.clear();
    endResetModel();
}

QVariant RTDatabaseModel::LatestValue(const QString& name, int role) const
{
    // Column 0 is the time and is never stored in the hash, so 0 can stand for an unknown name.
    const int column = m_columns.value(name, 0);
    if (column == 0)
        return QVariant();
    return data(index(rowCount() - 1, column), role);
}

QModelIndex RTDatabaseModel::index(int row, int column, const QModelIndex& parent) const
{
    // Both upper limits are inclusive because the header row and the time column come on top of
    // the samples and channels.
    if (parent.isValid() || row < 0 || column < 0 || column > m_channelCount || row > m_shownRows)
        return QModelIndex();
    return createIndex(row, column);
}

int RTDatabaseModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_shownRows + 1;
}

bool RTDatabaseModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.column() > columnCount() || index.row() >= rowCount()
        || (index.row() == 0 && index.column() == 0))
        return false;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: {
        const int column = index.column();
        if (column < 1 || m_memoryChannels[column - 1] <= 0)
            return false;
        bool ok = false;
        const float number = value.toFloat(&ok);
        // The device would store a NaN or an infinity as it came.
        if (!ok || !std::isfinite(number))
            return false;
        // The cell keeps its old value until a later sample brings the new one.
        emit SetMemoryChannelValue(m_memoryChannels[column - 1], QVariant::fromValue(number));
        return true;
    }
    case Qt::CheckStateRole:
        return VRXAbstractDeviceDataModel::setData(index, value, role);
    default:
        return false;
    }
}

Qt::ItemFlags RTDatabaseModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::ItemIsEnabled;
    const int row = index.row();
    const int column = index.column();
    if (row == 0 && column >= 1)
        return Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled;
    if (row >= 1 && column >= 1 && column <= m_channelCount && m_memoryChannels[column - 1] > 0)
        return Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

double RTDatabaseModel::Value(const RTDatabaseSample& sample, int channel) const
{
    // Digital channels use only the low byte, so 0x1FF reads as 255; an integer word of 0xFFFFFFFF
    // reads as -1.
    const quint32 word = sample.values[channel];
    switch (m_types[channel]) {
    case RT_CHANNEL_ANALOG:
        return AsFloat(word);
    case RT_CHANNEL_INTEGER:
        return qint32(word);
    case RT_CHANNEL_DIGITAL:
        return word & 0xFFu;
    default:
        return 0.0;
    }
}

// An unknown type gives a null string, which deviceSpecificData turns into an empty cell. Analog
// text is rounded to six significant digits, unlike the text in the saved file.
QString RTDatabaseModel::ValueText(const RTDatabaseSample& sample, int channel) const
{
    const quint32 word = sample.values[channel];
    switch (m_types[channel]) {
    case RT_CHANNEL_ANALOG:
        return QString::number(double(AsFloat(word)), 'g', 6);
    case RT_CHANNEL_INTEGER:
        return QString::number(qint32(word));
    case RT_CHANNEL_DIGITAL:
        return QString::number(word & 0xFFu);
    default:
        return QString();
    }
}

QVariant RTDatabaseModel::deviceSpecificData(const QModelIndex& index, int role) const
{
    const int row = index.row();
    const int column = index.column();
    // Limited by the shown rows, not the stored ones. As m_shownRows never exceeds the ring's
    // size, row - 1 below is a valid sample index.
    if (!index.isValid() || row > m_shownRows || column > m_channelCount || (row == 0 && column == 0))
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        if (row == 0)
            return m_names[column - 1];
        if (column == 0)
            return QString::number(m_samples[size_t(row - 1)].time(), 'f', 6);
        {
            const QString text = ValueText(m_samples[size_t(row - 1)], column - 1);
            return text.isNull() ? QVariant() : QVariant(text);
        }
    case Qt::ToolTipRole:
        return row == 0 ? QVariant(m_names[column - 1]) : QVariant();
    case kPlotRole:
        return doubleData(row, column);
    default:
        return QVariant();
    }
}

bool RTDatabaseModel::isOverrange(int, int) const
{
    return false;
}

double RTDatabaseModel::doubleData(int row, int column) const
{
    // Limited by the ring, so plots can read samples the views have not been told about yet.
    if (row < 0 || column < 0 || row > int(m_samples.size()))
        return 0.0;
    if (column == 0)
        return row == 0 ? 0.0 : m_samples[size_t(row - 1)].time();
    if (row == 0)
        return column;
    if (column > m_channelCount)
        return 0.0;
    return Value(m_samples[size_t(row - 1)], column - 1);
}

int RTDatabaseModel::NumberOfChannels() const
{
    return m_channelCount;
}

int RTDatabaseModel::PlotWidthHintPoints() const
{
    return 256;
}

double RTDatabaseModel::PlotWidthHint() const
{
    // 256 time slices, converted from microseconds to seconds: a slice of 1000 gives 0.256 s, and
    // an idle engine with update rate 10 gives 2.56 s.
    double width = PlotWidthHintPoints() * double(m_timeslice) / 1000000.0;
    // Samples taken while the engine idles come only every update rate.
    if (m_updateRate != 0 && !m_samples.empty() && (m_samples.back().flags & RTDatabaseSample::IDLE))
        width *= m_updateRate;
    return width;
}

// Each number reads back as the very value the device sent: the time as
// the double it was, an analog word as the float it holds.
bool RTDatabaseModel::SaveDataToFile(const QString& fileName) const
{
    if (fileName.isEmpty())
        return false;
    // The data goes to a temporary file that replaces the target only at commit(), so a failed
    // save leaves an existing file as it was.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    QByteArray out = "timestamp(s),timeslice,";
    for (const QString& name : m_names)
        out += name.toUtf8() + ',';
    out += '\n';

    constexpr int kChunk = 1 << 20;
    // Long enough for the shortest exact text of a float and for a signed 32-bit integer, so the
    // conversions below cannot run out of room.
    char number[32];
    for (const RTDatabaseSample& sample : m_samples) {
        out += PlotKit::csvTimeText(sample.time());
        out += ',';
        out += QByteArray::number(sample.timeslice);
        out += ',';
        for (int c = 0; c < m_channelCount; ++c) {
            const quint32 word = sample.values[c];
            // Starts as an empty range: an unknown type then writes an empty field and the later
            // columns stay in place.
            std::to_chars_result end{number, std::errc()};
            switch (m_types[c]) {
            case RT_CHANNEL_ANALOG:
                // The text of PlotKit::csvFloatText, without a buffer per value.
                end = std::to_chars(number, number + sizeof number, AsFloat(word));
                break;
            case RT_CHANNEL_INTEGER:
                end = std::to_chars(number, number + sizeof number, qint32(word));
                break;
            case RT_CHANNEL_DIGITAL:
                end = std::to_chars(number, number + sizeof number, word & 0xFFu);
                break;
            default:
                break;
            }
            out.append(number, int(end.ptr - number));
            out += ',';
        }
        out += '\n';
        // Writing in pieces of about 1 MiB keeps a full ring from being built up in memory as one
        // text.
        if (out.size() >= kChunk) {
            if (file.write(out) != out.size())
                return false;
            out.resize(0);
        }
    }
    // flush() before commit(): a short write left in the buffer would go
    // unnoticed by commit().
    return file.write(out) == out.size() && file.flush() && file.commit();
}

} // namespace Tracebench

#include "moc_RTDatabaseModel.cpp"
