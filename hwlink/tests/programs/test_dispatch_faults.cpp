// Requests a dispatcher cannot finish cleanly, and connections that send
// garbage: each gets its error reply or loses its connection, and the
// service goes on serving everyone else.
#include <gtest/gtest.h>

#include <rpc/rpc.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "ProgramsTestSupport.h"
#include "rpc/VRXXdr.h"
#include "programs/DeviceProgram4.h"
#include "programs/VRXProgramTables.h"

using namespace HwLink;
using namespace ProgramsTest;

namespace {

// Starts real RPC services, forces them into failures from the client side and checks how far the
// damage spreads. The first half serves a three-row table whose handler works but whose argument
// or result coder fails when asked to free. The second half sends a device program arguments it
// cannot decode, then raw TCP records whose marks or contents are wrong. Both halves open a
// bystander connection before the fault, then call on it and on a fresh connection afterwards, so
// a fault that reaches beyond its own connection shows up as a failed call.
struct Word {
    int32_t value;
};

// Codes one word; refuses to free, as a routine with corrupt state would.
bool_t xdr_UnfreeableWord(XDR* xdrs, Word* word)
{
    // Encoding and decoding still work, so a call runs through to its reply and only the cleanup
    // after it fails.
    if (xdrs->x_op == XDR_FREE)
        return FALSE;
    return xdr_int32_t(xdrs, &word->value);
}

bool_t xdr_Word(XDR* xdrs, Word* word)
{
    return xdr_int32_t(xdrs, &word->value);
}

bool echo(Word& argument, Word& result, const CallContext&)
{
    // Adding one lets a caller tell a handled call from its own argument coming back: 41 must
    // return as 42.
    result.value = argument.value + 1;
    return true;
}

// Numbering starts at 1 because procedure 0 is by convention the null procedure of an RPC program.
enum : uint32_t { ARGUMENT_FREE_FAILS = 1, RESULT_FREE_FAILS = 2, GOOD = 3 };

const ProgramTable& faultTable()
{
    // Each row pairs an argument coder with a result coder, so the first two rows differ only in
    // which of the two refuses to free. Rows and table are static because a reference to the table
    // is returned and has to outlive this call.
    static const ProcedureRow rows[] = {
        MakeRow<Word, Word, &echo>(ARGUMENT_FREE_FAILS, &xdr_UnfreeableWord, &xdr_Word),
        MakeRow<Word, Word, &echo>(RESULT_FREE_FAILS, &xdr_Word, &xdr_UnfreeableWord),
        MakeRow<Word, Word, &echo>(GOOD, &xdr_Word, &xdr_Word),
    };
    // The closing 3 is the number of rows and must change along with them.
    static const ProgramTable table = {TestProgram(5), 1, "fault", nullptr, rows, 3};
    return table;
}

void fault_program_1(svc_req* request, __rpc_svcxprt* transport)
{
    // RunningService takes a plain dispatch function with no room for a table, so this wrapper
    // supplies it.
    ServeProgram(faultTable(), request, transport);
}

enum clnt_stat callWord(CLIENT* client, uint32_t procedure, int32_t value, int32_t* answer)
{
    // The client side uses the working coder in both directions, so a free that fails can only be
    // the server's.
    Word argument = {value};
    // Starts at zero, so a call that fails before decoding a reply hands back 0 and not the number
    // of an earlier call.
    Word result = {0};
    enum clnt_stat status = Call(client, procedure, reinterpret_cast<xdrproc_t>(&xdr_Word), &argument,
                                 reinterpret_cast<xdrproc_t>(&xdr_Word), &result);
    *answer = result.value;
    return status;
}

} // namespace

