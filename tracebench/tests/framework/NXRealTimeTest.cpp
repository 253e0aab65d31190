// The Real Time Processing page of an NX page against a played R58 whose
// device side is scripted: a configuration upload builds the views and
// switches the scope, the database and map updates reach their models on
// the GUI thread through the flag filters, the map view switches between
// a CSV file and the device's map, refused settings light up and the
// NVRAM and register actions.
#include "NXTestPage.h"
#include "PlayedR58.h"

#include "platform/QxtLabel.h"
#include "tools/RTDatabaseModel.h"

#include "models/VRXLatestPlotDataProxyModel.h"
#include "plots/VRXScope.h"

#include <QCheckBox>
#include <QLabel>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTreeView>

#include <gtest/gtest.h>

#include <limits>

#include <arpa/inet.h>

using FrameworkTest::LogLines;
using FrameworkTest::TestNXPage;
using NXTest::FakeDeviceSide;
using Tracebench::VRXDeviceNXManager;

namespace {

// A configuration of the played R58 (its address is the loopback's).
QString Configuration(const char* ip)
{
    return QStringLiteral(
               "<system><loopcontrollers><loopcontroller type='R58' name='played' ip='%1' timeslice='1000'>"
               "<channels><channel name='setpoint' wire='analog_out_internal_2'/>"
               "<channel name='gate' wire='digital_in_internal_1'/>"
               "<channel name='counter' wire='int_in_adc'/></channels>"
               "</loopcontroller></loopcontrollers>"
               "<map><channel name='m_out' type='analog' default='setpoint'/><channel name='m_gate' type='digital'/></map>"
               "<timeslicedatabase updateRate='10'><channel name='setpoint'/><channel name='counter'/></timeslicedatabase>"
               "<database><channel name='counter'/><channel name='gate'/></database></system>")
        .arg(QLatin1String(ip));
}

class NXRealTime : public FrameworkTest::PlayedR58 {
protected:
    const char* serial() const override { return "0000005875"; }
    void SetUp() override
    {
        PlayedR58::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        page = std::make_unique<TestNXPage>(nx, true);
        QWidget* p = page.get();
        using FrameworkTest::Child;
        form.reset(new Form{Child<QxtLabel>(p, "XMLFileLabel"), Child<QxtLabel>(p, "MapFileLabel"),
                            Child<QTreeView>(p, "RTConfigurationView"), Child<QTreeView>(p, "RowDatabaseView"),
                            Child<QTableView>(p, "MapView"), Child<QCheckBox>(p, "PlotDBCBox"),
                            Child<QCheckBox>(p, "RTIdlePlotCBox"), Child<QCheckBox>(p, "CheckIPAddressCBox")});
        ASSERT_NE(page->rtpForm(), nullptr);
        ASSERT_NE(form->MapView, nullptr);
        ASSERT_NE(form->CheckIPAddressCBox, nullptr);
        // Nothing queued yet.
        page->setCommsState(Tracebench::Stopped);
        page->ProcessMessageQueue();
        FakeDeviceSide::Reset();
    }
    void TearDown() override
    {
        page.reset();
        PlayedR58::TearDown();
    }
    QString WriteFile(const char* name, const QString& text)
    {
        const QString path = dir.filePath(QLatin1String(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
        return path;
    }
    // A configuration sent as the user would, then run by the worker.
    bool Upload(const QString& path, bool checkIP)
    {
        page->SendXMLConfiguration(path, checkIP);
        page->setCommsState(Tracebench::Running);
        page->ProcessMessageQueue();
        return TestSupport::WaitFor([&] {
            QCoreApplication::processEvents();
            return page->rowDatabaseModel() != nullptr || !LogLines(page.get()).filter("ConfigureXML").isEmpty() ||
                   !LogLines(page.get()).filter("Error parsing").isEmpty();
        });
    }
    bool ConfigureCalled() const
    {
        for (const NXTest::Call& call : FakeDeviceSide::Calls())
            if (call.operation == "ConfigureXML")
                return true;
        return false;
    }

    QTemporaryDir dir;
    std::unique_ptr<TestNXPage> page;
    // The form's widgets the tests use, by their object names.
    struct Form {
        QxtLabel* XMLFileLabel;
        QxtLabel* MapFileLabel;
        QTreeView* RTConfigurationView;
        QTreeView* RowDatabaseView;
        QTableView* MapView;
        QCheckBox* PlotDBCBox;
        QCheckBox* RTIdlePlotCBox;
        QCheckBox* CheckIPAddressCBox;
    };
    std::unique_ptr<Form> form;
};

} // namespace

TEST_F(NXRealTime, AConfigurationUploadBuildsTheViewsAndPlotsTheTimesliceDatabase)
{
    QStandardItemModel own(3, 3);
    page->SetScopeModel(&own);
    ASSERT_TRUE(Upload(WriteFile("rt.xml", Configuration("127.0.0.1")), true));
    QCoreApplication::processEvents();
    EXPECT_TRUE(ConfigureCalled());
    ASSERT_NE(page->timesliceDatabaseModel(), nullptr);
    ASSERT_NE(page->mapModel(), nullptr);
    EXPECT_EQ(form->XMLFileLabel->text(), dir.filePath("rt.xml"));
    EXPECT_NE(form->RTConfigurationView->model(), nullptr);
    EXPECT_EQ(form->RowDatabaseView->model(), page->rowDatabaseModel());
    EXPECT_TRUE(form->PlotDBCBox->isChecked());
    EXPECT_EQ(page->scope()->baseModel(), page->timesliceDatabaseModel());
    EXPECT_EQ(page->LatestValuesModel()->sourceModel(), page->timesliceDatabaseModel());

    // A model page's own model waits while the database is plotted.
    QStandardItemModel later(2, 2);
    page->SetScopeModel(&later);
    EXPECT_EQ(page->scope()->baseModel(), page->timesliceDatabaseModel());
    form->PlotDBCBox->setChecked(false);
    EXPECT_EQ(page->scope()->baseModel(), &later);
    form->PlotDBCBox->setChecked(true);
    EXPECT_EQ(page->scope()->baseModel(), page->timesliceDatabaseModel());

    // A new upload drops every view first; the scope lets go before the
    // models go.
    page->SendXMLConfiguration(dir.filePath("missing.xml"), true);
    EXPECT_EQ(page->timesliceDatabaseModel(), nullptr);
    EXPECT_EQ(page->scope()->baseModel(), &later);
    EXPECT_EQ(form->RTConfigurationView->model(), nullptr);
    page->setCommsState(Tracebench::Running);
    page->ProcessMessageQueue();
    QCoreApplication::processEvents();
    EXPECT_TRUE(LogLines(page.get()).contains("Error parsing XML configuration: Unable to open XML file."));
    EXPECT_EQ(page->rtConfiguration(), nullptr);
    EXPECT_FALSE(form->PlotDBCBox->isChecked());
    EXPECT_EQ(page->TimesliceDatabaseValue("setpoint"), QVariant());
}

TEST_F(NXRealTime, WithoutTheAddressCheckTheDevicesOwnAddressIsSent)
{
    const QString path = WriteFile("other.xml", Configuration("10.20.30.40"));
    ASSERT_TRUE(Upload(path, false));
    EXPECT_TRUE(ConfigureCalled());
    EXPECT_TRUE(LogLines(page.get()).contains("ConfigureXML accepted by device."));
    // The file on disk keeps its address.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("10.20.30.40"));

    // Asked first when the box is clear and the file names another address.
    form->CheckIPAddressCBox->setChecked(false);
    QStringList asked;
    VRXDeviceNXManager::Dialogs dialogs;
    dialogs.openFile = [&](QWidget*, const QString&, const QString&, const QString&) { return path; };
    dialogs.ask = [&](QWidget*, VRXDeviceNXManager::Question, const QString& text, const QString& more,
                      const QString&) {
        asked << text + more;
        return false;
    };
    const auto previous = VRXDeviceNXManager::SetDialogs(dialogs);
    page->UploadXMLConfigurationFile();
    VRXDeviceNXManager::SetDialogs(previous);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].contains("10.20.30.40"));
    EXPECT_TRUE(asked[0].contains(page->DeviceIPAddress().toString()));
    EXPECT_TRUE(page->QueueEmpty());
}

