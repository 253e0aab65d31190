// What the shell reads of an NX device: its kind, address, time-out, serial
// number, whether it is played here, its address on a loop and the hosts
// subscribed to it.
#include "ShellTestSupport.h"

#include "shell/HardwareFacts.h"

#include "hosts/VRXRPCHost.h"
#include "loops/VRXLoop9Bit.h"
#include "nx/VRXDeviceNX.h"

#include <arpa/inet.h>

#include <gtest/gtest.h>

using namespace HwLink;
namespace Facts = Tracebench::HardwareFacts;

TEST(HardwareFactsNX, WhatTheShellReadsOfAnNXDevice)
{
    VRXDeviceNX device("127.0.0.5", "nx", R47_DEVICE, 2);
    device.setSerialNumber("0000000042");
    device.setRPCTimeout(std::chrono::milliseconds(2500));
    EXPECT_EQ(Facts::KindOf(&device), Facts::Kind::DeviceNX);
    EXPECT_EQ(Facts::IPAddressOf(&device), inet_addr("127.0.0.5"));
    EXPECT_EQ(Facts::TimeoutOf(&device), std::optional<int>(2500));
    EXPECT_EQ(Facts::SerialNumberOf(&device), QString("0000000042"));
    EXPECT_FALSE(Facts::IsPlayedLocally(&device));
    EXPECT_EQ(Facts::AddressOnLoopOf(&device), 0u);
    EXPECT_TRUE(Facts::SubscribedHostAddressesOf(&device).empty());

    VRXRPCHost first("127.0.0.7", "first", nullptr);
    VRXRPCHost second("127.0.0.8", "second", nullptr);
    first.setCreationSource(VRX_CREATION_APPLICATION);
    second.setCreationSource(VRX_CREATION_APPLICATION);
    device.AddSubscribedHost(&first);
    device.AddSubscribedHost(&second);
    EXPECT_EQ(Facts::SubscribedHostAddressesOf(&device),
              (std::vector<uint32_t>{inet_addr("127.0.0.7"), inet_addr("127.0.0.8")}));
    device.RemoveSubscribedHost(&first);
    device.RemoveSubscribedHost(&second);

    // A device on a loop of a played device: played here too, at its address.
    VRXDeviceNX carrier("127.0.0.5", "carrier", R58_DEVICE, 2);
    carrier.setThisDevice(true);
    VRXLoop9Bit* loop = new VRXLoop9Bit("loop_1", 1, &carrier);
    carrier.AddSubDevice(loop, 0);
    VRXDeviceNX* onLoop = new VRXDeviceNX("127.0.0.5", "on-loop", Q77_DEVICE, 2, loop);
    onLoop->setAddress(6);
    onLoop->setThisDevice(true);
    ASSERT_TRUE(loop->PlaceInSlot(onLoop, 6));
    EXPECT_TRUE(Facts::IsPlayedLocally(onLoop));
    EXPECT_EQ(Facts::AddressOnLoopOf(onLoop), 6u);
    EXPECT_EQ(Facts::KindOf(onLoop), Facts::Kind::DeviceNX);
    // Not an NX device: nothing of these.
    EXPECT_EQ(Facts::SerialNumberOf(loop), QString());
    EXPECT_FALSE(Facts::TimeoutOf(loop).has_value());
}
