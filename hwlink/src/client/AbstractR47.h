// The model interface of the R47 real-time controller. The R47 has no model
// operation of its own: its synchronous interface holds only the destructor.
#pragma once

#include "client/AbstractNXModel.h"

namespace HwLink {

class AbstractR47Sync {
public:
    virtual ~AbstractR47Sync() = default;
};

class AbstractR47 : public AbstractNXModel<AbstractR47Sync> {
};

} // namespace HwLink