TEST_F(NXRealTime, DatabaseRecordsPassTheirFlagFilters)
{
    ASSERT_TRUE(Upload(WriteFile("rt.xml", Configuration("127.0.0.1")), true));
    QCoreApplication::processEvents();
    ASSERT_NE(page->rowDatabaseModel(), nullptr);
    // A map executes: the refresh lets time-slice samples through.
    HwLink::DeviceStatus executing{};
    executing.state = 8;
    page->ProcessStatus(executing);
    page->ProcessGUIUpdates();
    uint32_t values[2] = {7, 9};
    const struct {
        const char* name;
        bool timeslice;  // through ProcessTimesliceDatabase, else ProcessDatabase
        uint32_t flags;
        bool idleBox;
        bool taken;
    } cases[] = {
        {"time slice", true, 0x01, true, true},
        {"time slice without its bit", true, 0x02, true, false},
        {"idle time slice, idle collected", true, 0x11, true, true},
        {"idle time slice, idle not collected", true, 0x11, false, false},
        {"row", false, 0x02, true, true},
        {"idle row, idle not collected", false, 0x12, false, true},
        {"row without its bit", false, 0x01, true, false},
    };
    int32_t slice = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        form->RTIdlePlotCBox->setChecked(c.idleBox);
        ++slice;
        HwLink::RTDatabase record{slice, 2, slice, c.flags, sizeof values, reinterpret_cast<char*>(values)};
        Tracebench::RTDatabaseModel* model = c.timeslice ? page->timesliceDatabaseModel() : page->rowDatabaseModel();
        const int before = model->SampleCount();
        const bool taken = c.timeslice ? page->ProcessTimesliceDatabase(&record) : page->ProcessDatabase(&record);
        QCoreApplication::processEvents();
        EXPECT_EQ(taken, c.taken);
        EXPECT_EQ(model->SampleCount(), before + (c.taken ? 1 : 0));
    }
    // Initiating a map empties both databases.
    emit page->MapInitiated();
    QCoreApplication::processEvents();
    EXPECT_EQ(page->rowDatabaseModel()->SampleCount(), 0);
    EXPECT_EQ(page->timesliceDatabaseModel()->SampleCount(), 0);
}

