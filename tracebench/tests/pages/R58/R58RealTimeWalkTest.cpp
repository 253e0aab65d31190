// The R58's Real Time Processing page on the bundled demo: the demo's
// configuration and map go up and the views build; every tab shot; a
// refused setting lights its box; the firmware progress dialog counts
// down; the non-volatile memory read is answered by the simulated device.
#include "support/RTPPageOnTheDemo.h"

#include "pages/nx/R58/R58Manager.h"
#include "shell/Tracebench.h"

#include "files/VRXFirmwareImage.h"

#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>

#include <QProgressDialog>
#include <QSpinBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class R58RealTimeWalk : public TestSupport::DemoRTPWalk {};

QByteArray Sealed(int dataBytes)
{
    QByteArray image(32 + dataBytes, 's');
    HwLink::SealFirmwareImage(reinterpret_cast<uint8_t*>(image.data()), uint32_t(dataBytes));
    return image;
}

void WriteArchive(const QString& path, const QByteArray& fpga)
{
    QuaZip zip(path);
    ASSERT_TRUE(zip.open(QuaZip::mdCreate));
    const std::pair<const char*, QByteArray> entries[] = {
        {"zImage_flash.bin", Sealed(2048)}, {"RTP_flash.bin", Sealed(512)}, {"FPGA_flash.bin", fpga}};
    for (const auto& entry : entries) {
        QuaZipFile file(&zip);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly, QuaZipNewInfo(QLatin1String(entry.first))));
        file.write(entry.second);
        file.close();
    }
    zip.close();
}

} // namespace

TEST_F(R58RealTimeWalk, ConfigurationMapTabsHighlightAndFirmwareDialog)
{
    configuration = QStringLiteral(TB_SOURCE_DIR "/demo/rt/r58-config.xml");
    map = QStringLiteral(TB_SOURCE_DIR "/demo/rt/r58-map.csv");
    auto* page = OpenOnTheDemo<Tracebench::R58Manager>("sim-r58", false);
    ASSERT_NE(page, nullptr);
    const QStringList files = WalkRTP(page, QStringLiteral("R58"));
    EXPECT_EQ(files.size(), 5);
    EXPECT_NE(page->timesliceDatabaseModel(), nullptr);

    // The simulated R58 keeps no samples it could give.
    Click(page, "NVRReadSampleButton");
    EXPECT_TRUE(TestSupport::WaitFor([&] { return LogHas(page, QStringLiteral("ReadNVRAM Sample error")); }, 20000));

    const TestSupport::PageWalk walk(QStringLiteral("R58"));
    auto* row = page->findChild<QSpinBox*>(QStringLiteral("InitiateMapStartEdit"));
    ASSERT_NE(row, nullptr);
    page->SetRejectedWidget(row);
    emit page->SetConfigurationError();
    EXPECT_TRUE(TestSupport::WaitFor([&] { return !row->styleSheet().isEmpty(); }));
    EXPECT_FALSE(walk.Shot(page, QStringLiteral("rtp-highlighted")).isEmpty());

    emit page->FirmwareUpdateStarted(page->GetCurrentTimeMs(), 175);
    auto* dialog = page->findChild<QProgressDialog*>(QStringLiteral("FirmwareDialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(TestSupport::WaitFor([&] { return dialog->isVisible(); }));
    EXPECT_FALSE(walk.Shot(dialog, QStringLiteral("firmware-dialog")).isEmpty());
    emit page->FirmwareUpdateEnded();
    EXPECT_TRUE(TestSupport::WaitFor([&] { return !dialog->isVisible(); }));
    session.Close();
}

TEST_F(R58RealTimeWalk, AllFirmwareFromAnArchiveAndTheCloseQuestionMeanwhile)
{
    QTemporaryDir dir;
    QByteArray damaged = Sealed(256);
    damaged[100] = 'd';
    const QString corrupt = dir.filePath(QStringLiteral("corrupt.zip"));
    const QString sealed = dir.filePath(QStringLiteral("sealed.zip"));
    WriteArchive(corrupt, damaged);
    WriteArchive(sealed, Sealed(256));

    QString chosen;
    QStringList boxes;
    Tracebench::VRXDeviceNXManager::Dialogs dialogs;
    dialogs.openFile = [&](QWidget*, const QString&, const QString&, const QString&) { return chosen; };
    dialogs.ask = [](QWidget*, Tracebench::VRXDeviceNXManager::Question, const QString&, const QString&,
                     const QString&) { return true; };
    const auto previousDialogs = Tracebench::VRXDeviceNXManager::SetDialogs(dialogs);
    const auto previousBox = Tracebench::VRXHardwareManager::SetCriticalMessage(
        [&](QWidget*, const QString&, const QString& text) { boxes << text; });

    auto* page = OpenOnTheDemo<Tracebench::R58Manager>("sim-r58", false);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(TestSupport::WaitFor([&] { return page->commsState() == Tracebench::Running; }, 60000));
    // A damaged image is refused before anything is sent.
    chosen = corrupt;
    Click(page, "MasterUpdateButton");
    EXPECT_TRUE(TestSupport::WaitFor([&] { return !boxes.isEmpty(); }));
    EXPECT_TRUE(boxes.value(0).startsWith(QStringLiteral("The FPGA firmware image is damaged")));
    EXPECT_FALSE(LogHas(page, QStringLiteral("Started OS firmware upload...")));

    // A sealed archive goes up image by image; closing meanwhile asks.
    QStringList asked;
    const auto previousQuestion = Tracebench::Tracebench::SetBusyQuestion([&](QWidget*, const QString& text) {
        asked << text;
        return false;
    });
    chosen = sealed;
    Click(page, "MasterUpdateButton");
    EXPECT_TRUE(TestSupport::WaitFor([&] { return page->IsBusy(); }, 20000));
    EXPECT_FALSE(session.window()->ConfirmStopOfBusyPages());
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].contains(QStringLiteral("uploading firmware")));
    EXPECT_TRUE(TestSupport::WaitFor(
        [&] { return LogHas(page, QStringLiteral("Master firmware upload")) && !page->IsBusy(); }, 120000))
        << page->GetLogDisplay()->toPlainText().toStdString();
    EXPECT_TRUE(LogHas(page, QStringLiteral("Master firmware upload complete.")))
        << page->GetLogDisplay()->toPlainText().toStdString();
    EXPECT_TRUE(session.window()->ConfirmStopOfBusyPages());
    EXPECT_EQ(asked.size(), 1);
    const TestSupport::PageWalk walk(QStringLiteral("R58"));
    EXPECT_FALSE(walk.Shot(page, QStringLiteral("firmware-log")).isEmpty());

    Tracebench::Tracebench::SetBusyQuestion(previousQuestion);
    Tracebench::VRXHardwareManager::SetCriticalMessage(previousBox);
    Tracebench::VRXDeviceNXManager::SetDialogs(previousDialogs);
    session.Close();
}
