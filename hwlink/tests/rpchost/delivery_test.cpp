// The local host's delivery: each block goes to the object its id hash and
// DeviceID name, only from that device's address, in order, once.
#include <gtest/gtest.h>

#include <ace/Log_Msg.h>

#include <sstream>
#include <string>

#include "RPCHostTestSupport.h"
#include "hosts/VRXRPCHost.h"
#include "hosts/VRXRPCHost_Server.h"
#include "system/VRXSystem.h"

#include <arpa/inet.h>

#include <chrono>
#include <thread>

using namespace HwLink;
using namespace RPCHostTest;

namespace {

// Hands posts straight to VRXRPCHost_Server::PostUpdate, with no network between, and compares
// what each TestDevice's subscriber recorded with what the blocks should have brought it. The
// fixture enters a device and a plain board under id hashes and hangs a second board behind the
// device, so a block finds its target first by hash and then, behind a device, by DeviceID. The
// last test leaves delivery aside and asks which sender addresses belong to the system, also while
// the system lock is held and with no resolver set.
const uint32_t kDeviceHash = 0x1111;
const uint32_t kPlainBoardHash = 0x3333;
// No test enters this hash, so a block carrying it finds no target.
const uint32_t kUnknownHash = 0x9999;
const DeviceID kDevice{R58_DEVICE, 0, 0};
const DeviceID kBoard{Q12_BOARD, 2, 5};
const DeviceID kPlainBoard{Q91_BOARD, 1, 3};

class Delivery : public DeliveryFixture {
protected:
    void SetUp() override
    {
        DeliveryFixture::SetUp();
        // The board gets no hash entry of its own: a block for it carries kDeviceHash together
        // with kBoard as its DeviceID.
        device.addBoard(&board);
        enter(kDeviceHash, &device);
        enter(kPlainBoardHash, &plainBoard);
    }

    TestDevice device{"r58", kDevice, Address("127.0.0.1")};
    // A board's own address plays no part: its posts come through its carrier.
    TestDevice board{"q12", kBoard, Address("10.9.9.9"), false};
    // Entered under its own hash. The block sent to it below names kDevice, not kPlainBoard, and
    // still arrives, so the hash alone picks this target.
    TestDevice plainBoard{"q91", kPlainBoard, Address("127.0.0.1"), false};
    VRXRPCHost_Server server{nullptr, nullptr};
};

struct DeliveryCase {
    const char* name;
    std::vector<Post::Block> blocks;
    const char* sender; // null: posted inside the process
    // Entry values the case must add to each target; an empty list demands that nothing arrives
    // there.
    std::vector<uint32_t> toDevice, toBoard, toPlainBoard;
};

TEST_F(Delivery, RoutesEachBlockByIdHashAndDeviceID)
{
    const std::vector<DeliveryCase> cases = {
        {"unknown id hash skipped, next block delivered",
         {{kUnknownHash, kDevice, 1, {10}}, {kDeviceHash, kDevice, 2, {20, 21}}},
         "127.0.0.1", {20, 21}, {}, {}},
        {"board at loop 2 address 5 behind the device",
         {{kDeviceHash, kBoard, 3, {30}}}, "127.0.0.1", {}, {30}, {}},
        {"board found there has another type", {{kDeviceHash, DeviceID{Q91_BOARD, 2, 5}, 4, {40}}},
         "127.0.0.1", {}, {}, {}},
        {"no board at that place", {{kDeviceHash, DeviceID{Q12_BOARD, 3, 5}, 5, {50}}}, "127.0.0.1", {}, {}, {}},
        {"an entry that is not an NX device takes its block", {{kPlainBoardHash, kDevice, 6, {60}}},
         "127.0.0.1", {}, {}, {60}},
        {"wrong sender for the device", {{kDeviceHash, kDevice, 7, {70}}}, "127.0.0.2", {}, {}, {}},
        {"wrong sender for a board behind it", {{kDeviceHash, kBoard, 8, {80}}}, "127.0.0.2", {}, {}, {}},
        {"the board's own address is not its sender", {{kDeviceHash, kBoard, 9, {90}}}, "10.9.9.9", {}, {}, {}},
        {"posted inside the process", {{kDeviceHash, kDevice, 10, {100}}, {kDeviceHash, kBoard, 11, {110}}},
         nullptr, {100}, {110}, {}},
        {"a message of no blocks", {}, "127.0.0.1", {}, {}, {}},
    };
    for (const DeliveryCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestDevice* targets[] = {&device, &board, &plainBoard};
        std::vector<size_t> before;
        // The targets live through all cases and their subscribers keep earlier entries, so the
        // counts taken here mark where this case's entries begin.
        for (TestDevice* target : targets)
            before.push_back(target->subscriber.entryCount());

        Post post(c.blocks);
        // Starts with an error, a type and a non-null pointer, so the three checks below pass only
        // if PostUpdate overwrites each of them.
        VRX_Return result(VRX_TIMEOUT, VRX_UINT32, &result);
        // Dropped blocks still give true and VRX_SUCCESS. Address 0 marks a post made inside the
        // process, which skips the sender check.
        EXPECT_TRUE(server.PostUpdate(post.message, c.sender ? Address(c.sender) : 0, &result));
        EXPECT_EQ(result.error, VRX_SUCCESS);
        EXPECT_EQ(result.type, VRX_NO_DATA_TYPE);
        EXPECT_EQ(result.data, nullptr);

        const std::vector<uint32_t>* expected[] = {&c.toDevice, &c.toBoard, &c.toPlainBoard};
        for (size_t i = 0; i < 3; ++i) {
            std::vector<uint32_t> values = targets[i]->subscriber.entryValues();
            // Leaves only this case's entries: after the first case the device holds 20 and 21, so
            // the second case erases two values and expects none to remain.
            values.erase(values.begin(), values.begin() + before[i]);
            EXPECT_EQ(values, *expected[i]) << targets[i]->deviceName();
        }
    }
}

TEST_F(Delivery, StatusPrecedesEntriesAndEachComesOnce)
{
    Post post({{kDeviceHash, kDevice, 0xA5, {1, 2, 3}}, {kDeviceHash, kBoard, 0x5A, {4}},
               {kDeviceHash, kDevice, 0xA6, {5}}});
    ASSERT_TRUE(server.PostUpdate(post.message, Address("127.0.0.1"), nullptr));

    const std::vector<Seen> rows = device.subscriber.rows();
    // Two blocks for the device give two status rows and 1, 2, 3 and 5 as entries, six in all; the
    // board's block between them must leave no row here.
    ASSERT_EQ(rows.size(), 6u);
    const std::pair<bool, uint32_t> want[] = {{true, 0xA5}, {false, 1}, {false, 2}, {false, 3},
                                              {true, 0xA6}, {false, 5}};
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].status, want[i].first) << i;
        EXPECT_EQ(rows[i].value, want[i].second) << i;
    }
    EXPECT_EQ(board.subscriber.entryValues(), std::vector<uint32_t>{4});
}