TEST_F(NXRealTime, TheMapViewShowsTheFileUntilTheDevicesMapArrives)
{
    const QString csv = WriteFile("map.csv", "m_out,m_gate\n1.5,0\n2.5,1\n");
    page->DisplayMap(csv);
    ASSERT_NE(form->MapView->model(), nullptr);
    EXPECT_EQ(form->MapView->model()->rowCount(), 2);
    EXPECT_EQ(form->MapView->model()->headerData(1, Qt::Horizontal).toString(), "m_gate");
    EXPECT_FALSE(form->MapView->isRowHidden(0));

    // Without a map model a device map is dropped.
    uint32_t values[4] = {1, 2, 3, 4};
    HwLink::RTMap map{4, values};
    EXPECT_TRUE(page->ProcessMap(&map));
    QCoreApplication::processEvents();
    EXPECT_EQ(form->MapFileLabel->text(), csv);

    ASSERT_TRUE(Upload(WriteFile("rt.xml", Configuration("127.0.0.1")), true));
    QCoreApplication::processEvents();
    EXPECT_TRUE(page->ProcessMap(&map));
    QCoreApplication::processEvents();
    EXPECT_EQ(form->MapView->model(), page->mapModel());
    EXPECT_TRUE(form->MapView->isRowHidden(0));
    EXPECT_TRUE(form->MapView->isColumnHidden(0));
    // A later file only changes the label.
    const QString second = WriteFile("second.csv", "m_out,m_gate\n0,0\n");
    page->DisplayMap(second);
    EXPECT_EQ(form->MapView->model(), page->mapModel());
    EXPECT_EQ(form->MapFileLabel->text(), second);
}

