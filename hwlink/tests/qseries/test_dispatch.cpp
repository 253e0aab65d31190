// The subscriber interfaces of the QZ5, Q91, Q12, Q45 and Q46: which handler each
// update type reaches on the host-update path (only with the record's size)
// and on the completion path (whenever the result carries no error), and a
// board's own completions and posts arriving at its subscriber.
#include "tests/qseries/QSeriesTest.h"

#include "boards/Q12/Q12Application.h"
#include "boards/Q45/Q45Application.h"
#include "boards/Q46/Q46Application.h"
#include "boards/Q91/Q91Application.h"
#include "boards/QZ5/QZ5Application.h"

#include <string>

using namespace QSeriesTest;

namespace {

// The handler calls a recorder saw: name and record pointer.
struct Calls {
    // Entries stay in call order. The pointer is kept as an identity to compare and is never read
    // through, so one untyped list serves the record types of all five boards.
    std::vector<std::pair<std::string, const void*>> list;
    bool Note(const char* name, const void* record)
    {
        list.emplace_back(name, record);
        return true;
    }
};

// The handler's name is turned into text, so the names in the route tables must match the method
// names letter for letter. The override keyword makes the build fail if a handler's signature
// changes, where a silent new overload would leave the list empty. The expansion relies on a
// member called calls.
#define NOTE(Handler, Record) \
    bool Handler(Record* record) override { return calls.Note(#Handler, record); }

struct QZ5Recorder : QZ5Application {
    Calls calls;
    NOTE(ProcessData, QZ5::VRX_DataQZ5)
    NOTE(ProcessConfiguration, QZ5::VRX_ConfigurationQZ5)
    NOTE(ProcessCalibration, QZ5::VRX_CalibrationQZ5)
    NOTE(ProcessBoardValue, QZ5::VRX_ValueQZ5)
    NOTE(ProcessBoardOutput, QZ5::VRX_OutputQZ5)
    NOTE(ProcessExternalBias, QZ5::ExternalBiasQZ5)
    NOTE(ProcessDeviceEvent, DeviceEvent)
};
struct Q91Recorder : Q91Application {
    Calls calls;
    NOTE(ProcessData, Q91::VRX_DataQ91)
    NOTE(ProcessConfiguration, Q91::VRX_ConfigurationQ91)
    NOTE(ProcessCalibration, Q91::VRX_CalibrationQ91)
    NOTE(ProcessBoardValue, Q91::VRX_ValueQ91)
    NOTE(ProcessBoardOutput, Q91::VRX_OutputQ91)
    NOTE(ProcessExternalBias, Q91::VRX_ExternalBiasQ91)
    NOTE(ProcessDeviceEvent, DeviceEvent)
};
struct Q12Recorder : Q12Application {
    Calls calls;
    NOTE(ProcessData, Q12::VRX_DataQ12)
    NOTE(ProcessConfiguration, Q12::VRX_ConfigurationQ12)
    NOTE(ProcessCalibration, Q12::VRX_CalibrationQ12)
    NOTE(ProcessBoardValue, Q12::VRX_ValueQ12)
    NOTE(ProcessBoardOutput, Q12::VRX_OutputQ12)
    NOTE(ProcessExternalBias, Q12::VRX_ExternalBiasQ12)
    NOTE(ProcessDeviceEvent, DeviceEvent)
};
// Temperature, pressure and signal bias have handlers of their own here, which the other four
// recorders lack.
struct Q45Recorder : Q45Application {
    Calls calls;
    NOTE(ProcessData, Q45::VRX_DataQ45)
    NOTE(ProcessConfiguration, Q45::VRX_ConfigurationQ45)
    NOTE(ProcessCalibration, Q45::VRX_CalibrationQ45)
    NOTE(ProcessBoardValue, Q45::VRX_ValueQ45)
    NOTE(ProcessBoardOutput, Q45::VRX_OutputQ45)
    NOTE(ProcessBoardTemperature, Q45::VRX_TemperatureQ45)
    NOTE(ProcessBoardPressure, Q45::VRX_PressureQ45)
    NOTE(ProcessExternalBias, Q45::VRX_ExternalBiasQ45)
    NOTE(ProcessSignalBias, Q45::VRX_SignalBiasQ45)
    NOTE(ProcessDeviceEvent, DeviceEvent)
};
// There is no external bias handler to override for this board, so its route table has five rows.
struct Q46Recorder : Q46Application {
    Calls calls;
    NOTE(ProcessData, Q46::VRX_DataQ46)
    NOTE(ProcessConfiguration, Q46::VRX_ConfigurationQ46)
    NOTE(ProcessCalibration, Q46::VRX_CalibrationQ46)
    NOTE(ProcessBoardValue, Q46::VRX_ValueQ46)
    NOTE(ProcessBoardOutput, Q46::VRX_OutputQ46)
    NOTE(ProcessDeviceEvent, DeviceEvent)
};
#undef NOTE

// One row of a board's table: the update type as a plain number, the exact record length the
// host-update path accepts, and the handler expected to run.
struct Route {
    int type;
    uint32_t size;
    const char* handler;
};

// Each route on both paths, then a foreign type, the event type and an error.
template <class Recorder>
void ExpectRoutes(const std::vector<Route>& routes)
{
    // One buffer stands in for every record. Its 300 bytes exceed the longest length claimed
    // below, 156 + 1, and its address is what the handlers must receive.
    uint8_t record[300] = {};
    for (const Route& r : routes) {
        SCOPED_TRACE(r.handler);
        const VRX_DataTypes type = VRX_DataTypes(r.type);
        // Exact length, one byte short, one byte long: a 22-byte record is offered as 22, 21 and
        // 23. A new recorder each time makes the counts start from zero.
        for (int delta : {0, -1, +1}) {
            Recorder app;
            DeviceData entry{};
            entry.type = type;
            // The sum is unsigned, so adding -1 wraps round to size - 1. The smallest size in the
            // tables is 2, so the length never falls below 1.
            entry.opaque.length = r.size + delta;
            entry.opaque.bytes = reinterpret_cast<char*>(record);
            // On this path the result points to an entry that wraps the record and its length; on
            // the completion path further down it points to the record itself, with no length to
            // check.
            VRX_Return update(VRX_SUCCESS, type, &entry);
            EXPECT_TRUE(app.ProcessUpdates(&update));
            EXPECT_EQ(app.GetUpdateCount(), 1);
            // A wrong length still returns true and is counted as an update; only the handler call
            // is left out.
            if (delta == 0) {
                ASSERT_EQ(app.calls.list.size(), 1u);
                EXPECT_EQ(app.calls.list[0].first, r.handler);
                EXPECT_EQ(app.calls.list[0].second, record);
            } else {
                EXPECT_TRUE(app.calls.list.empty()) << "length " << entry.opaque.length;
            }
        }
        // The same recorder takes the good and the failed completion. The list staying at one call
        // shows that the failure reached no handler, while the update count of 2 shows that it was
        // counted all the same.
        Recorder app;
        const VRX_Return done(VRX_SUCCESS, type, record);
        EXPECT_TRUE(app.ProcessSingleUpdate(&done));
        ASSERT_EQ(app.calls.list.size(), 1u);
        EXPECT_EQ(app.calls.list[0].first, r.handler);
        const VRX_Return failed(VRX_CORRUPT_MESSAGE, type, nullptr);
        EXPECT_FALSE(app.ProcessSingleUpdate(&failed));
        EXPECT_EQ(app.calls.list.size(), 1u);
        EXPECT_EQ(app.GetUpdateCount(), 2);
    }
    Recorder app;
    DeviceData entry{};
    // Type 11 is in none of the route tables. Unlike a wrong length, an unknown type returns false
    // on both paths and leaves the count at 0.
    entry.type = VRX_DataTypes(11);
    VRX_Return foreign(VRX_SUCCESS, entry.type, &entry);
    EXPECT_FALSE(app.ProcessUpdates(&foreign));
    EXPECT_FALSE(app.ProcessSingleUpdate(&foreign));
    EXPECT_EQ(app.GetUpdateCount(), 0);
    DeviceEvent event{};
    // Every recorder has the event handler, so it is checked here once per board and needs no row
    // in the tables. The list was still empty, as the foreign type reached no handler.
    entry.type = VRX_DEVICE_EVENT;
    entry.deviceEvent = &event;
    VRX_Return posted(VRX_SUCCESS, VRX_DEVICE_EVENT, &entry);
    EXPECT_TRUE(app.ProcessUpdates(&posted));
    ASSERT_EQ(app.calls.list.size(), 1u);
    EXPECT_EQ(app.calls.list[0].first, "ProcessDeviceEvent");
}

} // namespace

// Each row gives type, size and handler. The braces around each board end its trace, so a failure
// names only the board it belongs to.
TEST(QSeriesDispatch, EveryRoutedTypeReachesItsHandler)
{
    {
        SCOPED_TRACE("QZ5");
        ExpectRoutes<QZ5Recorder>({{106, 22, "ProcessData"}, {109, 2, "ProcessConfiguration"},
                                   {108, 13, "ProcessCalibration"}, {110, 8, "ProcessBoardValue"},
                                   {107, 55, "ProcessBoardOutput"}, {111, 4, "ProcessExternalBias"}});
    }
    {
        SCOPED_TRACE("Q91");
        ExpectRoutes<Q91Recorder>({{14, 156, "ProcessData"}, {18, 2, "ProcessConfiguration"},
                                   {17, 132, "ProcessCalibration"}, {19, 8, "ProcessBoardValue"},
                                   {16, 41, "ProcessBoardOutput"}, {93, 4, "ProcessExternalBias"}});
    }
    {
        SCOPED_TRACE("Q12");
        ExpectRoutes<Q12Recorder>({{20, 32, "ProcessData"}, {24, 2, "ProcessConfiguration"},
                                   {23, 17, "ProcessCalibration"}, {25, 12, "ProcessBoardValue"},
                                   {22, 45, "ProcessBoardOutput"}, {100, 4, "ProcessExternalBias"}});
        // The PID and profile readings go to their commands' completions only.
        Q12Recorder app;
        uint8_t reading[36] = {};
        for (VRX_DataTypes type : {Q12::PID_DATA, Q12::PID_SETUP_DATA, Q12::PROFILE_DATA, Q12::DIGITAL_DATA}) {
            const VRX_Return done(VRX_SUCCESS, type, reading);
            EXPECT_FALSE(app.ProcessSingleUpdate(&done));
        }
        // One recorder took all four readings, so a single check after the loop covers them.
        EXPECT_TRUE(app.calls.list.empty());
    }
    {
        SCOPED_TRACE("Q45");
        ExpectRoutes<Q45Recorder>({{85, 38, "ProcessData"}, {83, 4, "ProcessConfiguration"},
                                   {82, 66, "ProcessCalibration"}, {84, 10, "ProcessBoardValue"},
                                   {81, 38, "ProcessBoardOutput"}, {89, 4, "ProcessBoardTemperature"},
                                   {90, 4, "ProcessBoardPressure"}, {87, 4, "ProcessExternalBias"},
                                   {88, 4, "ProcessSignalBias"}});
    }
    {
        SCOPED_TRACE("Q46");
        // This board's dispatch prints as it routes, so the capture has to begin before the routes
        // run. A fatal assertion inside ExpectRoutes returns only from that function, so the
        // capture is still ended below.
        testing::internal::CaptureStdout();
        ExpectRoutes<Q46Recorder>({{187, 42, "ProcessData"}, {185, 22, "ProcessConfiguration"},
                                   {184, 94, "ProcessCalibration"}, {186, 28, "ProcessBoardValue"},
                                   {183, 66, "ProcessBoardOutput"}});
        const std::string shown = testing::internal::GetCapturedStdout();
        // Only the presence of these lines is checked, not their order or number.
        for (const char* line : {"ProcessSingleUpdate Calibration\n", "ProcessSingleUpdate Configuration\n",
                                 "ProcessSingleUpdate Value\n"})
            EXPECT_NE(shown.find(line), std::string::npos) << line;
    }
    // The Q45's monitor voltage has no handler.
    Q45Recorder app;
    float volts = 1.5f;
    const VRX_Return monitor(VRX_SUCCESS, Q45::MONITOR_VOLTAGE_TYPE, &volts);
    EXPECT_FALSE(app.ProcessSingleUpdate(&monitor));
    EXPECT_EQ(app.GetUpdateCount(), 0);
}

// The board's completions reach its subscriber with the board's own records
// (a calibration completion carries its set).
TEST(QSeriesDispatch, CompletionsOfTheBoardReachItsSubscriber)
{
    Bench<Q45> bench;
    Q45Recorder subscriber;
    // The subscriber must be set before the first completion, or the calibration call would be
    // missing from the list.
    bench.board.setApplicationSubscriber(&subscriber);
    bench.Calibration(1, Bytes(66, 1));
    bench.Answer([&] { return bench.board.GetPressure(VRX_PRIORITY_NORMAL, &BoardTest::Completions::Record); },
                 Hex("0000C03F"));
    bench.Sample(Bytes(26, 0));
    // The monitor voltage has no handler, so four completions leave three calls.
    bench.Answer([&] { return bench.board.GetMonitorVoltage(VRX_PRIORITY_NORMAL, &BoardTest::Completions::Record); },
                 Hex("0000C03F"));
    ASSERT_EQ(subscriber.calls.list.size(), 3u);
    EXPECT_EQ(subscriber.calls.list[0].first, "ProcessCalibration");
    // The two calibration sets lie one after the other, 66 bytes each, so set 1 starts at byte 66.
    // Equal pointers show that the subscriber is given the board's own storage and not a copy.
    EXPECT_EQ(subscriber.calls.list[0].second, bench.board.calibrationRecord().bytes() + 66);
    EXPECT_EQ(subscriber.calls.list[1].first, "ProcessBoardPressure");
    EXPECT_EQ(subscriber.calls.list[2].first, "ProcessData");
    EXPECT_EQ(subscriber.calls.list[2].second, bench.board.dataRecord().bytes());
}