TEST(DispatchFaults, AFailedFreeDropsOnlyThatConnection)
{
    for (uint32_t procedure : {ARGUMENT_FREE_FAILS, RESULT_FREE_FAILS}) {
        SCOPED_TRACE(procedure);
        // Each procedure gets a service of its own, so the first fault cannot influence the second
        // round.
        RunningService service(TestProgram(5), 1, &fault_program_1);
        ASSERT_TRUE(service.ok());
        auto bystander = Connect(TestProgram(5), 1, service.tcpPort());
        auto victim = Connect(TestProgram(5), 1, service.tcpPort());
        ASSERT_TRUE(bystander);
        ASSERT_TRUE(victim);
        int32_t answer = 0;
        // Proves that the bystander's connection is being served before the fault, so a later
        // failure on it can be put down to the fault.
        ASSERT_EQ(callWord(bystander->client(), GOOD, 1, &answer), RPC_SUCCESS);

        testing::internal::CaptureStderr();
        // The reply goes out before the free fails.
        EXPECT_EQ(callWord(victim->client(), procedure, 41, &answer), RPC_SUCCESS);
        EXPECT_EQ(answer, 42);
        // The failed connection is gone: the next call on it cannot succeed.
        EXPECT_NE(callWord(victim->client(), GOOD, 1, &answer), RPC_SUCCESS);
        // Read only after the second call has failed: the first reply can arrive before the server
        // has tried to free, so reading right after it could miss the message.
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_NE(errors.find(procedure == ARGUMENT_FREE_FAILS ? "unable to free arguments"
                                                               : "unable to free results"),
                  std::string::npos);

        EXPECT_EQ(callWord(bystander->client(), GOOD, 5, &answer), RPC_SUCCESS);
        EXPECT_EQ(answer, 6);
        // A new connection shows that the service still accepts clients, which the bystander's
        // open connection cannot show.
        auto fresh = Connect(TestProgram(5), 1, service.tcpPort());
        ASSERT_TRUE(fresh);
        EXPECT_EQ(callWord(fresh->client(), GOOD, 9, &answer), RPC_SUCCESS);
        EXPECT_EQ(answer, 10);
    }
}

namespace {

// Arguments that the device program's routines must refuse.
bool_t xdr_HeaderOnly(XDR* xdrs, RequestHeader* header)
{
    // Ends after a valid header, so a procedure that expects more fields runs out of bytes while
    // decoding.
    return xdr_RequestHeader(xdrs, header);
}

bool_t xdr_HugeText(XDR* xdrs, RequestHeader* header)
{
    // Claims 2,147,483,632 bytes of text and sends none of them, so the decoder has to give up on
    // the length or on the missing bytes.
    uint32_t length = 0x7FFFFFF0u;
    return xdr_RequestHeader(xdrs, header) && xdr_u_int32_t(xdrs, &length);
}

bool_t xdr_HugeRegisterCount(XDR* xdrs, RequestHeader* header)
{
    // The count is 2^30. At four bytes an element the total would be 2^32, which wraps to 0 in
    // 32-bit arithmetic, so the count has to be refused before any size is computed from it.
    uint32_t count = 0x40000000u;
    return xdr_RequestHeader(xdrs, header) && xdr_u_int32_t(xdrs, &count);
}

class GarbageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The asserts in this method are fatal, and gtest skips the test body after a fatal
        // failure in SetUp, so the tests can use both pointers unchecked.
        service.reset(new RunningService(TestProgram(6), DEVICE_VERSION, &device_service_program_4));
        ASSERT_TRUE(service->ok());
        bystander = Connect(TestProgram(6), DEVICE_VERSION, service->tcpPort());
        ASSERT_TRUE(bystander);
    }

    // The service still serves the connection opened before the garbage
    // and a new one.
    void expectServing()
    {
        RPCResult result{};
        EXPECT_EQ(device_initiate_4(RequestHeader{1, 0, 0}, &result, bystander->client()), RPC_SUCCESS);
        // Releases what decoding allocated before the same result is filled by the next call.
        XdrFree(&xdr_RPCResult, result);
        auto fresh = Connect(TestProgram(6), DEVICE_VERSION, service->tcpPort());
        ASSERT_TRUE(fresh);
        EXPECT_EQ(device_initiate_4(RequestHeader{1, 0, 0}, &result, fresh->client()), RPC_SUCCESS);
        // The code travels in the reply body, so this also shows that the body arrived intact and
        // not just that the call returned.
        EXPECT_EQ(result.code, VRX_NOT_SUPPORTED);
        XdrFree(&xdr_RPCResult, result);
    }

    // A call header for the device program, XDR-encoded.
    std::vector<char> callHeader(uint32_t procedure)
    {
        // More than enough room: six header words take 24 bytes and two empty authenticators 8
        // bytes each, 40 in all. The vector is cut to the encoded length below.
        std::vector<char> bytes(256);
        XDR xdrs;
        xdrmem_create(&xdrs, bytes.data(), bytes.size(), XDR_ENCODE);
        rpc_msg call;
        std::memset(&call, 0, sizeof call);
        call.rm_xid = 77;
        call.rm_direction = CALL;
        call.rm_call.cb_rpcvers = 2;
        call.rm_call.cb_prog = TestProgram(6);
        call.rm_call.cb_vers = DEVICE_VERSION;
        call.rm_call.cb_proc = procedure;
        call.rm_call.cb_cred = _null_auth;
        call.rm_call.cb_verf = _null_auth;
        EXPECT_TRUE(xdr_callmsg(&xdrs, &call));
        bytes.resize(xdr_getpos(&xdrs));
        xdr_destroy(&xdrs);
        return bytes;
    }

    // The length in the mark is passed apart from the body, so a test can announce a size that
    // differs from what it sends.
    static std::vector<char> record(const std::vector<char>& body, uint32_t markLength, bool last)
    {
        // The top bit marks the last fragment and the other 31 bits hold the length, in network
        // byte order. A final 64-byte record gets 0x80000040.
        uint32_t mark = htonl((last ? 0x80000000u : 0u) | markLength);
        std::vector<char> bytes(reinterpret_cast<char*>(&mark), reinterpret_cast<char*>(&mark) + 4);
        bytes.insert(bytes.end(), body.begin(), body.end());
        return bytes;
    }

    // Declared before bystander, so the client is destroyed before the service it is connected to.
    std::unique_ptr<RunningService> service;
    std::unique_ptr<VRX_RPC::TCPClient> bystander;
};

} // namespace