TEST_F(NXRealTime, RefusedSpinBoxesStayLightRedFiveSecondsAfterEachRefusal)
{
    QSpinBox first(page.get());
    QSpinBox second(page.get());
    QCheckBox other(page.get());
    page->SetRejectedWidget(&first);
    page->ShowConfigurationError();
    page->SetRejectedWidget(&second);
    page->ShowConfigurationError();
    page->ShowConfigurationError();
    EXPECT_EQ(first.styleSheet(), "background-color: rgb(255,192,192);");
    EXPECT_EQ(page->highlightedWidgets().size(), 3);
    page->HideConfigurationError();
    EXPECT_EQ(first.styleSheet(), "");
    page->HideConfigurationError();
    // Refused twice: light red until its second highlight ends.
    EXPECT_EQ(second.styleSheet(), "background-color: rgb(255,192,192);");
    page->HideConfigurationError();
    EXPECT_EQ(second.styleSheet(), "");
    page->SetRejectedWidget(nullptr);
    page->ShowConfigurationError();
    EXPECT_TRUE(page->highlightedWidgets().isEmpty());
}

TEST_F(NXRealTime, RegisterAddressesWrapAndWritesAreConfirmed)
{
    const struct {
        const char* base;
        const char* offset;
        uint32_t address;
    } cases[] = {
        {"08810000", "00", 0x08810000u},
        {"08810000", "1C", 0x0881001Cu},
        {"FFFFFFF0", "20", 0x00000010u},
        {"zz", "04", 0x4u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VRXDeviceNXManager::RegisterAddress(c.base, c.offset), c.address) << c.base << "+" << c.offset;

    QStringList asked;
    bool answer = false;
    VRXDeviceNXManager::Dialogs dialogs;
    dialogs.ask = [&](QWidget*, VRXDeviceNXManager::Question, const QString& text, const QString&, const QString&) {
        asked << text;
        return answer;
    };
    const auto previous = VRXDeviceNXManager::SetDialogs(dialogs);
    page->WriteRegister();
    EXPECT_TRUE(page->QueueEmpty());
    answer = true;
    page->WriteRegister();
    EXPECT_FALSE(page->QueueEmpty());
    VRXDeviceNXManager::SetDialogs(previous);
    ASSERT_EQ(asked.size(), 2);
    EXPECT_TRUE(asked[0].contains("08810000"));
    page->setCommsState(Tracebench::Running);
    page->ProcessMessageQueue();
    QCoreApplication::processEvents();
    EXPECT_TRUE(LogLines(page.get()).contains("SetRegisterContents accepted by device."));

    // A memory channel takes finite numbers only, on channels from 1.
    page->GetLogDisplay()->clear();
    page->SetMemoryChannelValue(0, 1.0);
    page->SetMemoryChannelValue(2, QStringLiteral("abc"));
    EXPECT_TRUE(page->QueueEmpty());
    page->SetMemoryChannelValue(2, std::numeric_limits<double>::infinity());
    EXPECT_TRUE(page->QueueEmpty());
    page->SetMemoryChannelValue(2, 1.25);
    EXPECT_FALSE(page->QueueEmpty());
    page->ProcessMessageQueue();
    QCoreApplication::processEvents();
    EXPECT_TRUE(LogLines(page.get()).contains("SetMemoryChannelValue accepted by device."));
}

TEST_F(NXRealTime, ARefusedNVRAMReadLeavesTheOldFileWhole)
{
    const QString path = WriteFile("nvr.bin", "old contents");
    page->setCommsState(Tracebench::Running);
    EXPECT_FALSE(page->ReadNVRAMAll(QFile::encodeName(path).constData()));
    QCoreApplication::processEvents();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("old contents"));
    EXPECT_FALSE(LogLines(page.get()).filter("ReadNVRAM All error").isEmpty());
}

