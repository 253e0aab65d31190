// The Q99: the object, its subscriber interface (one readbacks update for
// two handlers) and channel grammar, every model command form against the
// Q99 program on loopback, and the Q99's own checks, its calibration table
// checked as the other models check theirs.
#include "IonChamberTestSupport.h"

#include <cstddef>
#include <limits>

#include "client/Q99_Client.h"
#include "nx/Q99/Q99Application.h"
#include "nx/Q99/Q99Channel.h"
#include "system/VRXChannelFactory.h"

using namespace HwLink;
using namespace NXTest;
using namespace IonChamberTest;

namespace {

using Q99Loopback = Loopback<PlayedQ99, Q99>;

// Only the two readback handlers note the address they were given. Both are served from a single
// record, and the addresses show which part of it each one got. For the others the tag alone is
// enough, so they note null.
class RecordingQ99Application : public Q99Application, public Notes<const void*> {
public:
    bool ProcessData(Q99Data*) override { return Note("data", nullptr); }
    bool ProcessVariableConfiguration(Q99VariableConfiguration*) override { return Note("configuration", nullptr); }
    bool ProcessOutput(Q99Output*) override { return Note("output", nullptr); }
    bool ProcessCalibration(Q99Calibrations*) override { return Note("calibration", nullptr); }
    bool ProcessHardwareConfiguration(Q99HardwareConfiguration*) override { return Note("hardware", nullptr); }
    bool ProcessAuxiliaryReadbacks(Q99AuxiliaryReadbacks* r) override { return Note("auxiliary", r); }
    bool ProcessCompensation(Q99Compensation*) override { return Note("compensation", nullptr); }
    bool ProcessICReadbacks(Q99ICReadbacks* r) override { return Note("ic", r); }
};

} // namespace

// Shows where a stopped Q99 differs from a stopped Q77: reloading and saving the configuration
// succeed without a started device, while Calibrate is still refused.
TEST(Q99Object, ItsRecordsAndItsOwnOperationsWhileStopped)
{
    Q99 q99("127.0.0.1", "q99");
    EXPECT_TRUE(q99.ReloadSavedConfiguration());
    EXPECT_TRUE(q99.ReSaveConfiguration());

    // Both capacitor tables with unit gains and no valid channel.
    DeviceData entry{};
    entry.type = VRX_Q99_CALIBRATIONS;
    unsigned size = 0;
    ASSERT_EQ(q99.dataByType(&entry, &size), VRX_SUCCESS);
    EXPECT_EQ(size, 1204u);
    const Q99Calibrations& calibrations = *static_cast<Q99Calibrations*>(entry.record);
    // The gains are kept once for each capacitor, so the defaults have to be right in every table
    // and not just in the first.
    for (const Q99Calibration& table : calibrations.capacitors) {
        for (unsigned i = 0; i < Q99_CHANNELS; ++i)
            ASSERT_EQ(table.gain[i], 1.0f) << i;
        // Two words of 32 bits cover the 64 channels, so this looks at the whole mask.
        EXPECT_EQ(table.validMask[0] | table.validMask[1], 0u);
        EXPECT_EQ(table.offset[63], 0.0f);
    }
    entry.type = VRX_Q99_READBACKS;
    ASSERT_EQ(q99.dataByType(&entry, &size), VRX_SUCCESS);
    // One record holds both kinds of readbacks, the auxiliary part first and the IC part from byte
    // 24 on, where the Q77 has two records of 24 bytes.
    EXPECT_EQ(size, 64u);

    VRX_Return result;
    // The two calls cover both overloads and both capacitors. The first reports through the
    // result, the second returns the code.
    EXPECT_FALSE(q99.Calibrate(1, Q99_CAPACITOR_LARGE, &result));
    EXPECT_EQ(result.error, VRX_REFUSED);
    EXPECT_EQ(q99.Calibrate(1, Q99_CAPACITOR_SMALL), VRX_REFUSED);
}

