/*
 * Builds a new single-channel model for the first name in the list; further names are ignored.
 */
#include "models/SingleChannelModelFactory.h"

#include "models/VRXSingleChannelDataModel.h"

namespace PlotKit {

SingleChannelModelFactory::SingleChannelModelFactory(QObject* parent)
    : AbstractChannelModelFactory(parent)
{
}

QAbstractItemModel* SingleChannelModelFactory::createChannelModel(const QStringList& names,
                                                                  int* column, QObject* parent)
{
    // Set before the empty check, so the column is written even when null is returned.
    if (column)
        *column = 1;
    if (names.isEmpty())
        return nullptr;
    auto* model = new VRXSingleChannelDataModel(parent);
    model->setChannelName(names.first());
    return model;
}

} // namespace PlotKit
