// The latest values of a many-channel device in banks of N consecutive
// channels: one row per bank with the sum of its values, over a latest-value
// proxy (one row per channel). Channels of an incomplete last bank are not
// shown. The bank's check box shows or hides all its channels in the plots.
#pragma once

#include <QAbstractProxyModel>
#include <QMetaObject>
#include <QString>
#include <QVector>

namespace Tracebench {

class VRXLatestDeviceBankDataProxyModel : public QAbstractProxyModel {
    Q_OBJECT

public:
    explicit VRXLatestDeviceBankDataProxyModel(QObject* parent = nullptr);
    ~VRXLatestDeviceBankDataProxyModel() override;

    // Channels per bank; below 1 is ignored.
    void SetBankSize(int size);
    int BankSize() const { return m_bankSize; }
    // What the pages' bank-size choice hands over: a decimal integer sets
    // the size, any other text is ignored.
    void SetBankSize(const QString& text);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void setSourceModel(QAbstractItemModel* model) override;
    QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex& sourceIndex) const override;

public slots:
    // Every sum may have changed.
    void UpdateData();
    void UpdateHeaders();

private:
    // The source rows of bank b that exist.
    int FirstRow(int bank) const { return bank * m_bankSize; }
    int EndRow(int bank) const;

    int m_bankSize = 1;
    QVector<QMetaObject::Connection> m_connections;
};

} // namespace Tracebench
