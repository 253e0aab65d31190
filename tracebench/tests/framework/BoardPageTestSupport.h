// What the board page tests share: a board page of the tests' own on the
// board page base, a board whose single sample request goes out as SENDIO,
// a rig of an R22 on the loop tests' fake controller with such boards and a
// source of the controller's status datagrams, and renders under
// build/screenshots/framework/.
#pragma once

#include "FrameworkTestSupport.h"

#include "support/ScratchHome.h"

#include "tests/r22/R22TestSupport.h"
#include "tests/support/FirmwareFiles.h"
#include "tools/ToolsTestSupport.h"

#include "framework/VRXBoardManager.h"

#include "boards/VRXBoardUpload.h"
#include "core/VRXApplication.h"
#include "system/VRXSystem.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QStringList>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <thread>
#include <mutex>
#include <vector>

namespace BoardPageTest {

using namespace HwLink;

// The page a board model would have: it counts every status, forwards
// status and events to the base, refreshes through UpdateGUI and keeps the
// numbers of its own commands.
class TestBoardPage : public Tracebench::VRXBoardManager, public VRXApplication {
public:
    explicit TestBoardPage(VRXHardware* board, const QString& title = QStringLiteral("Test Board"))
        : VRXBoardManager(board, title)
    {
        auto* data = AddPage(1, QStringLiteral("Data"));
        data->setObjectName(QStringLiteral("DataPage"));
    }
    ~TestBoardPage() override { StopPage(); }

    bool ProcessStatus(DeviceStatus status) override
    {
        updateProcessed();
        return VRXBoardManager::ProcessStatus(status);
    }
    bool ProcessDeviceEvent(DeviceEvent* event) override { return VRXBoardManager::ProcessDeviceEvent(event); }
    void ProcessGUIUpdates() override { UpdateGUI(); }
    bool ProcessDeviceSpecificMessage(VRXQueueMessage* message) override
    {
        const uint32_t command = message->GetCommand();
        delete message;
        if (ownHook)
            ownHook(command);
        return true;
    }
    void AddSubscriptions() override
    {
        ++subscriptionCalls;
        if (subscribe)
            subscribe();
    }
    void ClearData() override { ++cleared; }

    using VRXBoardManager::UploadCompleted;

