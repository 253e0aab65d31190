// A played R58 whose generic device side is scripted, both sides in this
// process: the fixture of the NX page base's tests against a device. Each
// test file names its own serial number, so that its devices never meet
// another file's.
#pragma once

#include "NXTestSupport.h"

#include "support/ScratchHome.h"

#include "nx/VRXDeviceNX.h"

#include <gtest/gtest.h>

#include <string>

namespace FrameworkTest {

class PlayedR58 : public NXTest::PlayedModel {
protected:
    VRXDeviceTypes modelType() const override { return R58_DEVICE; }
    void SetUp() override
    {
        PlayedModel::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        nx = dynamic_cast<HwLink::VRXDeviceNX*>(realDevice);
        played = dynamic_cast<HwLink::VRXDeviceNX*>(playedDevice);
        ASSERT_NE(nx, nullptr);
        ASSERT_NE(played, nullptr);
    }

    // The device information the scripted side answers an announce with:
    // the page's own element, with the attributes given.
    std::string Information(const std::string& attributes = "") const
    {
        return "<system><loopcontrollers><loopcontroller type='R58' name='played' ip='127.0.0.1' sn='" +
               std::string(serial()) + "'" + (attributes.empty() ? "" : " " + attributes) +
               "/></loopcontrollers></system>";
    }

    TestSupport::ScratchHome home;
    HwLink::VRXDeviceNX* nx = nullptr;
    HwLink::VRXDeviceNX* played = nullptr;
};

} // namespace FrameworkTest
