// The high-voltage controls of a page under the safety rule, driven as the
// user drives them, on a test page over a scripted board behind an R22 on
// the fake controller: with the output off a set-point edit is kept and
// sends nothing; "on" sends once, with the kept value, logged before it is
// queued and after with its result; a wheel over an unfocused field and a
// refresh send nothing; a refused command is a red line; a page command
// queued while communication is down is dropped with a line.
#include "KitTestPage.h"

#include "support/BoardDoubles.h"

#include "platform/QwwNavigationBar.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

using FrameworkTest::CountLog;
using FrameworkTest::LogLines;
using FrameworkTest::WaitForLog;
using Tracebench::HighVoltageControl;
using namespace HwLink;

namespace {

const QString kRunning = QStringLiteral("success --> transitioning to running state");

class SafetyRule : public BoardPageTest::R22BoardRig {
protected:
    void SetUp() override
    {
        R22BoardRig::SetUp();
        // An output record that changes with every read-back.
        scripted.Answer(VRXBoard::GET_OUTPUT, TestSupport::ScriptedBoard::Counting(4));
        SetScript(scripted.Script());
    }
    void TearDown() override
    {
        SetScript(nullptr);
        R22BoardRig::TearDown();
    }

    std::unique_ptr<KitTest::KitTestPage<>> StartPage()
    {
        SendStatus();
        EXPECT_TRUE(controller->StartUp());
        EXPECT_TRUE(TestSupport::WaitFor([&] { return controller->isConnected(); }));
        auto page = std::make_unique<KitTest::KitTestPage<>>(Board(2));
        page->SetTiming(&timing);
        page->resize(700, 500);
        page->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        // The Setup page in front, the window active, as the user has it.
        if (auto* bar = page->findChild<QwwNavigationBar*>()) {
            for (int index = 0; index < bar->count(); ++index) {
                if (bar->pageTitle(index) == QLatin1String("Setup"))
                    bar->setCurrentIndex(index);
            }
        }
        page->activateWindow();
        QApplication::setActiveWindow(page.get());
        QApplication::processEvents();
        EXPECT_TRUE(page->Start());
        return page;
    }

    // The bias values the board was sent, in volts.
    std::vector<uint32_t> BiasSent() const
    {
        std::vector<uint32_t> volts;
        for (const std::vector<uint8_t>& data : scripted.Payloads(VRXBoard::TRIGGER_POINTS)) {
            uint32_t v = 0;
            for (size_t i = 0; i < 4 && i < data.size(); ++i)
                v |= uint32_t(data[i]) << (8 * i);
            volts.push_back(v);
        }
        return volts;
    }

    // The user puts the value into the field and finishes the edit.
    static void Edit(QDoubleSpinBox* box, double value)
    {
        box->setFocus();
        QApplication::processEvents();
        box->selectAll();
        QTest::keyClicks(box, QString::number(value, 'f', 0));
        QTest::keyClick(box, Qt::Key_Return);
    }

    TestSupport::ScriptedBoard scripted{1, 2};
    TestSupport::FakeTiming timing;
};

} // namespace