TEST_F(NXRealTime, ALastSampleIsShownAndSavedWhenItFitsTheConfiguration)
{
    ASSERT_TRUE(Upload(WriteFile("rt.xml", Configuration("127.0.0.1")), true));
    QCoreApplication::processEvents();
    ASSERT_NE(page->rowDatabaseModel(), nullptr);
    // seconds, nanoseconds, time slice, flags, then one word per row
    // database channel (two).
    int slice = 0;
    const auto Sample = [&slice](int values) {
        QByteArray bytes;
        ++slice;
        for (int32_t word : {1700000000 + slice, 500, slice, 0})
            bytes.append(reinterpret_cast<const char*>(&word), 4);
        for (int i = 0; i < values; ++i) {
            const uint32_t value = uint32_t(7 + i);
            bytes.append(reinterpret_cast<const char*>(&value), 4);
        }
        return bytes;
    };
    const struct {
        const char* name;
        QByteArray sample;
        const char* file;   // empty: only shown
        bool raw, shown;
    } cases[] = {
        {"fits", Sample(2), "", true, true},
        {"one value short", Sample(1), "", true, false},
        {"saved raw", Sample(1), "sample.bin", true, false},
        {"saved as CSV in capitals", Sample(2), "SAMPLE.CSV", true, true},
        {"shorter than its header", Sample(0).left(8), "", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        page->GetLogDisplay()->clear();
        const int before = page->rowDatabaseModel()->SampleCount();
        QSignalSpy raw(page.get(), &VRXDeviceNXManager::NVRSampleRead1);
        QSignalSpy shown(page.get(), &VRXDeviceNXManager::NVRSampleRead2);
        const QString path = *c.file ? dir.filePath(QLatin1String(c.file)) : QString();
        page->TakeNVRAMSample(path, c.sample.constData(), c.sample.size(), true);
        QCoreApplication::processEvents();
        ASSERT_EQ(raw.count(), 1);
        EXPECT_EQ(raw.at(0).at(0).toBool(), c.raw);
        EXPECT_EQ(shown.count(), c.raw ? 1 : 0);
        if (c.raw)
            EXPECT_EQ(shown.at(0).at(0).toBool(), c.shown);
        EXPECT_EQ(page->rowDatabaseModel()->SampleCount(), before + (c.shown ? 1 : 0));
        EXPECT_EQ(LogLines(page.get()).contains("NVR data does not match current configuration."), c.raw && !c.shown);
        if (QByteArray(c.file).endsWith(".bin")) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), c.sample);
        } else if (*c.file) {
            // Written by the model once the sample is in it: its rows, the
            // newest being this sample.
            EXPECT_TRUE(LogLines(page.get()).contains("Saved file: " + path));
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
            EXPECT_GE(lines.size(), page->rowDatabaseModel()->SampleCount());
        }
    }
}

TEST_F(NXRealTime, TheIPDialogStartsFromTheShownAddressAndCancelSendsNothing)
{
    auto* shown = FrameworkTest::Child<QLabel>(page.get(), "IPAddressLabel");
    ASSERT_NE(shown, nullptr);
    const HwLink::IPConfiguration stored = nx->getIPConfiguration();
    const struct {
        const char* name;
        const char* label;
        bool accept;
        uint32_t offered;  // the address the dialog is given, network order
    } cases[] = {
        {"cancelled", "10.1.2.3", false, htonl(0x0A010203u)},
        {"an address that does not parse keeps the stored one", "no address", false, stored.ip},
        {"accepted", "10.1.2.4", true, htonl(0x0A010204u)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shown->setText(QLatin1String(c.label));
        uint32_t offered = 0;
        VRXDeviceNXManager::Dialogs dialogs;
        dialogs.ipConfiguration = [&](QWidget*, HwLink::IPConfiguration* configuration) {
            offered = configuration->ip;
            return c.accept;
        };
        const auto previous = VRXDeviceNXManager::SetDialogs(dialogs);
        page->ConfigureIP();
        VRXDeviceNXManager::SetDialogs(previous);
        EXPECT_EQ(offered, c.offered);
        EXPECT_EQ(page->QueueEmpty(), !c.accept);
    }
    // What was queued goes, unsent.
    page->setCommsState(Tracebench::Stopped);
    page->ProcessMessageQueue();
}