TEST(Q99Object, TheSubscriberGetsEachRecordItHasAHandlerFor)
{
    RecordingQ99Application application;
    Q99Data data{};
    Q99Readbacks readbacks{};
    Q99VariableConfiguration configuration{};
    Q99Calibrations calibrations{};
    Q99HardwareConfiguration hardware{};
    Q99Output output{};
    Q99Compensation compensation{};
    // A char pointer makes the + 24 in the cases below count bytes and not whole records.
    const char* const readbacksStart = reinterpret_cast<const char*>(&readbacks);

    // The expected notes are a list because one update may call no handler, one, or two. The
    // readbacks row expects two, in a fixed order: auxiliary, then IC. The data row with 355 bytes
    // has a wrong length and expects none.
    struct Case {
        VRX_DataTypes type;
        void* record;
        uint32_t opaqueLength;
        std::vector<std::pair<std::string, const void*>> notes;
    } const cases[] = {
        {VRX_Q99_DATA, &data, sizeof data, {{"data", nullptr}}},
        {VRX_Q99_DATA, &data, 355, {}},
        {VRX_Q99_READBACKS, &readbacks, 0, {{"auxiliary", readbacksStart}, {"ic", readbacksStart + 24}}},
        {VRX_Q99_READBACKS, nullptr, 0, {}},
        {VRX_Q99_VARIABLE_CONFIGURATION, &configuration, 0, {{"configuration", nullptr}}},
        {VRX_Q99_CALIBRATIONS, &calibrations, 0, {{"calibration", nullptr}}},
        {VRX_Q99_HARDWARE_CONFIGURATION, &hardware, 0, {{"hardware", nullptr}}},
        {VRX_Q99_OUTPUT, &output, 0, {{"output", nullptr}}},
        {VRX_Q99_COMPENSATION, &compensation, 0, {{"compensation", nullptr}}},
    };
    int counted = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.type));
        // The notes are cleared for each case, so the complete list can be compared with the
        // expected one, and a call too many fails as surely as a missing one.
        application.forget();
        DeviceData entry{};
        entry.type = c.type;
        // As on the Q77, sample data goes as a byte block with a length and the other records as a
        // pointer, so the length column is read for the data rows alone.
        if (c.type == VRX_Q99_DATA)
            entry.opaque = {c.opaqueLength, static_cast<char*>(c.record)};
        else
            entry.record = c.record;
        VRX_Return update(VRX_SUCCESS, c.type, &entry);
        EXPECT_TRUE(application.ProcessUpdates(&update));
        // The count follows updates and not handler calls: the readbacks add two notes but raise
        // it by one. Updates that reach no handler count too.
        EXPECT_EQ(application.GetUpdateCount(), ++counted) << "every update counts once";
        // For the readbacks this compares addresses, so the handlers must be given pointers into
        // the posted record itself and not into a copy.
        EXPECT_EQ(application.notes(), c.notes);
    }
    DeviceData other{};
    other.type = VRX_Q77_DATA;
    VRX_Return update(VRX_SUCCESS, other.type, &other);
    EXPECT_FALSE(application.ProcessUpdates(&update)) << "a Q77 record is not the Q99's";
}

