#pragma once

#include <QAbstractProxyModel>

namespace PlotKit {

struct VRXLatestPlotDataProxyModelPrivate;

// One row per channel of a device data model: column 0 is the channel's
// header cell (name, check box, colour), column 1 its newest value. Holds no
// samples; it follows the source's signals and maps every cell on demand.
class VRXLatestPlotDataProxyModel : public QAbstractProxyModel
{
    Q_OBJECT

public:
    explicit VRXLatestPlotDataProxyModel(QObject* parent = nullptr);
    ~VRXLatestPlotDataProxyModel() override;

    void setSourceModel(QAbstractItemModel* model) override;

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex& sourceIndex) const override;
    QItemSelection mapSelectionToSource(const QItemSelection& selection) const override;
    QItemSelection mapSelectionFromSource(const QItemSelection& selection) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;

public slots:
    // A value delegate reports the cell it opened an editor on, so that new
    // samples do not overwrite the text being typed.
    void edit(const QModelIndex& index);
    void editingFinished();

private slots:
    void _q_sourceRowsInserted(const QModelIndex& parent, int first, int last);
    void _q_sourceDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                              const QVector<int>& roles = QVector<int>());
    void _q_sourceModelAboutToBeReset();
    void _q_sourceModelReset();
    void UpdateHeaders();
    void _q_sourceDestroyed();

private:
    int channelCount() const;
    int sourceLastRow() const;
    void connectSource(bool on);
    VRXLatestPlotDataProxyModelPrivate* d;
};

} // namespace PlotKit