TEST_F(Delivery, WrongSendersAreLoggedOncePerSender)
{
    std::ostringstream log;
    ACE_Log_Msg* logger = ACE_LOG_MSG;
    const unsigned long flags = logger->flags();
    std::ostream* previous = logger->msg_ostream();
    logger->msg_ostream(&log);
    logger->set_flags(ACE_Log_Msg::OSTREAM);
    logger->clr_flags(ACE_Log_Msg::STDERR);

    Post post({{kDeviceHash, kDevice, 1, {1}}});
    for (const char* sender : {"127.0.0.2", "127.0.0.2", "127.0.0.3", "127.0.0.2"})
        server.PostUpdate(post.message, Address(sender), nullptr);

    // The logger outlives this test, so its former stream must be back before the local log is
    // destroyed.
    logger->msg_ostream(previous);
    // set_flags only adds bits, so OSTREAM has to be cleared before the saved flags are put back.
    logger->clr_flags(ACE_Log_Msg::OSTREAM);
    logger->set_flags(flags);

    const std::string text = log.str();
    auto occurrences = [&](const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(occurrences("from 127.0.0.2 "), 1u) << text;
    EXPECT_EQ(occurrences("from 127.0.0.3 "), 1u) << text;
    // The counter rises with each dropped block, logged or not: four posts of one block give 4 but
    // only two log lines.
    EXPECT_EQ(server.droppedBlocks(), 4u);
    EXPECT_TRUE(device.subscriber.entryValues().empty());
}

} // namespace

namespace {

using namespace HwLink;

class UpdateSenders : public DeliveryFixture {};

TEST_F(UpdateSenders, OnlyDevicesOfTheSystemGetADatagramReceiver)
{
    TestDevice device{"r58", DeviceID{R58_DEVICE, 0, 0}, inet_addr("127.0.0.1")};
    enter(0x5E11DE01u, &device);
    EXPECT_TRUE(VRXRPCHost::IsDeviceOfTheSystem(inet_addr("127.0.0.1")));
    EXPECT_FALSE(VRXRPCHost::IsDeviceOfTheSystem(inet_addr("127.0.0.2")));
    EXPECT_FALSE(VRXRPCHost::IsDeviceOfTheSystem(0));

    // Whoever holds the system lock may be stopping the receiver that asks:
    // the answer is a refusal within a bounded time, never a wait.
    VRXSystem::GetLock();
    const auto started = std::chrono::steady_clock::now();
    // Asks about the address that was accepted above, so the refusal can only come from the held
    // lock. A second thread asks because this one is the holder.
    std::thread asker([] { EXPECT_FALSE(VRXRPCHost::IsDeviceOfTheSystem(inet_addr("127.0.0.1"))); });
    // Joining before the release proves that the answer came while the lock was held; an asker
    // waiting for the lock would hang the test here.
    asker.join();
    VRXSystem::ReleaseLock();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));

    // The device is still entered, but with no resolver to look it up its address is refused too.
    VRXRPCHost_Server::SetDeliveryResolver(nullptr);
    EXPECT_FALSE(VRXRPCHost::IsDeviceOfTheSystem(inet_addr("127.0.0.1")));
}

} // namespace