TEST(Q99Object, ChannelWires)
{
    Q99 q99("127.0.0.1", "wired");
    // Numbers again go from 1 on the wire to 0 in the channel, so analog_in_64 gives 63. Unlike
    // the Q77, digital inputs are accepted. int_in_internal_3 is no error, but its number is
    // dropped: it gives -1 and false where the Q77 gives 2 and true. In "_in_1" the text before
    // the first underscore is empty, and that is refused as a type.
    ExpectWires<Q99Channel>(&q99, {
        {"analog_in_64", nullptr, VRX_CHANNEL_ANALOG, VRX_CHANNEL_IN, 63, false},
        {"analog_out_132", nullptr, VRX_CHANNEL_ANALOG, VRX_CHANNEL_OUT, 131, false},
        {"digital_in_1", nullptr, VRX_CHANNEL_DIGITAL, VRX_CHANNEL_IN, 0, false},
        {"analog_in_internal", nullptr, VRX_CHANNEL_ANALOG, VRX_CHANNEL_IN, -1, false},
        // No memory channels on a Q99.
        {"int_in_internal_3", nullptr, VRX_CHANNEL_INTEGER, VRX_CHANNEL_IN, -1, false},
        {"int_in_1", "Invalid wire assignment in Q99 channel c : int_in_1"},
        {"analog_in_133", "Invalid wire assignment in Q99 channel c : analog_in_133"},
        {"digital_in", "Invalid wire assignment in Q99 channel c : digital_in"},
        {"digital_both_1", "Invalid wire direction in Q99 channel c : digital_both_1"},
        {"_in_1", "Invalid wire type in Q99 channel c : _in_1"},
    });
}

TEST_F(Q99Loopback, CalibrateReachesItsProcedureWithTheCapacitor)
{
    EXPECT_NE(dynamic_cast<Q99_Client*>(device->modelImplementation()), nullptr);
    Bytes argument = BytesOf(int32_t(65));
    const Bytes capacitor = BytesOf(int32_t(Q99_CAPACITOR_LARGE));
    // The argument is the channel followed by the capacitor, four bytes each. Both are plain
    // integers, so swapping them would still decode, and only this comparison of bytes would
    // notice.
    argument.insert(argument.end(), capacitor.begin(), capacitor.end());
    const Received calibrate{"Calibrate", argument};
    EXPECT_EQ(Sync([&](VRX_Return* r) { return device->Calibrate(65, Q99_CAPACITOR_LARGE, r); }), played->answerCode);
    EXPECT_EQ(device->Calibrate(65, Q99_CAPACITOR_LARGE), played->answerCode);
    // The blocking and the direct form must send the same call, once each.
    EXPECT_EQ(played->received(), (std::vector<Received>{calibrate, calibrate}));
}

TEST_F(Q99Loopback, TheConfigurationRequestCarriesTheWholeRecordAfterTheFill)
{
    // 296 bytes in memory: the 280-byte record at offset 16 (its doubles
    // align it); on the wire the header and the record's 272 bytes.
    static_assert(offsetof(Q99ConfigurationRequest, record) == 16 && sizeof(Q99ConfigurationRequest) == 296,
                  "Q99ConfigurationRequest layout");
    // The test encodes a request of its own, so the bytes sent by the device object can be checked
    // against a separate result.
    Q99ConfigurationRequest request{};
    request.record = ValidQ99Configuration();
    Bytes wire;
    ASSERT_TRUE(XdrEncode(xdr_Q99ConfigurationRequest, request, wire));
    // 12 bytes of header and 272 of the record make 284.
    EXPECT_EQ(wire.size(), 284u);
    VRX_Return result;
    ASSERT_TRUE(device->SetConfiguration(request.record, &result));
    const std::vector<Received> received = played->received();
    // ASSERT protects the access to element 0 below.
    ASSERT_EQ(received.size(), 1u);
    // The played device notes the argument without the header, so the comparison starts at byte 12
    // and covers the remaining 272 bytes.
    EXPECT_EQ(received[0].argument, Bytes(wire.begin() + 12, wire.end()));
    // The last word carried (record bytes 272 to 275) arrived as it was.
    EXPECT_EQ(Bytes(wire.end() - 4, wire.end()), (Bytes{0, 0, 0, 0x44}));
}

