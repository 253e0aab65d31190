// The names of a waveform model as a one-column list, green on black.
#pragma once

#include <QAbstractProxyModel>

namespace Tracebench {

// Declares no fields of its own: whatever it shows is fetched from the source model, so with no
// source set it is an empty list. Its items can be selected but not edited or checked.
class WaveformListProxyModel : public QAbstractProxyModel
{
    Q_OBJECT

public:
    explicit WaveformListProxyModel(QObject* parent = nullptr);

    void setSourceModel(QAbstractItemModel* model) override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex& sourceIndex) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

public slots:
    // Takes no arguments, so the source's rowsInserted and modelReset signals can both drive it.
    void UpdateData();
};

} // namespace Tracebench
