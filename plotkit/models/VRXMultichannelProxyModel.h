#pragma once

#include "models/VRXAbstractPlotDataModel.h"

#include <QAbstractProxyModel>
#include <QStringList>

namespace PlotKit {

class AbstractChannelModelFactory;
struct VRXMultichannelProxyModelPrivate;

// Several plot models side by side, one channel each: column 0 is time,
// column k the k-th source's value column, row 0 the header row. The proxy
// has as many rows as its longest source; shorter ones repeat their newest
// value. Sources are not owned; models made by the channel factory are
// children of the proxy.
class VRXMultichannelProxyModel : public QAbstractProxyModel, public VRXAbstractPlotDataModel
{
    Q_OBJECT
    Q_INTERFACES(PlotKit::VRXAbstractPlotDataModel)
    Q_PROPERTY(QStringList channels READ channelNames WRITE setChannelNames)

public:
    // Most channels one drop may add; every channel model holds full sample rings.
    static const int maxChannelsPerDrop = 32;

    explicit VRXMultichannelProxyModel(QObject* parent = nullptr);
    ~VRXMultichannelProxyModel() override;

    // The proxy deletes a factory only while it has no parent; a factory
    // with a parent stays its owner's.
    void setChannelModelFactory(AbstractChannelModelFactory* factory);
    AbstractChannelModelFactory* channelModelFactory() const;

    // Null and non-plot models are ignored. column is the source column
    // that holds the channel's values.
    void insertSourceModel(int position, QAbstractItemModel* model, int column);
    void addSourceModel(QAbstractItemModel* model, int column);
    void removeSourceModel(QAbstractItemModel* model);
    void addChannel(const QString& name);

    QStringList channelNames() const;
    void setChannelNames(const QStringList& names);

    // The proxy has no single source; use the operations above.
    void setSourceModel(QAbstractItemModel* model) override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDropActions() const override;
    QStringList mimeTypes() const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
    bool insertRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    bool insertColumns(int column, int count, const QModelIndex& parent = QModelIndex()) override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    bool removeColumns(int column, int count, const QModelIndex& parent = QModelIndex()) override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex& sourceIndex) const override;
    QItemSelection mapSelectionToSource(const QItemSelection& selection) const override;
    QItemSelection mapSelectionFromSource(const QItemSelection& selection) const override;
    QModelIndexList match(const QModelIndex& start, int role, const QVariant& value, int hits = 1,
                          Qt::MatchFlags flags = Qt::MatchFlags(Qt::MatchStartsWith
                                                                | Qt::MatchWrap)) const override;

    // Plot side.
    bool SaveDataToFile(const QString& fileName) const override;
    void Clear() override;
    int PlotWidthHintPoints() const override;
    double PlotWidthHint() const override;
    const Units::MeasurementUnit* units() const override;
    const Units::MeasurementUnit* xUnits() const override;
    double doubleData(int row, int column) const override;
    QwtSeriesData<QPointF>* seriesData(int column, int startRow, int endRow) const override;
    int MaxBufferSize() const override;

signals:
    void unitsChanged(const PlotKit::Units::MeasurementUnit* units);

protected:
    // Run after the proxy applied a change and before it ends the change.
    virtual void sourceRowsInserted(const QModelIndex& parent, int first, int last);
    virtual void sourceRowsRemoved(const QModelIndex& parent, int first, int last);
    virtual void sourceModelReset();
    virtual void sourceDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight);

private slots:
    void _q_sourceRowsAboutToBeInserted(const QModelIndex& parent, int start, int end);
    void _q_sourceRowsInserted(const QModelIndex& parent, int start, int end);
    void _q_sourceRowsAboutToBeRemoved(const QModelIndex& parent, int start, int end);
    void _q_sourceRowsRemoved(const QModelIndex& parent, int start, int end);
    void _q_sourceRowsAboutToBeMoved();
    void _q_sourceRowsMoved();
    void _q_sourceColumnsAboutToBeInserted();
    void _q_sourceColumnsInserted();
    void _q_sourceColumnsAboutToBeRemoved();
    void _q_sourceColumnsRemoved();
    void _q_sourceColumnsAboutToBeMoved();
    void _q_sourceColumnsMoved();
    void _q_sourceModelAboutToBeReset();
    void _q_sourceModelReset();
    void _q_sourceDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                              const QVector<int>& roles);
    void _q_sourceHeaderDataChanged(Qt::Orientation orientation, int first, int last);
    void _q_sourceLayoutAboutToBeChanged();
    void _q_sourceLayoutChanged();
    void _q_sourceDestroyed(QObject* object);

private:
    friend struct VRXMultichannelProxyModelPrivate;
    VRXMultichannelProxyModelPrivate* d;
};

} // namespace PlotKit