TEST_F(SafetyRule, OffEditIsKeptOnSendsItOnceAndEveryActIsLogged)
{
    auto page = StartPage();
    ASSERT_TRUE(WaitForLog(page.get(), kRunning)) << LogLines(page.get()).join(QLatin1Char(10)).toStdString();
    const size_t before = BiasSent().size();

    // Off: the edit is kept and logged, nothing goes out.
    Edit(page->setPoint, 250);
    ASSERT_TRUE(WaitForLog(page.get(), HighVoltageControl::KeptLine(QStringLiteral("Bias"), 0, 250)));
    QTest::qWait(300);
    EXPECT_EQ(BiasSent().size(), before);
    EXPECT_TRUE(page->hv->hasKeptSetPoint());

    // A refresh of the board's state while off does not overwrite or send;
    // the read-back shows only once the board reported one.
    page->hv->ShowBoard(false, 0);
    EXPECT_EQ(page->setPoint->value(), 250.0);
    EXPECT_FALSE(page->readback->isVisible());
    page->hv->ShowReadback(0.5);
    EXPECT_TRUE(page->readback->isVisible());

    // On: one command with the kept set point, logged before and after.
    QTest::mouseClick(page->hvSwitch, Qt::LeftButton);
    ASSERT_TRUE(WaitForLog(page.get(), QStringLiteral("SetHighVoltage accepted by device.")));
    const QStringList lines = LogLines(page.get());
    const int asked = lines.indexOf(HighVoltageControl::OnLine(QStringLiteral("Bias"), 250));
    const int accepted = lines.indexOf(QStringLiteral("SetHighVoltage accepted by device."));
    ASSERT_GE(asked, 0) << lines.join('\n').toStdString();
    EXPECT_LT(asked, accepted);
    EXPECT_EQ(BiasSent().size(), before + 1);
    EXPECT_EQ(BiasSent().back(), 250u);
    EXPECT_FALSE(page->hv->hasKeptSetPoint());

    // On: a finished edit goes out once, old -> new.
    Edit(page->setPoint, 300);
    ASSERT_TRUE(WaitForLog(page.get(), QStringLiteral("SetHighVoltageSetPoint accepted by device.")));
    EXPECT_EQ(CountLog(page.get(), HighVoltageControl::ChangeLine(QStringLiteral("Bias set point"), 250, 300)), 1);
    // Leaving the field after Return is no second edit.
    page->limit->setFocus();
    QTest::qWait(300);
    EXPECT_EQ(BiasSent().size(), before + 2);
    EXPECT_EQ(BiasSent().back(), 300u);

    // A wheel over the set point while the limit has the focus.
    ASSERT_TRUE(page->limit->hasFocus());
    QWheelEvent wheel(QPointF(5, 5), page->setPoint->mapToGlobal(QPoint(5, 5)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(page->setPoint, &wheel);
    EXPECT_EQ(page->setPoint->value(), 300.0);
    page->setPoint->setFocus();
    page->limit->setFocus();
    QTest::qWait(300);
    EXPECT_EQ(BiasSent().size(), before + 2) << "neither the wheel nor a focus pass sends";

    // Off: a click, no question; logged.
    QTest::mouseClick(page->hvSwitch, Qt::LeftButton);
    ASSERT_TRUE(TestSupport::WaitFor([&] { return CountLog(page.get(), "SetHighVoltage accepted by device.") == 2; }));
    EXPECT_EQ(CountLog(page.get(), HighVoltageControl::OffLine(QStringLiteral("Bias"))), 1);
    EXPECT_EQ(BiasSent().back(), 0u);
}

TEST_F(SafetyRule, ARefusedSwitchIsARedLineAndCommandsWhileDownAreDroppedWithALine)
{
    scripted.Refuse(VRXBoard::TRIGGER_POINTS, -224, "busy");
    auto page = StartPage();
    ASSERT_TRUE(WaitForLog(page.get(), kRunning)) << LogLines(page.get()).join(QLatin1Char(10)).toStdString();
    QTest::mouseClick(page->hvSwitch, Qt::LeftButton);
    ASSERT_TRUE(WaitForLog(page.get(), QStringLiteral("SetHighVoltage error -224: busy")));
    EXPECT_EQ(CountLog(page.get(), "SetHighVoltage accepted"), 0);

    // The board drops off its loop and does not come back: the page falls
    // back to starting, and what the user asks meanwhile is dropped, not
    // sent later.
    scripted.Accept(VRXBoard::TRIGGER_POINTS);
    scripted.Refuse(VRXBoard::CONNECT, -113, "not played");
    status.Stop();
    SendStatus(1u << 5);
    for (int period = 0; period < 3 && page->commsState() == Tracebench::Running; ++period) {
        TestSupport::WaitFor([] { return false; }, 300);
        timing.Advance(2001);
        TestSupport::WaitFor([&] { return page->commsState() != Tracebench::Running; }, 1000);
    }
    ASSERT_NE(page->commsState(), Tracebench::Running);
    const size_t sent = BiasSent().size();
    QTest::mouseClick(page->hvSwitch, Qt::LeftButton);
    ASSERT_TRUE(WaitForLog(page.get(), QStringLiteral("SetHighVoltage dropped: communication is not running")));
    EXPECT_EQ(BiasSent().size(), sent);
}
