#pragma once

#include "models/AbstractChannelModelFactory.h"

namespace PlotKit {

// Channels by name become single-channel data models, values in column 1.
class SingleChannelModelFactory : public AbstractChannelModelFactory
{
    Q_OBJECT

public:
    explicit SingleChannelModelFactory(QObject* parent = nullptr);

    // Only the first name is used; an empty list gives no model.
    QAbstractItemModel* createChannelModel(const QStringList& names, int* column,
                                           QObject* parent) override;
};

} // namespace PlotKit