TEST_F(Q99Loopback, TheQ99sOwnChecks)
{
    typedef Q99VariableConfiguration C;
    // The rows are built like those of the Q77, but the rules differ. The integration time has
    // only a lower limit, and it applies only when the seconds are 0: {1, 0} passes although 0
    // nanoseconds alone would be too short. The value of -1 nanosecond has to be seen as negative
    // and not as a huge unsigned number. Capacitors are cast from integers to get values outside
    // the enumeration, and both sides, 2 and -1, are refused.
    RunChecks<C>(*played, ValidQ99Configuration(), VRX_OUT_OF_RANGE, {
        {"shortest integration time", [](C& c) { c.integrationTime.tv_nsec = Q99::MIN_INT_TIME_NS; }, nullptr},
        {"one nanosecond short", [](C& c) { c.integrationTime.tv_nsec = Q99::MIN_INT_TIME_NS - 1; },
         "Integration time out of range."},
        {"negative nanoseconds", [](C& c) { c.integrationTime.tv_nsec = -1; }, "Integration time out of range."},
        {"no upper limit", [](C& c) { c.integrationTime.tv_nsec = 999999999; }, nullptr},
        {"seconds pass whatever the nanoseconds", [](C& c) { c.integrationTime = {1, 0}; }, nullptr},
        {"capacitor 2", [](C& c) { c.capacitor = Q99Capacitor(2); }, "Invalid capacitor."},
        {"capacitor -1", [](C& c) { c.capacitor = Q99Capacitor(-1); }, "Invalid capacitor."},
        {"100000 conversions", [](C& c) { c.conversionsPerSample = 100000; }, nullptr},
        {"0 conversions are sent as 1", [](C& c) { c.conversionsPerSample = 0; }, nullptr,
         [](C& c) { c.conversionsPerSample = 1; }},
        {"HCC mode 2", [](C& c) { c.HCCConfiguration.mode = 2; }, "Invalid HCC mode."},
        {"HCC range 4", [](C& c) { c.HCCConfiguration.range = 4; }, "Invalid HCC range."},
        {"HCC range -1", [](C& c) { c.HCCConfiguration.range = -1; }, "Invalid HCC range."},
        {"HCC capacitor 2", [](C& c) { c.HCCConfiguration.capacitor = Q99Capacitor(2); }, "Invalid HCC capacitor."},
        {"HCC filter 16", [](C& c) { c.HCCConfiguration.filter = 16; }, "Invalid HCC filter setting."},
        {"calibration current channel 65", [](C& c) { c.calibrationCurrentChannel = 65; }, nullptr},
        {"calibration current channel 66", [](C& c) { c.calibrationCurrentChannel = 66; },
         "Invalid calibration current channel."},
        {"the capacitor before the conversions", [](C& c) {
             c.capacitor = Q99Capacitor(5);
             // The count is huge as well, but the answer is about the capacitor, so that check has
             // to stay ahead of any on the counts.
             c.analogInConversionsPerSample = 1u << 30;
         },
         "Invalid capacitor."},
    },
    [&](const C& c, VRX_Return* r) { return device->SetConfiguration(c, r); },
    [](const C& c) { return Received{"SetConfiguration", Encoded(xdr_Q99VariableConfiguration, c)}; });

    typedef Q99Calibrations K;
    using namespace CalibrationText;
    // Gains follow the same inclusive bounds, 0.9 to 1.1, in both capacitor tables. Offsets are
    // not judged at all: -1e9 and 1e9 are sent as they are. The last entries of the tables are
    // used, such as channel 63 of the second capacitor and analog input 3, because a loop that
    // ends too early would miss exactly those.
    RunChecks<K>(*played, ValidQ99Calibrations(), VRX_GAIN_OUT_OF_RANGE, {
        {"bounds pass", [](K& k) { k.capacitors[1].gain[0] = 0.9f, k.capacitors[1].gain[63] = 1.1f; }, nullptr},
        {"offsets are the device's", [](K& k) { k.capacitors[0].offset[2] = -1e9f, k.hccRanges[0].offset = 1e9f; },
         nullptr},
        {"1.2 where the mask bit is clear", [](K& k) {
             k.capacitors[0].gain[40] = 1.2f;
             // Channel 40 is bit 8 of word 1, since 40 = 32 + 8. With the bit cleared the gain of
             // 1.2 is sent, and with the bit left set, in the next row, it is refused.
             k.capacitors[0].validMask[1] &= ~(1u << 8);
         },
         nullptr},
        {"1.2 where the mask bit is set", [](K& k) { k.capacitors[0].gain[40] = 1.2f; }, kGain},
        {"the second capacitor's table", [](K& k) { k.capacitors[1].gain[63] = 0.5f; }, kGain},
        {"no number", [](K& k) { k.capacitors[1].gain[1] = std::numeric_limits<float>::quiet_NaN(); }, kGain},
        {"HCC range not enabled", [](K& k) {
             k.hccRanges[1].gain = 1.2f;
             // The flag decides whether the gain is checked, for the HCC ranges here and for the
             // integrators below.
             k.hccRanges[1].valid = 0;
         },
         nullptr},
        {"HCC range enabled", [](K& k) { k.hccRanges[1].gain = 1.2f; }, kHCC},
        {"HCC integrator enabled", [](K& k) { k.hccIVC[1].gain = 0.2f; }, kHCC},
        {"HCC integrator not enabled", [](K& k) {
             k.hccIVC[0].gain = 0.2f;
             // The same gain of 0.2 is refused for integrator 1, whose flag is left as it was, and
             // passes here once the flag is cleared.
             k.hccIVC[0].valid = 0;
         },
         nullptr},
        {"HV DAC", [](K& k) { k.highVoltageDAC.gain = 65.535f; }, kHVDAC},
        {"external HV ADC", [](K& k) { k.highVoltageExtADC.gain = 0.1f; }, kHVADC},
        {"the last analog output", [](K& k) { k.analogOut.gain[1] = 1.5f; }, kDAC},
        {"the last analog input", [](K& k) { k.analogIn.gain[3] = 1.5f; }, kADC},
    },
    [&](const K& k, VRX_Return* r) { return device->SetCalibration(k, r); },
    [](const K& k) { return Received{"SetCalibration", BytesOf(k)}; });
}

