// A named list of analog output values.
#pragma once

#include <QString>
#include <QVector>

namespace Tracebench {

struct Waveform
{
    QString name;
    QVector<double> values;

    bool isEmpty() const { return name.isEmpty() && values.isEmpty(); }
};

} // namespace Tracebench
