// Checks shared by the XDR tests: every cut of a posted update fails to
// decode and gives back all it took.
#pragma once

#include <gtest/gtest.h>

#include "rpc/VRXXdr.h"
#include "alloc_probe.h"
#include "wire.h"

// Decodes every proper prefix of the message's encoding: each fails, frees
// what it allocated and leaves the record empty. Then the whole decodes and
// frees; returns how many blocks that decode took from the heap.
inline long ExpectEveryTruncationFailsAndFreesAll(const HwLink::HostUpdateMessage& message)
{
    using namespace HwLink;
    Wire::Bytes full;
    EXPECT_TRUE(XdrEncode(xdr_HostUpdateMessage, message, full));
    for (size_t length = 0; length < full.size(); ++length) {
        SCOPED_TRACE(length);
        const Wire::Bytes cut(full.begin(), full.begin() + static_cast<long>(length));
        HostUpdateMessage back;
        AllocProbe::start();
        const bool ok = XdrDecode(xdr_HostUpdateMessage, cut, back);
        const AllocProbe::Figures heap = AllocProbe::stop();
        EXPECT_FALSE(ok);
        EXPECT_EQ(heap.allocations, heap.frees);
        EXPECT_EQ(back.count, 0u);
        EXPECT_EQ(back.blocks, nullptr);
        if (ok || heap.allocations != heap.frees)
            return 0;
    }
    HostUpdateMessage back;
    AllocProbe::start();
    EXPECT_TRUE(XdrDecode(xdr_HostUpdateMessage, full, back));
    XdrFree(xdr_HostUpdateMessage, back);
    const AllocProbe::Figures heap = AllocProbe::stop();
    EXPECT_EQ(heap.allocations, heap.frees);
    return heap.allocations;
}
