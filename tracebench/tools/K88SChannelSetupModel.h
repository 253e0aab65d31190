// The 32 channels of a K88S: a check box that selects the channel for the
// analog output (bit i of the output's channel mask) and the current range
// of the channel's pair.
#pragma once

#include "rpc/K88SRecords.h"

#include <QAbstractItemModel>

class K88SChannelSetupModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    static const int kChannels = 32;
    static const int kPairs = 16;

    explicit K88SChannelSetupModel(QObject* parent = nullptr);

    // The 16 pair range codes, as the device's configuration holds them.
    void SetRanges(const int* codes);
    void SetRanges(const HwLink::K88SRange* codes);
    void SetChannelMask(quint32 mask);
    quint32 ChannelMask() const;

    static QString RangeName(int code);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    bool m_enabled[kChannels];
    int m_pairRange[kPairs];
};
