/*
 * Keeps a list of waveforms and answers table, plot and file requests from it. Waveform columns
 * and value rows count from 1, so the methods subtract 1 before they reach into the list.
 * AddWaveform, LoadCSV and Clear can move or replace whole columns and wrap that in a model reset,
 * while setData changes one cell and emits dataChanged. Both save methods write the text of
 * csvText, and LoadCSV reads it back, with isDataLine telling the names line from the value lines.
 */
#include "tools/WaveformModel.h"

#include "models/CsvNumbers.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace Tracebench {

namespace {
const int kDoubleRole = Qt::UserRole + 1;

// A field that is no finite number counts as 0, as an empty one does.
double fieldValue(const QString& field)
{
    bool converted = false;
    const double v = field.toDouble(&converted);
    return converted && std::isfinite(v) ? v : 0.0;
}

bool isDataLine(const QString& line)
{
    // Only the first character decides: "-1,2" is data, while ".5,2" and "+1,2" are not. The empty
    // test must come first because at(0) needs a character.
    return !line.isEmpty() && (line.at(0).isDigit() || line.at(0) == QLatin1Char('-'));
}
} // namespace

WaveformModel::WaveformModel(QObject* parent)
    : VRXAbstractDeviceDataModel(parent)
{
}

WaveformModel::~WaveformModel() = default;

void WaveformModel::SetMaxWaveforms(int count)
{
    m_maxCount = count;
}

Waveform WaveformModel::WaveformAt(int column) const
{
    if (column < 1 || column > m_waveforms.size())
        return Waveform();
    return m_waveforms.at(column - 1);
}

void WaveformModel::AddWaveform(const Waveform& waveform)
{
    beginResetModel();
    if (m_maxCount == 0) {
        m_waveforms.append(waveform);
    } else {
        // With a maximum of 2 and the list B, A, adding C gives C, B, A and then C, B. The older
        // waveforms move one column to the right, so the whole model has to be reset.
        m_waveforms.prepend(waveform);
        if (m_waveforms.size() > m_maxCount)
            m_waveforms.removeLast();
    }
    endResetModel();
}

int WaveformModel::longest() const
{
    int n = 0;
    for (const Waveform& w : m_waveforms)
        n = std::max(n, w.values.size());
    return n;
}

QStringList WaveformModel::SplitFields(const QString& line)
{
    QStringList fields;
    QString field;
    bool quoted = false;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        // A quote toggles the state unless a backslash stands right before it. Quotes and
        // backslashes stay in the field, so a quoted a,b comes out as one field that still has its
        // quotes.
        if (c == QLatin1Char('"') && (i == 0 || line.at(i - 1) != QLatin1Char('\\')))
            quoted = !quoted;
        if (c == QLatin1Char(',') && !quoted) {
            fields << field;
            field.clear();
            continue;
        }
        field += c;
    }
    fields << field;
    return fields;
}

bool WaveformModel::IsValidName(const QString& name)
{
    // A names line that starts like a number reads as data: the file would
    // load without any waveform.
    if (isDataLine(name))
        return false;
    for (const QChar c : name) {
        // Files are read and written as Latin-1, so a character above 0xFF would not survive a
        // save.
        if (c == QLatin1Char(',') || c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('"')
            || c.unicode() > 0xFF)
            return false;
    }
    return true;
}

bool WaveformModel::LoadCSV(const QString& fileName)
{
    // The load box loads at every keystroke: a device, a FIFO or a huge file
    // typed there must not block or flood the GUI.
    const QFileInfo info(fileName);
    if (fileName.isEmpty() || !info.isFile() || info.size() > kMaxFileSize)
        return false;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly) || file.isSequential())
        return false;
    // One byte more than the limit is requested so that a file that grew after the size check is
    // noticed.
    const QByteArray bytes = file.read(kMaxFileSize + 1);
    if (bytes.size() > kMaxFileSize)
        return false;

    QVector<Waveform> loaded;
    bool named = false;
    int start = 0;
    while (start < bytes.size()) {
        int end = bytes.indexOf('\n', start);
        end = end < 0 ? bytes.size() : end + 1;
        QString line = QString::fromLatin1(bytes.constData() + start, end - start);
        start = end;
        line.remove(QLatin1Char('\r'));
        line.remove(QLatin1Char('\n'));
        const QStringList fields = SplitFields(line);
        // Behind a waveform that ends early its field is empty: once the
        // names are read, a line that starts with a comma is still data, or
        // the longer waveforms after it would lose their tails.
        const bool data = isDataLine(line) || (named && line.startsWith(QLatin1Char(',')));
        if (!data) {
            if (!named) {
                for (const QString& name : fields)
                    loaded.append(Waveform{name, {}});
                named = true;
            }
            continue;
        }
        // A line needs one field per waveform, or its values could land in the wrong columns. This
        // also drops data lines that come before the names, while the loaded list is still empty.
        if (fields.size() != loaded.size())
            continue;
        for (int i = 0; i < fields.size(); ++i)
            loaded[i].values.append(fieldValue(fields.at(i)));
    }

    // Everything was parsed into a local list first, so the failing returns above leave the model
    // as it was.
    beginResetModel();
    m_waveforms = loaded;
    endResetModel();
    return true;
}

