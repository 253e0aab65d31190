// What the shell reads of the R22 controller and the R19 boot-loader
// device: the lock owner in network byte order with its text, and the
// boot loader's kind, address and port whatever type code it carries.
#include "shell/HardwareFacts.h"

#include "tests/support/FakeLoopController.h"

#include "loops/R19/R19.h"
#include "loops/R22/R22.h"
#include "net/UDPSocket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

using namespace HwLink;
using namespace Tracebench;

TEST(HardwareFacts, TheLockOwnerOfAnR22)
{
    LoopsTest::FakeLoopController commands;
    LoopsTest::FakeLoopController lock;
    lock.SetHandler([](const LoopsTest::Frame&) {
        LoopsTest::Reply reply;
        reply.data.assign(R22::kLockRecordSize, 0);
        const uint8_t owner[4] = {0x03, 0x02, 0x01, 0x0A}; // 10.1.2.3 on the wire
        std::memcpy(&reply.data[2], owner, 4);
        const char text[] = "night shift";
        std::memcpy(&reply.data[38], text, sizeof text);
        return reply;
    });
    R22 controller("lc", new UDPSocket("127.0.0.1", commands.port()));
    controller.SetLockPort(lock.port());
    ASSERT_TRUE(controller.StartUp());
    EXPECT_TRUE(HardwareFacts::HasLockOwner(&controller));
    EXPECT_EQ(HardwareFacts::LockOwnerAddressOf(&controller), 0u);

    VRX_Return result;
    ASSERT_TRUE(controller.R85LockQuery(&result));
    ASSERT_EQ(result.error, VRX_SUCCESS);
    in_addr expected{};
    inet_pton(AF_INET, "10.1.2.3", &expected);
    EXPECT_EQ(HardwareFacts::LockOwnerAddressOf(&controller), expected.s_addr);
    EXPECT_EQ(HardwareFacts::LockOwnerMessageOf(&controller), QString("night shift"));
    EXPECT_EQ(HardwareFacts::KindOf(&controller), HardwareFacts::Kind::LoopController);
    controller.Shutdown();
}

TEST(HardwareFacts, TheBootLoaderIsKnownByItsClass)
{
    // Made from a type text that names an NX model: its code is that model's.
    R19 device("boot", R58_DEVICE, new UDPSocket("127.0.0.7", 4100));
    EXPECT_EQ(HardwareFacts::KindOf(&device), HardwareFacts::Kind::BootLoader);
    in_addr expected{};
    inet_pton(AF_INET, "127.0.0.7", &expected);
    EXPECT_EQ(HardwareFacts::IPAddressOf(&device), expected.s_addr);
    EXPECT_EQ(HardwareFacts::PortOf(&device), 4100);
    EXPECT_FALSE(HardwareFacts::HasLockOwner(&device));
    EXPECT_EQ(HardwareFacts::LockOwnerAddressOf(&device), 0u);
    EXPECT_TRUE(HardwareFacts::LockOwnerMessageOf(&device).isEmpty());
}
