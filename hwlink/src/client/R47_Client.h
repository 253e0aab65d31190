// Implementation object of a real R47: the model client of the R47 program
// (20000007 version 1), which has no procedure beyond the interface version.
#pragma once

#include "client/AbstractR47.h"
#include "client/NXModelClient.h"

namespace HwLink {

class R47_Client : public NXModelClient<AbstractR47> {
public:
    explicit R47_Client(INXModelClientOwner* model);
    ~R47_Client() override;
};

} // namespace HwLink
