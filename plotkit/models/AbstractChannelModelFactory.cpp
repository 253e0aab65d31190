/*
 * Lets a caller ask for one channel by name, passing it as a one-entry list to the derived class's
 * createChannelModel.
 */
#include "models/AbstractChannelModelFactory.h"

namespace PlotKit {

AbstractChannelModelFactory::AbstractChannelModelFactory(QObject* parent)
    : QObject(parent)
{
}

QAbstractItemModel* AbstractChannelModelFactory::createModel(const QString& name, int* column,
                                                             QObject* parent)
{
    return createChannelModel(QStringList{name}, column, parent);
}

} // namespace PlotKit
