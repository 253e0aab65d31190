#pragma once

// A tree model of spot layers as the spot map reads it: top-level rows are
// layers, their children spots; every value under Qt::UserRole in the
// columns 1 size, 2 x, 3 y, 4 dose (column 0 names the row).
#include "plots/SpotMapView.h"

#include <QPointF>
#include <QStandardItemModel>

#include <vector>

struct TestLayer
{
    QPointF xRange; // (minimum, maximum)
    QPointF yRange;
    double size;
    double maxDose;
    std::vector<PlotKit::SpotMapView::MapSpot> spots;
};

inline QList<QStandardItem*> rowOf(const QString& name, const QVariant& size, const QVariant& x, const QVariant& y,
                                   const QVariant& dose, const int (&columns)[4] = {1, 2, 3, 4})
{
    QList<QStandardItem*> row;
    for (int c = 0; c < 5; ++c)
        row << new QStandardItem;
    row[0]->setText(name);
    const QVariant values[4] = {size, x, y, dose};
    for (int k = 0; k < 4; ++k)
        row[columns[k]]->setData(values[k], Qt::UserRole);
    return row;
}

inline QList<QStandardItem*> spotRow(const PlotKit::SpotMapView::MapSpot& s, const int (&columns)[4] = {1, 2, 3, 4})
{
    return rowOf(QStringLiteral("spot"), double(s.size), double(s.x), double(s.y), double(s.dose), columns);
}

inline QList<QStandardItem*> layerRow(const TestLayer& layer, const int (&columns)[4] = {1, 2, 3, 4})
{
    QList<QStandardItem*> row =
        rowOf(QStringLiteral("layer"), layer.size, layer.xRange, layer.yRange, layer.maxDose, columns);
    for (const auto& s : layer.spots)
        row[0]->appendRow(spotRow(s, columns));
    return row;
}

inline void addLayer(QStandardItemModel& model, const TestLayer& layer)
{
    if (model.columnCount() < 5)
        model.setColumnCount(5);
    model.appendRow(layerRow(layer));
}
