// The R19 tests' fixture: a device on the fake boot loader, started.
#pragma once

#include "FakeBootLoader.h"

#include "net/UDPSocket.h"

#include <gtest/gtest.h>

#include <memory>

namespace R19Test {

// An R19 on the fake, started.
class R19Fixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        device.reset(new R19("boot", R19_DEVICE, new UDPSocket("127.0.0.1", loader.port())));
        device->SetTimeout(2000);
        ASSERT_TRUE(device->StartUp());
    }
    void TearDown() override { device.reset(); }

    FakeBootLoader loader;
    std::unique_ptr<R19> device;
};

} // namespace R19Test
