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

class RecordingQ99Application : public Q99Application {
public:
    bool ProcessData(Q99Data*) override { return Note("data", nullptr); }
    bool ProcessVariableConfiguration(Q99VariableConfiguration*) override { return Note("configuration", nullptr); }
    bool ProcessOutput(Q99Output*) override { return Note("output", nullptr); }
    bool ProcessCalibration(Q99Calibrations*) override { return Note("calibration", nullptr); }
    bool ProcessHardwareConfiguration(Q99HardwareConfiguration*) override { return Note("hardware", nullptr); }
    bool ProcessAuxiliaryReadbacks(Q99AuxiliaryReadbacks* r) override { return Note("auxiliary", r); }
    bool ProcessCompensation(Q99Compensation*) override { return Note("compensation", nullptr); }
    bool ProcessICReadbacks(Q99ICReadbacks* r) override { return Note("ic", r); }

    // Handler and the address it was given.
    typedef std::vector<std::pair<std::string, const void*>> Notes;
    Notes notes() const
    {
        std::lock_guard<std::mutex> guard(_lock);
        return _notes;
    }
    void forget()
    {
        std::lock_guard<std::mutex> guard(_lock);
        _notes.clear();
    }

private:
    bool Note(const char* what, const void* where)
    {
        std::lock_guard<std::mutex> guard(_lock);
        _notes.push_back({what, where});
        return true;
    }
    mutable std::mutex _lock;
    Notes _notes;
};

} // namespace