    std::function<void()> subscribe;
    std::atomic<int> subscriptionCalls{0};
    std::atomic<int> cleared{0};
    // Runs each of the page's own commands on the worker.
    std::function<void(uint32_t)> ownHook;
};

// Holds a fake's answer (on its thread) until the flag clears, at most the
// bound.
inline void HoldWhile(const std::atomic<bool>& flag, std::chrono::milliseconds bound = std::chrono::seconds(20))
{
    const auto end = std::chrono::steady_clock::now() + bound;
    while (flag.load() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// A test board whose one-sample request is the SENDIO command.
class SampledBoard : public BoardTest::TestBoard {
public:
    using TestBoard::TestBoard;
    ~SampledBoard() override { Shutdown(); }
    VRXLoopOutMessage* GetDeviceIOMessage(VRXMessagePriority priority) override
    {
        static const uint8_t payload[2] = {0, 0};
        return GetLoopOutMessage(this, address(), SEND_IO, "SENDIO", payload, sizeof payload,
                                 VRX_GENERIC_BOARD_MESSAGE, priority);
    }
};

// Commands of the controller's boards the rig answers with records of the
// test board's sizes.
inline LoopsTest::Reply BoardAnswer(LoopsTest::FakeLoopController& fake, const LoopsTest::Frame& frame)
{
    LoopsTest::Reply reply = fake.Answer(frame);
    if (frame.loop == 0)
        return reply;
    switch (frame.command) {
    case VRXBoard::GET_CONFIGURATION_SYSTEM: {
        reply.data.assign(sizeof(VRXBoard::VRX_BoardSystemConfiguration), 0);
        const char serial[] = "0012345678";
        std::copy(serial, serial + 10, reply.data.begin());
        break;
    }
    case VRXBoard::GET_CALIBRATION:
        reply.data.assign(8, 1);
        break;
    case VRXBoard::GET_OUTPUT:
        reply.data.assign(4, 2);
        break;
    case VRXBoard::SEND_IO:
        reply.data.assign(4, 3);
        break;
    default:
        break;
    }
    return reply;
}

// An R22 named "r22" on the fake controller, in a system of its own, with
// loop 1 holding sampled boards "b1_2" and "b1_5"; nothing started. The
// status source sends the controller's status datagrams with the boards'
// connected bits.
class R22BoardRig : public ::testing::Test {
protected:
    void SetUp() override
    {
        VRXBoardUpload::SetResetWait(10);
        VRXBoardUpload::SetEraseWait(10);
        controller = new R22Test::ProbeR22("r22", R22_LOOP_CONTROLLER,
                                           new UDPSocket("127.0.0.1", fake.port()));
        controller->SetTimeout(1000);
        controller->SetLockPort(lockFake.port());
        controller->SetAsynchronousUpdateRate(20);
        auto* loop = new VRXLoop9Bit("loop_1", 1, controller);
        ASSERT_TRUE(controller->PlaceInSlot(loop, 0));
        for (uint8_t address : {2, 5}) {
            auto* board = new SampledBoard("b", X84_BOARD, address, loop);
            board->setDeviceName(("b1_" + std::to_string(address)).c_str());
            ASSERT_TRUE(loop->PlaceInSlot(board, address));
        }
        controller->setVRXSystem(&system);
        system.AddLoop(controller);
        fake.SetHandler([this](const LoopsTest::Frame& frame) { return Handle(frame); });
    }
    void TearDown() override
    {
        status.Stop();
        controller->Shutdown();
        VRXBoardUpload::SetResetWait(500);
        VRXBoardUpload::SetEraseWait(100);
    }

    SampledBoard* Board(uint8_t address) { return static_cast<SampledBoard*>(controller->GetBoard(1, address)); }

    // Status datagrams every 20 ms, with the connected bits of these boards
    // and of the controller. The controller sends its queued commands only
    // while they come.
    void SendStatus(uint16_t connectedMask = (1u << 2) | (1u << 5), bool controllerConnected = true)
    {
        HwLink::R22* target = controller;
        status.Start([target] { return target->GetAsynchronousPort(); }, std::chrono::milliseconds(20),
                     [connectedMask, controllerConnected] {
                         return R22Test::Datagram(
                             1, R22Test::StatusBlock(5, controllerConnected).Masks(0, 0, connectedMask, 0, 0).bytes);
                     });
    }

    // The frames of one command for a board, or for the controller (address
    // 0 of loop 0).
    std::vector<LoopsTest::Frame> FramesOf(uint8_t command, uint8_t loop = 1)
    {
        std::vector<LoopsTest::Frame> frames;
        for (const LoopsTest::Frame& frame : fake.Received()) {
            if (frame.command == command && frame.loop == loop)
                frames.push_back(frame);
        }
        return frames;
    }

    // How the fake answers: a script for single commands, else the boards'
    // records.
    LoopsTest::Reply Handle(const LoopsTest::Frame& frame)
    {
        std::function<bool(const LoopsTest::Frame&, LoopsTest::Reply*)> current;
        {
            std::lock_guard<std::mutex> hold(scriptLock);
            current = script;
        }
        LoopsTest::Reply reply;
        if (current && current(frame, &reply))
            return reply;
        return BoardAnswer(fake, frame);
    }
    void SetScript(std::function<bool(const LoopsTest::Frame&, LoopsTest::Reply*)> s)
    {
        std::lock_guard<std::mutex> hold(scriptLock);
        script = std::move(s);
    }

    TestSupport::ScratchHome home;
    LoopsTest::FakeLoopController fake;
    LoopsTest::FakeLoopController lockFake;
    R22Test::DatagramSource status;
    std::mutex scriptLock;
    std::function<bool(const LoopsTest::Frame&, LoopsTest::Reply*)> script;
    // Frees the controller with its loop and boards.
    VRXSystem system;
    R22Test::ProbeR22* controller = nullptr;
};

// A firmware file of the board's type that the upload chain takes.
inline std::string ApplicationFile(VRXDeviceTypes type)
{
    return FirmwareTest::Header(type, "3.4") + FirmwareTest::Blocks(3, 0x1000, 64) + FirmwareTest::End();
}

// A label of a page's forms by its object name, and its text.
inline QLabel* Label(QWidget* page, const char* name)
{
    auto* label = page->findChild<QLabel*>(QLatin1String(name));
    EXPECT_NE(label, nullptr) << name;
    return label;
}

inline QString LabelText(QWidget* page, const char* name)
{
    QLabel* label = Label(page, name);
    return label ? label->text() : QString();
}

// The log lines of a start-up that succeeds, with the grandparent's line.
inline QStringList StartUpLines(const char* grandparent)
{
    return {"Trying to start up VRXBoard comms...",
            grandparent,
            "Connect accepted by device.",
            "GetConfigurationSystem accepted by device.",
            "GetConfiguration accepted by device.",
            "GetValue accepted by device.",
            "GetOutput accepted by device.",
            "SetPassword accepted by device.",
            "SetTimeout accepted by device.",
            "success --> transitioning to running state"};
}

// Saves a render of the widget as build/screenshots/framework/<name>.png.
inline void SaveRender(QWidget* widget, const char* name)
{
    const QString dir = QStringLiteral(TB_BINARY_DIR "/screenshots/framework");
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString file = dir + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png");
    QFile::remove(file);
    const QImage image = widget->grab().toImage();
    ASSERT_FALSE(image.isNull()) << name;
    EXPECT_TRUE(image.save(file, "PNG")) << file.toStdString();
}

} // namespace BoardPageTest
