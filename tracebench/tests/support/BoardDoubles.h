// The boards a board page's tests drive it against, in one place:
// - BoardPageTest::R22BoardRig: an R22 on the loop tests' fake controller
//   with two sampled boards on loop 1, status datagrams on demand, and a
//   frame script (framework/BoardPageTestSupport.h);
// - TestSupport::ScriptedBoard: that script for one board: records that
//   change with every read, refusals with a code (-224 busy, -113 not
//   played), the frames it was sent (support/ScriptedBoard.h); for the
//   success paths the demo's board simulators cannot show, since they
//   answer model commands with -113 and fixed records;
// - TestSupport::SimulatedR58Loop: the bundled demo's installation loaded
//   and started in a system of the test's own, its boards on the simulated
//   R58's two loops (below);
// - the demo in a main window, for the walks (support/DemoPageWalk.h).
#pragma once

#include "framework/BoardPageTestSupport.h"
#include "support/EventLoopAndFiles.h"
#include "support/ScratchHome.h"
#include "support/ScriptedBoard.h"

#include "tests/support/LoopbackTestSupport.h"

#include "nx/VRXDeviceNX.h"
#include "system/VRXSystem.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace TestSupport {

class SimulatedR58Loop : public ::testing::Test {
protected:
    // The bundled demo's installation, with this computer's host as the
    // program's main window makes it.
    static QByteArray DemoSystem()
    {
        QByteArray text = ReadFile(QStringLiteral(TB_SOURCE_DIR "/demo/simulated-system.xml"));
        const int at = text.indexOf("<system>");
        if (at >= 0)
            text.insert(at + 8, "<hosts><host ip='127.0.0.1' name='pc' localhost='true'/></hosts>");
        return text;
    }

    void SetUp() override
    {
        if (!LoopbackTest::PortmapperAvailable()) {
            if (qEnvironmentVariableIsSet("TRACEBENCH_PORTMAPPER"))
                FAIL() << "the test run has a port mapper, but none answers on 127.0.0.1";
            GTEST_SKIP() << "the simulated R58 registers with the port mapper: none answers on 127.0.0.1";
        }
        const QString path = dir.filePath("simulated-system.xml");
        ASSERT_TRUE(WriteFile(path, DemoSystem()));
        ASSERT_TRUE(system.LoadSystem(QFile::encodeName(path).constData())) << system.lastLoadError();
        r58 = dynamic_cast<HwLink::VRXDeviceNX*>(system.GetHardware("sim-r58"));
        ASSERT_NE(r58, nullptr);
        ASSERT_TRUE(system.StartSystem());
    }
    void TearDown() override
    {
        system.StopSystem();
        HwLink::VRXSystem::SetRPCHost(nullptr);
    }

    ScratchHome home;
    QTemporaryDir dir;
    HwLink::VRXSystem system;
    HwLink::VRXDeviceNX* r58 = nullptr;
};

} // namespace TestSupport
