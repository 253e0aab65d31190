// Implementation object of a real R58: the model client of the R58 program
// (20000006 version 1).
#pragma once

#include "client/AbstractR58.h"
#include "client/NXModelClient.h"

namespace HwLink {

class R58_Client : public NXModelClient<AbstractR58> {
public:
    explicit R58_Client(INXModelClientOwner* model);
    ~R58_Client() override;

    bool SendInterlockCommand(const InterlockCommand& command, VRX_Return* result) override;
    bool ClearNVRAM(VRX_Return* result) override;
    // The reply's bytes into the caller's buffer record: 15 "No buffer
    // provided." without one, 15 "Insufficient buffer provided." when they
    // do not fit (nothing copied), -401 for an empty reply.
    bool ReadNVRAM(uint32_t size, VRX_Return* result) override;
};

} // namespace HwLink
