#pragma once

#include "models/VRXAbstractPlotDataModel.h"

#include <QAbstractProxyModel>

namespace PlotKit {

struct VRXPlotProxyModelPrivate;

// One-to-one proxy between a plot model and a plot. Subclasses change some
// cell values and keep their own state in step through the four hooks, which
// run after the source changed and before views see the end of the change.
class VRXPlotProxyModel : public QAbstractProxyModel, public VRXAbstractPlotDataModel
{
    Q_OBJECT
    Q_INTERFACES(PlotKit::VRXAbstractPlotDataModel)

public:
    explicit VRXPlotProxyModel(QObject* parent = nullptr);
    ~VRXPlotProxyModel() override;

    // Only plot models are taken; anything else (or null) leaves the proxy as it is.
    void setSourceModel(QAbstractItemModel* model) override;
    VRXAbstractPlotDataModel* sourcePlotModel();
    const VRXAbstractPlotDataModel* sourcePlotModel() const;

    QModelIndex mapFromSource(const QModelIndex& sourceIndex) const override;
    QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;

    bool insertRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    bool insertColumns(int column, int count, const QModelIndex& parent = QModelIndex()) override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    bool removeColumns(int column, int count, const QModelIndex& parent = QModelIndex()) override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
    QModelIndexList match(const QModelIndex& start, int role, const QVariant& value, int hits = 1,
                          Qt::MatchFlags flags = Qt::MatchFlags(Qt::MatchStartsWith
                                                                | Qt::MatchWrap)) const override;
    QItemSelection mapSelectionFromSource(const QItemSelection& selection) const override;
    QItemSelection mapSelectionToSource(const QItemSelection& selection) const override;

    // Plot side: reaches through to the source's plot interface.
    bool SaveDataToFile(const QString& fileName) const override;
    void Clear() override;
    int PlotWidthHintPoints() const override;
    double PlotWidthHint() const override;
    const Units::MeasurementUnit* units() const override;
    const Units::MeasurementUnit* xUnits() const override;
    double doubleData(int row, int column) const override = 0;
    QwtSeriesData<QPointF>* seriesData(int column, int startRow, int endRow) const override;
    int MaxBufferSize() const override;

protected:
    virtual void sourceRowsInserted(const QModelIndex& sourceParent, int first, int last);
    virtual void sourceRowsRemoved(const QModelIndex& sourceParent, int first, int last);
    virtual void sourceModelReset();
    virtual void sourceDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight);

private slots:
    void _q_sourceRowsAboutToBeInserted(const QModelIndex& parent, int first, int last);
    void _q_sourceRowsInserted(const QModelIndex& parent, int first, int last);
    void _q_sourceRowsAboutToBeRemoved(const QModelIndex& parent, int first, int last);
    void _q_sourceRowsRemoved(const QModelIndex& parent, int first, int last);
    void _q_sourceRowsAboutToBeMoved(const QModelIndex& sourceParent, int first, int last,
                                     const QModelIndex& destinationParent, int destinationRow);
    void _q_sourceRowsMoved();
    void _q_sourceColumnsAboutToBeInserted(const QModelIndex& parent, int first, int last);
    void _q_sourceColumnsInserted();
    void _q_sourceColumnsAboutToBeRemoved(const QModelIndex& parent, int first, int last);
    void _q_sourceColumnsRemoved();
    void _q_sourceColumnsAboutToBeMoved(const QModelIndex& sourceParent, int first, int last,
                                        const QModelIndex& destinationParent, int destinationColumn);
    void _q_sourceColumnsMoved();
    void _q_sourceDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                              const QVector<int>& roles);
    void _q_sourceHeaderDataChanged(Qt::Orientation orientation, int first, int last);
    void _q_sourceLayoutAboutToBeChanged();
    void _q_sourceLayoutChanged();
    void _q_sourceModelAboutToBeReset();
    void _q_sourceModelReset();
    void _q_sourceDestroyed();

private:
    void connectSource(bool on);
    VRXPlotProxyModelPrivate* d;
};

} // namespace PlotKit