namespace {

using Q99FromSystemFile = SystemFilePair<Q99>;

} // namespace

TEST_F(Q99FromSystemFile, StartedAgainstItsProgramItsUpdatesReachThePage)
{
    ASSERT_TRUE(real->isRunning());
    ASSERT_TRUE(real->isConnected());
    EXPECT_NE(dynamic_cast<Q99_Client*>(real->modelImplementation()), nullptr);
    ASSERT_EQ(real->GetChannels().size(), 1u);

    RecordingQ99Application application;
    real->setApplicationSubscriber(&application);
    ScopedDelivery delivery(played, real);
    // Two subscriptions lead to three notes, because the readbacks update serves two handlers.
    Subscribe({VRX_Q99_DATA, VRX_Q99_READBACKS});

    Q99Data sample{};
    sample.status = 1u << 30; // a sample at time 0
    played->setData(sample);
    Q99Readbacks readbacks{};
    // The readbacks can stay zero, since the checks below look at the handlers called and their
    // addresses, not at values.
    played->setReadbacks(readbacks);
    ASSERT_TRUE(played->PostUpdate(UpdateRates(100)));
    ASSERT_TRUE(WaitFor([&] { return application.notes().size() >= 3; }));
    // One copy is taken, so all the checks below look at the same list.
    const RecordingQ99Application::List notes = application.notes();
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0].first, "data");
    EXPECT_EQ(notes[1].first, "auxiliary");
    EXPECT_EQ(notes[2].first, "ic");
    // The received record lies at an address the test does not know, so only the distance between
    // the two parts can be checked. The pointers are subtracted and never followed, because the
    // record may be gone by now.
    EXPECT_EQ(static_cast<const char*>(notes[2].second) - static_cast<const char*>(notes[1].second), 24);
    EXPECT_FALSE(real->bufferMode()) << "no configuration was posted";
}