TEST_F(GarbageTest, UndecodableArgumentsGetTheDecodeErrorReply)
{
    struct Case {
        const char* name;
        uint32_t procedure;
        bool_t (*routine)(XDR*, RequestHeader*);
    };
    const Case cases[] = {
        {"text request without its text", DEVICE_ANNOUNCE, &xdr_HeaderOnly},
        {"text longer than any document", DEVICE_CONFIGURE_XML, &xdr_HugeText},
        {"register count beyond its bound", DEVICE_SET_REGISTER_CONTENTS, &xdr_HugeRegisterCount},
        {"firmware request cut short", DEVICE_UPLOAD_FPGA_FIRMWARE, &xdr_HeaderOnly},
        {"subscription request cut short", DEVICE_ADD_HOST_TO_UPDATE_LIST, &xdr_HeaderOnly},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto client = Connect(TestProgram(6), DEVICE_VERSION, service->tcpPort());
        ASSERT_TRUE(client);
        RequestHeader header = {1, 0, 0};
        RPCResult result{};
        // This status needs an actual reply from the server; a dropped connection would give a
        // different one.
        EXPECT_EQ(Call(client->client(), c.procedure, reinterpret_cast<xdrproc_t>(c.routine), &header,
                       reinterpret_cast<xdrproc_t>(&xdr_RPCResult), &result),
                  RPC_CANTDECODEARGS);
        XdrFree(&xdr_RPCResult, result);
        // The same connection goes on.
        EXPECT_EQ(device_initiate_4(header, &result, client->client()), RPC_SUCCESS);
        XdrFree(&xdr_RPCResult, result);
    }
    expectServing();
}

TEST_F(GarbageTest, MalformedRecordsCloseOnlyTheirConnection)
{
    const std::vector<char> header = callHeader(DEVICE_INITIATE);
    // Ten bytes hold the transaction id, the direction and half of the RPC version word, so
    // decoding breaks off inside the header.
    std::vector<char> truncatedCall(header.begin(), header.begin() + 10);
    std::vector<char> junk(64, '\xA5');
    struct Case {
        const char* name;
        std::vector<char> bytes;
        bool mustClose; // else an error reply is also proper
    };
    // The first mark becomes 0xFFFFFFF0 and the second announces 16 MiB with more fragments to
    // come, while only 64 bytes follow either. The last three marks are truthful, so their records
    // arrive complete and it is the contents that fail.
    const Case cases[] = {
        {"record mark beyond the buffers", record(junk, 0x7FFFFFF0u, true), true},
        {"fragment mark beyond the buffers", record(junk, 0x01000000u, false), true},
        {"truncated call header", record(truncatedCall, truncatedCall.size(), true), false},
        {"bytes that are no call", record(junk, junk.size(), true), false},
        {"call with a missing argument", record(header, header.size(), true), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int fd = RawConnect(service->tcpPort());
        ASSERT_GE(fd, 0);
        // MSG_NOSIGNAL turns a connection already closed by the server into an error return;
        // without it SIGPIPE could end the whole test program.
        ASSERT_EQ(::send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(c.bytes.size()));
        if (c.mustClose)
            EXPECT_TRUE(WaitClosed(fd, 10000));
        ::close(fd);
        // Runs after every record, so the trace names the one that did the damage.
        expectServing();
    }
}
