#pragma once

// A small device model with N channels and a bounded ring of rows, for the
// proxy and series tests. Announces its changes the way device models do:
// the oldest row leaves before a new one arrives.

#include "models/VRXAbstractDeviceDataModel.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QStringList>
#include <QTextStream>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <vector>

class FakeDeviceModel : public PlotKit::VRXAbstractDeviceDataModel
{
public:
    FakeDeviceModel(int channels, int capacity = 1000, QObject* parent = nullptr)
        : VRXAbstractDeviceDataModel(parent), m_channels(channels), m_capacity(capacity)
    {
    }

    // Sample k is row k + 1: time, then one raw value per channel.
    void append(double time, const std::vector<double>& values)
    {
        if (int(m_rows.size()) == m_capacity) {
            beginRemoveRows(QModelIndex(), 1, 1);
            m_rows.pop_front();
            endRemoveRows();
        }
        const int row = int(m_rows.size()) + 1;
        beginInsertRows(QModelIndex(), row, row);
        std::vector<double> r{time};
        r.insert(r.end(), values.begin(), values.end());
        r.resize(size_t(m_channels) + 1, 0.0);
        m_rows.push_back(r);
        endInsertRows();
    }

    // Rows of (time, values...) announced as one block; a full ring first
    // lets go of as many rows at its head, also as one block.
    void appendRows(const std::vector<std::vector<double>>& rows)
    {
        const int k = std::min(int(rows.size()), m_capacity);
        const int overflow = int(m_rows.size()) + k - m_capacity;
        if (overflow > 0) {
            beginRemoveRows(QModelIndex(), 1, overflow);
            m_rows.erase(m_rows.begin(), m_rows.begin() + overflow);
            endRemoveRows();
        }
        if (k == 0)
            return;
        const int first = int(m_rows.size()) + 1;
        beginInsertRows(QModelIndex(), first, first + k - 1);
        for (int i = int(rows.size()) - k; i < int(rows.size()); ++i) {
            std::vector<double> r = rows[size_t(i)];
            r.resize(size_t(m_channels) + 1, 0.0);
            m_rows.push_back(r);
        }
        endInsertRows();
    }

    void setRaw(int row, int column, double v) { m_rows[size_t(row - 1)][size_t(column)] = v; }
    void emitChanged(int r0, int c0, int r1, int c1) { emit dataChanged(index(r0, c0), index(r1, c1)); }

    // Swaps two sample rows as a layout change, moving persistent indexes along.
    void swapRows(int a, int b)
    {
        emit layoutAboutToBeChanged();
        std::swap(m_rows[size_t(a - 1)], m_rows[size_t(b - 1)]);
        QModelIndexList from, to;
        for (int c = 0; c < columnCount(); ++c) {
            from << index(a, c) << index(b, c);
            to << index(b, c) << index(a, c);
        }
        changePersistentIndexList(from, to);
        emit layoutChanged();
    }

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override
    {
        return hasIndex(row, column, parent) ? createIndex(row, column) : QModelIndex();
    }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(m_rows.size()) + 1;
    }
    QVariant deviceSpecificData(const QModelIndex& index, int role) const override
    {
        if (role == Qt::DisplayRole)
            return index.row() == 0 ? QVariant(QString("ch%1").arg(index.column()))
                                    : QVariant(QString::number(doubleData(index.row(), index.column())));
        if (role == Qt::UserRole + 1)
            return doubleData(index.row(), index.column());
        return QVariant();
    }
    bool isOverrange(int channel, int sample) const override { return channel == 0 && sample == 0 && m_overrangeFirst; }
    int NumberOfChannels() const override { return m_channels; }
    double doubleData(int row, int column) const override
    {
        if (row == 0)
            return column;
        const double raw = m_rows[size_t(row - 1)][size_t(column)];
        return column == 0 ? raw : units()->scale(raw);
    }
    void Clear() override
    {
        beginResetModel();
        m_rows.clear();
        endResetModel();
    }
    bool SaveDataToFile(const QString& fileName) const override
    {
        QFile f(fileName);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Text))
            return false;
        QTextStream out(&f);
        for (const auto& r : m_rows) {
            QStringList cells;
            for (double v : r)
                cells << QString::number(v, 'g', 17);
            out << cells.join(',') << '\n';
        }
        return true;
    }

    bool m_overrangeFirst = false;

private:
    int m_channels;
    int m_capacity;
    std::deque<std::vector<double>> m_rows;
};

// Runs Qt's model checks on models for the life of the object and fails the
// test on any complaint. One at a time: it owns the message handler.
class CheckedModels
{
public:
    CheckedModels(std::initializer_list<QAbstractItemModel*> models)
    {
        s_failures = 0;
        s_previous = qInstallMessageHandler(&CheckedModels::handler);
        for (QAbstractItemModel* m : models)
            m_testers.push_back(new QAbstractItemModelTester(
                m, QAbstractItemModelTester::FailureReportingMode::Warning));
    }
    ~CheckedModels()
    {
        for (QAbstractItemModelTester* t : m_testers)
            delete t;
        qInstallMessageHandler(s_previous);
        EXPECT_EQ(s_failures, 0) << "model tester complained";
    }

private:
    static void handler(QtMsgType type, const QMessageLogContext& ctx, const QString& msg)
    {
        if (type >= QtWarningMsg) {
            ++s_failures;
            ADD_FAILURE() << msg.toStdString();
        }
        if (s_previous)
            s_previous(type, ctx, msg);
    }
    std::vector<QAbstractItemModelTester*> m_testers;
    static inline int s_failures = 0;
    static inline QtMessageHandler s_previous = nullptr;
};
