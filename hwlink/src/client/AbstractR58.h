// The model interface of the R58 real-time controller: its interlock
// command and the reading and clearing of its non-volatile memory.
#pragma once

#include <cstdint>

#include "client/AbstractNXModel.h"
#include "core/VRXRecords.h"

namespace HwLink {

class AbstractR58Sync {
public:
    // The command's first word is the loop (board) it is meant for.
    virtual bool SendInterlockCommand(const InterlockCommand& command, VRX_Return* result) = 0;
    virtual bool ClearNVRAM(VRX_Return* result) = 0;
    // size: 0 the last sample, 4294967295 the whole memory. The result's
    // data is the caller's NVRAMBuffer, whose length on entry is the
    // buffer's capacity; on success it holds the bytes read (type 122).
    virtual bool ReadNVRAM(uint32_t size, VRX_Return* result) = 0;
    virtual ~AbstractR58Sync() = default;
};

class AbstractR58 : public AbstractNXModel<AbstractR58Sync> {
};

} // namespace HwLink
