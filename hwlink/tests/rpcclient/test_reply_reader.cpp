// Record reading of the reply path over an in-memory byte source.
#include "RpcTestSupport.h"

#include "client/VRXRPCConnection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

using namespace HwLink::VRX_RPC;
using namespace RpcTest;

namespace {

// Delivers its bytes a few at a time; can fail once at a given offset, as a
// time-out in the middle of a record would.
struct ByteSource {
    std::string bytes;
    size_t pos = 0;
    // Offset at which one read fails; npos means that no failure is planned.
    size_t failAt = std::string::npos;
    size_t chunk = 5;

    static int read(void* ctx, char* buf, int len, rpc_err& err)
    {
        ByteSource* self = static_cast<ByteSource*>(ctx);
        if (self->pos == self->failAt) {
            // Disarms the failure, so the next read goes on from the same position and no byte is
            // lost.
            self->failAt = std::string::npos;
            err.re_status = RPC_TIMEDOUT;
            return -1;
        }
        // The smallest of four limits wins: the caller's room, the chunk size, the bytes left and
        // the distance to failAt. The last one makes a read stop exactly there: with chunk 3 and
        // failAt 11, and enough room, the reads return 3, 3, 3 and 2 bytes.
        size_t n = std::min({size_t(len), self->chunk, self->bytes.size() - self->pos,
                             self->failAt == std::string::npos ? self->bytes.size() : self->failAt - self->pos});
        // Running out of bytes looks like a lost connection, not like a time-out.
        if (n == 0) {
            err.re_status = RPC_CANTRECV;
            return -1;
        }
        std::memcpy(buf, self->bytes.data() + self->pos, n);
        self->pos += n;
        return int(n);
    }
};

std::string Fragment(const std::string& body, bool last)
{
    std::string out;
    PutWord(out, uint32_t(body.size()) | (last ? 0x80000000u : 0u));
    return out + body;
}

TEST(ReplyReader, RecordLongerThanTheLimitIsRefused)
{
    struct Case {
        const char* what;
        std::string stream;
    };
    // Eight bytes below the limit, so the first fragment is acceptable by itself; the 16 bytes
    // that follow bring the sum to eight above it.
    std::string nearlyFull = Fragment(std::string(kMaxReplyRecord - 8, 'a'), false);
    // The first mark has the last-fragment bit and a length of 0x800001, and no body follows it.
    // The explicit count of 4 is needed because the literal contains a zero byte.
    const Case cases[] = {
        {"one mark above the limit", Fragment("", false).replace(0, 4, "\x80\x80\x00\x01", 4)},
        {"fragments adding up above the limit", nearlyFull + Fragment(std::string(16, 'b'), true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ByteSource source;
        source.bytes = c.stream;
        source.chunk = 1 << 20;
        ReplyReader reader;
        ASSERT_TRUE(reader.init(32768, &ByteSource::read, &source));
        std::vector<char> record;
        rpc_err err;
        std::memset(&err, 0, sizeof err);
        EXPECT_FALSE(reader.nextRecord(record, err));
        EXPECT_EQ(err.re_status, RPC_CANTRECV);
        // The source also reports RPC_CANTRECV when it runs dry, but leaves re_errno alone.
        // EMSGSIZE is what shows that the size check refused the record.
        EXPECT_EQ(err.re_errno, EMSGSIZE);
        EXPECT_LE(record.size(), kMaxReplyRecord);
    }
}

TEST(ReplyReader, RecordCutByAFailureIsSkippedOnTheNextRead)
{
    const std::string first = Fragment("first-a", false) + Fragment("first-b", true);
    const std::string second = Fragment("sec", false) + Fragment("ond", true);
    // Fail inside the first fragment, between the fragments, and inside a mark.
    for (size_t failAt : {size_t(6), size_t(11), size_t(13)}) {
        SCOPED_TRACE(failAt);
        ByteSource source;
        source.bytes = first + second;
        source.failAt = failAt;
        // Chunks of 3 bytes also split the four-byte marks, so the reader has to assemble those
        // from several reads.
        source.chunk = 3;
        ReplyReader reader;
        ASSERT_TRUE(reader.init(16, &ByteSource::read, &source));
        std::vector<char> record;
        rpc_err err;
        std::memset(&err, 0, sizeof err);
        EXPECT_FALSE(reader.nextRecord(record, err));
        EXPECT_EQ(err.re_status, RPC_TIMEDOUT);
        err.re_status = RPC_SUCCESS;
        // The reader must remember how far it was, drop the rest of the first record with both its
        // fragments, and join "sec" and "ond".
        ASSERT_TRUE(reader.nextRecord(record, err));
        EXPECT_EQ(std::string(record.begin(), record.end()), "second");
    }
}

TEST(ReplyReader, FailureBeforeAnyByteKeepsTheNextRecord)
{
    ByteSource source;
    source.bytes = Fragment("late", true) + Fragment("own", true);
    // Nothing of the record has been consumed at offset 0, so there is no remainder to skip.
    // Dropping a record here would lose "late", or a caller's own reply.
    source.failAt = 0;
    ReplyReader reader;
    ASSERT_TRUE(reader.init(16, &ByteSource::read, &source));
    std::vector<char> record;
    rpc_err err;
    std::memset(&err, 0, sizeof err);
    EXPECT_FALSE(reader.nextRecord(record, err));
    err.re_status = RPC_SUCCESS;
    ASSERT_TRUE(reader.nextRecord(record, err));
    EXPECT_EQ(std::string(record.begin(), record.end()), "late");
    ASSERT_TRUE(reader.nextRecord(record, err));
    EXPECT_EQ(std::string(record.begin(), record.end()), "own");
}

} // namespace