TEST(Q99Object, WhatTheModelIs)
{
    Q99 q99("127.0.0.1", "q99");
    EXPECT_EQ(q99.deviceType(), Q99_DEVICE);
    EXPECT_EQ(q99.numberOfLoops(), 2u);
    EXPECT_STREQ(q99.deviceDescription(), "Q99 Electrometer");
    EXPECT_EQ(VRXDeviceNX::GetModel(Q99_DEVICE), &Q99::Create);
    EXPECT_EQ(VRXChannelFactory::GetCreator(Q99_DEVICE), &Q99Channel::Create);
    XMLNode element = XMLNode::createXMLTopNode("loopcontroller");
    q99.toXML(&element, 0);
    EXPECT_STREQ(element.getAttribute("type"), "Q99");
    EXPECT_EQ(Q99::ANALOG_ADC_RATE, 250000);
    EXPECT_EQ(Q99::MIN_INT_TIME_NS, 20000);
    EXPECT_EQ(Q99::MAX_INT_TIME_NS, 1103520);
    EXPECT_EQ(Q99::MAX_DATA_BUFFER, 36816);
    EXPECT_TRUE(q99.ReloadSavedConfiguration());
    EXPECT_TRUE(q99.ReSaveConfiguration());

    // Both capacitor tables with unit gains and no valid channel.
    DeviceData entry{};
    entry.type = VRX_Q99_CALIBRATIONS;
    unsigned size = 0;
    ASSERT_EQ(q99.dataByType(&entry, &size), VRX_SUCCESS);
    EXPECT_EQ(size, 1204u);
    const Q99Calibrations& calibrations = *static_cast<Q99Calibrations*>(entry.record);
    for (const Q99Calibration& table : calibrations.capacitors) {
        for (unsigned i = 0; i < Q99_CHANNELS; ++i)
            ASSERT_EQ(table.gain[i], 1.0f) << i;
        EXPECT_EQ(table.validMask[0] | table.validMask[1], 0u);
        EXPECT_EQ(table.offset[63], 0.0f);
    }
    entry.type = VRX_Q99_READBACKS;
    ASSERT_EQ(q99.dataByType(&entry, &size), VRX_SUCCESS);
    EXPECT_EQ(size, 64u);

    VRX_Return result;
    EXPECT_FALSE(q99.Calibrate(1, Q99_CAPACITOR_LARGE, &result));
    EXPECT_EQ(result.error, VRX_REFUSED);
    EXPECT_EQ(q99.Calibrate(1, Q99_CAPACITOR_SMALL), VRX_REFUSED);
    EXPECT_EQ(q99.SetCalibration(Q99Calibrations{}), VRX_REFUSED);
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
    const char* const readbacksStart = reinterpret_cast<const char*>(&readbacks);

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
        application.forget();
        DeviceData entry{};
        entry.type = c.type;
        if (c.type == VRX_Q99_DATA)
            entry.opaque = {c.opaqueLength, static_cast<char*>(c.record)};
        else
            entry.record = c.record;
        VRX_Return update(VRX_SUCCESS, c.type, &entry);
        EXPECT_TRUE(application.ProcessUpdates(&update));
        EXPECT_EQ(application.GetUpdateCount(), ++counted) << "every update counts once";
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

TEST_F(Q99Loopback, EveryModelCommandFormReachesItsProcedure)
{
    EXPECT_NE(dynamic_cast<Q99_Client*>(device->modelImplementation()), nullptr);
    Q99& q = *device;
    // The configuration request is the 280-byte record at offset 16: every
    // field of it, the last carried word included, arrives where it was.
    const Q99VariableConfiguration configuration = ValidQ99Configuration();
    const Q99Output output = ValidOutput<Q99Output>();
    const Q99Calibrations calibrations = ValidQ99Calibrations();
    const Q99Compensation compensation = ValidCompensation<Q99Compensation>();
    const InterlockCommand interlock{2, 224};
    const Q99DosimetrySettings dose{-1.0, 0xFFFFFFFF};
    Bytes doseWire = Raw(dose);
    doseWire.resize(12);
    Bytes calibrate = Raw(int32_t(65));
    const Bytes capacitor = Raw(int32_t(Q99_CAPACITOR_LARGE));
    calibrate.insert(calibrate.end(), capacitor.begin(), capacitor.end());

    const Received config{"SetConfiguration", Encoded(xdr_Q99VariableConfiguration, configuration)};
    const Received save{"SaveConfiguration", {}};
    const Received out{"SetOutput", Raw(output)};
    const Received cal{"Calibrate", calibrate};
    const Received clear{"ClearCalibration", {}};
    const Received table{"SetCalibration", Raw(calibrations)};
    const Received relay{"SendInterlockCommand", Raw(interlock)};
    const Received dosimetry{"SetDosimetry", doseWire};
    const Received beam{"SetBeamEnable", {1}};
    const Received compensate{"SetCompensation", Raw(compensation)};

    typedef VRXMessagePriority P;
    typedef VRXCompletionFunction F;
    const struct Case {
        const char* form;
        std::function<VRX_Error()> send;
        Received expected;
    } cases[] = {
        {"SetConfiguration", [&] { return Sync([&](VRX_Return* r) { return q.SetConfiguration(configuration, r); }); },
         config},
        {"SetConfiguration direct", [&] { return VRX_Error(q.SetConfiguration(configuration)); }, config},
        {"SetConfiguration queued",
         [&] { return Queued([&](P p, F f) { return q.SetConfiguration(configuration, p, f); }); }, config},
        {"SaveConfiguration", [&] { return Sync([&](VRX_Return* r) { return q.SaveConfiguration(r); }); }, save},
        {"SaveConfiguration direct", [&] { return VRX_Error(q.SaveConfiguration()); }, save},
        {"SaveConfiguration queued", [&] { return Queued([&](P p, F f) { return q.SaveConfiguration(p, f); }); },
         save},
        {"SetOutput", [&] { return Sync([&](VRX_Return* r) { return q.SetOutput(output, r); }); }, out},
        {"SetOutput direct", [&] { return VRX_Error(q.SetOutput(output)); }, out},
        {"SetOutput queued", [&] { return Queued([&](P p, F f) { return q.SetOutput(output, p, f); }); }, out},
        {"Calibrate", [&] { return Sync([&](VRX_Return* r) { return q.Calibrate(65, Q99_CAPACITOR_LARGE, r); }); },
         cal},
        {"Calibrate direct", [&] { return VRX_Error(q.Calibrate(65, Q99_CAPACITOR_LARGE)); }, cal},
        {"ClearCalibration", [&] { return Sync([&](VRX_Return* r) { return q.ClearCalibration(r); }); }, clear},
        {"ClearCalibration direct", [&] { return VRX_Error(q.ClearCalibration()); }, clear},
        {"ClearCalibration queued", [&] { return Queued([&](P p, F f) { return q.ClearCalibration(p, f); }); },
         clear},
        {"SetCalibration", [&] { return Sync([&](VRX_Return* r) { return q.SetCalibration(calibrations, r); }); },
         table},
        {"SetCalibration direct", [&] { return VRX_Error(q.SetCalibration(calibrations)); }, table},
        {"SetCalibration queued",
         [&] { return Queued([&](P p, F f) { return q.SetCalibration(calibrations, p, f); }); }, table},
        {"SendInterlockCommand",
         [&] { return Sync([&](VRX_Return* r) { return q.SendInterlockCommand(interlock, r); }); }, relay},
        {"SendInterlockCommand queued",
         [&] { return Queued([&](P p, F f) { return q.SendInterlockCommand(interlock, p, f); }); }, relay},
        {"SetDosimetry", [&] { return Sync([&](VRX_Return* r) { return q.SetDosimetry(dose, r); }); }, dosimetry},
        {"SetDosimetry queued", [&] { return Queued([&](P p, F f) { return q.SetDosimetry(dose, p, f); }); },
         dosimetry},
        {"SetBeamEnable", [&] { return Sync([&](VRX_Return* r) { return q.SetBeamEnable(true, r); }); }, beam},
        {"SetBeamEnable queued", [&] { return Queued([&](P p, F f) { return q.SetBeamEnable(true, p, f); }); },
         beam},
        {"SetCompensation", [&] { return Sync([&](VRX_Return* r) { return q.SetCompensation(compensation, r); }); },
         compensate},
        {"SetCompensation queued",
         [&] { return Queued([&](P p, F f) { return q.SetCompensation(compensation, p, f); }); }, compensate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        played->forget();
        EXPECT_EQ(c.send(), played->answerCode) << "the device's code comes back as it is";
        EXPECT_EQ(played->received(), std::vector<Received>{c.expected});
    }
}

TEST_F(Q99Loopback, TheQ99sOwnChecks)
{
    typedef Q99VariableConfiguration C;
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
             c.analogInConversionsPerSample = 1u << 30;
         },
         "Invalid capacitor."},
    },
    [&](const C& c, VRX_Return* r) { return device->SetConfiguration(c, r); },
    [](const C& c) { return Received{"SetConfiguration", Encoded(xdr_Q99VariableConfiguration, c)}; });

    typedef Q99Calibrations K;
    using namespace CalibrationText;
    RunChecks<K>(*played, ValidQ99Calibrations(), VRX_GAIN_OUT_OF_RANGE, {
        {"bounds pass", [](K& k) { k.capacitors[1].gain[0] = 0.9f, k.capacitors[1].gain[63] = 1.1f; }, nullptr},
        {"offsets are the device's", [](K& k) { k.capacitors[0].offset[2] = -1e9f, k.hccRanges[0].offset = 1e9f; },
         nullptr},
        {"1.2 where the mask bit is clear", [](K& k) {
             k.capacitors[0].gain[40] = 1.2f;
             k.capacitors[0].validMask[1] &= ~(1u << 8);
         },
         nullptr},
        {"1.2 where the mask bit is set", [](K& k) { k.capacitors[0].gain[40] = 1.2f; }, kGain},
        {"the second capacitor's table", [](K& k) { k.capacitors[1].gain[63] = 0.5f; }, kGain},
        {"no number", [](K& k) { k.capacitors[1].gain[1] = std::numeric_limits<float>::quiet_NaN(); }, kGain},
        {"HCC range not enabled", [](K& k) {
             k.hccRanges[1].gain = 1.2f;
             k.hccRanges[1].valid = 0;
         },
         nullptr},
        {"HCC range enabled", [](K& k) { k.hccRanges[1].gain = 1.2f; }, kHCC},
        {"HCC integrator enabled", [](K& k) { k.hccIVC[1].gain = 0.2f; }, kHCC},
        {"HCC integrator not enabled", [](K& k) {
             k.hccIVC[0].gain = 0.2f;
             k.hccIVC[0].valid = 0;
         },
         nullptr},
        {"HV DAC", [](K& k) { k.highVoltageDAC.gain = 65.535f; }, kHVDAC},
        {"external HV ADC", [](K& k) { k.highVoltageExtADC.gain = 0.1f; }, kHVADC},
        {"the last analog output", [](K& k) { k.analogOut.gain[1] = 1.5f; }, kDAC},
        {"the last analog input", [](K& k) { k.analogIn.gain[3] = 1.5f; }, kADC},
    },
    [&](const K& k, VRX_Return* r) { return device->SetCalibration(k, r); },
    [](const K& k) { return Received{"SetCalibration", Raw(k)}; });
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
    Subscribe({VRX_Q99_DATA, VRX_Q99_READBACKS});

    Q99Data sample{};
    sample.status = 1u << 30; // a sample at time 0
    played->setData(sample);
    Q99Readbacks readbacks{};
    played->setReadbacks(readbacks);
    ASSERT_TRUE(played->PostUpdate(UpdateRates(100)));
    ASSERT_TRUE(WaitFor([&] { return application.notes().size() >= 3; }));
    const RecordingQ99Application::Notes notes = application.notes();
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0].first, "data");
    EXPECT_EQ(notes[1].first, "auxiliary");
    EXPECT_EQ(notes[2].first, "ic");
    EXPECT_EQ(static_cast<const char*>(notes[2].second) - static_cast<const char*>(notes[1].second), 24);
    EXPECT_FALSE(real->bufferMode()) << "no configuration was posted";
}
