#pragma once

// Stands in for a scope plot view: records what the statistics page asks of it.

#include "plots/VRXScopePlotViewInterface.h"

#include <QObject>
#include <QVector>

#include <vector>

struct HistogramItemCall
{
    PlotKit::HistogramItemTypes type;
    int count;
    QVector<double> options;
    bool flag;
};

class FakeScopeView : public QObject, public PlotKit::VRXScopePlotViewInterface
{
public:
    void enableHistogramItem(PlotKit::HistogramItemTypes type, int count,
                             const QVector<double>& options, bool flag) override
    {
        calls.push_back({type, count, options, flag});
    }

    std::vector<HistogramItemCall> calls;
};