QByteArray WaveformModel::csvText() const
{
    QByteArray text;
    QStringList names;
    for (const Waveform& w : m_waveforms)
        names << w.name;
    text += names.join(QLatin1Char(',')).toLatin1();
    text += '\n';
    // Waveforms of 3 and 1 values give three value lines, the last two ending in a bare comma;
    // LoadCSV reads those empty fields as 0.
    const int rows = longest();
    for (int i = 0; i < rows; ++i) {
        for (int c = 0; c < m_waveforms.size(); ++c) {
            if (c > 0)
                text += ',';
            const QVector<double>& values = m_waveforms.at(c).values;
            // The shortest text that reads back as the same double.
            if (i < values.size())
                text += PlotKit::csvValueText(values.at(i));
        }
        text += '\n';
    }
    return text;
}

void WaveformModel::SaveCSV(const QString& fileName) const
{
    if (m_waveforms.isEmpty() || fileName.isEmpty())
        return;
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return;
    const QByteArray text = csvText();
    // QSaveFile collects the output in a temporary file, and cancelWriting discards it, so a short
    // write leaves an existing file untouched.
    if (file.write(text) != text.size()) {
        file.cancelWriting();
        return;
    }
    file.commit();
}

bool WaveformModel::SaveDataToFile(const QString& fileName) const
{
    if (fileName.isEmpty())
        return false;
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Without waveforms csvText would still give a line break, which LoadCSV reads as one waveform
    // with an empty name; an empty file loads as no waveform.
    const QByteArray text = m_waveforms.isEmpty() ? QByteArray() : csvText();
    if (file.write(text) != text.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

QModelIndex WaveformModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || row < 0 || column < 0)
        return QModelIndex();
    if (column == 0)
        return row < rowCount() ? createIndex(row, column) : QModelIndex();
    // A row equal to the value count is still valid because row 0 is the name: 3 values allow rows
    // 0 to 3. Cells below the end of a shorter waveform get no index, though rowCount covers the
    // longest one.
    if (column > m_waveforms.size() || row > m_waveforms.at(column - 1).values.size())
        return QModelIndex();
    return createIndex(row, column);
}

int WaveformModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : longest() + 1;
}

bool WaveformModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (VRXAbstractDeviceDataModel::setData(index, value, role))
        return true;
    if (role != Qt::EditRole || !index.isValid() || index.model() != this)
        return false;
    const int row = index.row();
    const int column = index.column();
    if (column < 1 || column > m_waveforms.size())
        return false;
    Waveform& w = m_waveforms[column - 1];
    if (row == 0) {
        // The file has no quoting: such a name would split or end its line.
        const QString name = value.toString();
        if (!IsValidName(name))
            return false;
        w.name = name;
        emit dataChanged(index, index);
        return true;
    }
    if (row > w.values.size())
        return false;
    // Text that is no finite number stores 0, as a field of the file does.
    bool ok = false;
    double v = value.toDouble(&ok);
    if (!ok || !std::isfinite(v)) {
        ok = false;
        v = 0.0;
    }
    // Bad text still sets the cell to 0, so views must be told through dataChanged although the
    // result is false.
    w.values[row - 1] = v;
    emit dataChanged(index, index);
    return ok;
}

Qt::ItemFlags WaveformModel::flags(const QModelIndex& index) const
{
    // The invisible root is no item and has no flags.
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (index.model() != this || index.column() == 0)
        return Qt::ItemIsEnabled;
    if (index.row() == 0)
        return Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled;
    return Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled;
}

QVariant WaveformModel::deviceSpecificData(const QModelIndex& index, int role) const
{
    const int row = index.row();
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        if (column == 0)
            return QString::number(row - 1);
        if (column > m_waveforms.size())
            return QVariant();
        if (row == 0)
            return m_waveforms.at(column - 1).name;
        if (row <= m_waveforms.at(column - 1).values.size())
            return QString::number(m_waveforms.at(column - 1).values.at(row - 1), 'g', 6);
        return QVariant();
    case Qt::ToolTipRole:
        if (row == 0 && column >= 1 && column <= m_waveforms.size())
            return m_waveforms.at(column - 1).name;
        return QVariant();
    case kDoubleRole:
        return doubleData(row, column);
    default:
        return QVariant();
    }
}

bool WaveformModel::isOverrange(int, int) const
{
    return false;
}

void WaveformModel::Clear()
{
    beginResetModel();
    m_waveforms.clear();
    endResetModel();
}

int WaveformModel::NumberOfChannels() const
{
    return m_waveforms.size();
}

int WaveformModel::PlotWidthHintPoints() const
{
    // With a maximum set, AddWaveform puts the newest waveform first, so that one then decides the
    // width.
    return m_waveforms.isEmpty() ? 256 : m_waveforms.first().values.size();
}

double WaveformModel::PlotWidthHint() const
{
    return double(PlotWidthHintPoints());
}

double WaveformModel::doubleData(int row, int column) const
{
    // Column 0 gives the sample index, so row 3 gives 2, and the names row gives the column
    // number. A cell past a waveform's end gives 0.0, so a caller can read each column down to
    // rowCount.
    if (column == 0)
        return row - 1;
    if (row == 0)
        return column;
    if (column < 1 || column > m_waveforms.size() || row < 1)
        return 0.0;
    const QVector<double>& values = m_waveforms.at(column - 1).values;
    return row <= values.size() ? values.at(row - 1) : 0.0;
}

} // namespace Tracebench
