#pragma once

#include <QObject>
#include <QStringList>

class QAbstractItemModel;

namespace PlotKit {

// Makes the source model of a channel that is asked for by name (through the
// multichannel proxy's channel list or a drop of names).
class AbstractChannelModelFactory : public QObject
{
    Q_OBJECT

public:
    // A new model for the channel(s) named, with the given parent; *column
    // (when not null) receives the model's column that holds the values.
    virtual QAbstractItemModel* createChannelModel(const QStringList& names, int* column,
                                                   QObject* parent) = 0;
    QAbstractItemModel* createModel(const QString& name, int* column, QObject* parent);

protected:
    explicit AbstractChannelModelFactory(QObject* parent = nullptr);
};

} // namespace PlotKit
