// The T73: its object, record contract, status byte and subscriber
// interface; every check of its set-up, encoder and calibration commands
// as tables of cases; then the T73 end to end: a real-role T73 made from
// its element, its commands in all three forms reaching a T73 played on
// loopback through the T73 program, and the played T73's updates reaching
// a subscriber of the test's own.
#include "NXTestSupport.h"
#include "T73TestSupport.h"

#include <rpc/rpc.h>

#include <cmath>
#include <functional>
#include <limits>

#include "client/T73_Client.h"
#include "client/VRXRPCClient.h"
#include "hardware/VRXLoopInMessage9Bit.h"
#include "hardware/VRXLoopOutMessage.h"
#include "nx/T73/T73.h"
#include "nx/T73/T73Application.h"
#include "rpc/VRXXdr.h"

using namespace HwLink;
using namespace NXTest;
using namespace T73Test;

namespace {

// What reached the subscriber, in order.
class RecordingT73Application : public T73Application {
public:
    // Holds a copy of the record's bytes, so a test can compare them after the handler has
    // returned, however long the record itself lives.
    struct Received {
        int type;
        std::vector<uint8_t> bytes;
    };
    bool ProcessData(T73Data* r) override { return Keep(VRX_T73_DATA, r); }
    bool ProcessVariableConfiguration(T73VariableConfiguration* r) override
    {
        return Keep(VRX_T73_VARIABLE_CONFIGURATION, r);
    }
    bool ProcessEncoderConfiguration(T73EncoderConfiguration* r) override
    {
        return Keep(VRX_T73_ENCODER_CONFIGURATION, r);
    }
    bool ProcessTestPulseConfiguration(T73TestPulseConfiguration* r) override
    {
        return Keep(VRX_T73_TEST_PULSE_CONFIGURATION, r);
    }
    bool ProcessHardwareConfiguration(T73HardwareConfiguration* r) override
    {
        return Keep(VRX_T73_HARDWARE_CONFIGURATION, r);
    }
    bool ProcessAuxiliaryReadbacks(T73AuxiliaryReadbacks* r) override { return Keep(VRX_T73_AUXILIARY_READBACKS, r); }
    bool ProcessCalibration(T73Calibrations* r) override { return Keep(VRX_T73_CALIBRATIONS, r); }

    // Returns a copy made under the lock, so a test can poll it while updates are still being
    // delivered.
    std::vector<Received> received() const
    {
        std::lock_guard<std::mutex> guard(_lock);
        return _received;
    }
    // Takes no lock itself: received() locks, and std::mutex must not be locked twice by one
    // thread. The loop then runs over a private copy.
    std::vector<Received> ofType(int type) const
    {
        std::vector<Received> out;
        for (const Received& r : received())
            if (r.type == type)
                out.push_back(r);
        return out;
    }

private:
    // The number of bytes kept is the size of the handler's static record type, which lets the
    // tests check that a record arrived at the handler for its own type. Returning true reports
    // the update as handled.
    template <class Record>
    bool Keep(int type, Record* record)
    {
        std::lock_guard<std::mutex> guard(_lock);
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(record);
        _received.push_back(Received{type, std::vector<uint8_t>(bytes, bytes + sizeof *record)});
        return true;
    }
    // Mutable because received() is const but still has to lock.
    mutable std::mutex _lock;
    std::vector<Received> _received;
};

// Makes a sample that differs by time and first count, so tests can tell which one they got.
// Sample(2, 7) has second 2, trigger count 2 and counts[0] of 7.
T73Data Sample(int32_t seconds, uint32_t firstCount)
{
    T73Data sample{};
    sample.timestamp.tv_sec = seconds;
    // The trigger count is one byte, so it wraps from second 256 on.
    sample.triggerCount = uint8_t(seconds);
    // A counting interval of 100 ms. It must not be zero, since without a ring a sample whose
    // time2 is zero is not handed out.
    sample.time2.tv_nsec = 100000000;
    sample.counts[0] = firstCount;
    return sample;
}

} // namespace

// Works on a T73 that is never started, so no port mapper or network is needed.
TEST(T73Object, WhatTheModelIs)
{
    T73 t73("127.0.0.1", "t73");
    EXPECT_EQ(t73.deviceType(), T73_DEVICE);
    EXPECT_EQ(t73.numberOfLoops(), 1u);
    EXPECT_STREQ(t73.deviceDescription(), "T73 Detector Controller");
    // The factory entry for the device type is what turns an element with type T73 into a T73
    // object; the end-to-end fixture depends on it.
    EXPECT_EQ(VRXDeviceNX::GetModel(T73_DEVICE), &T73::Create);
    XMLNode element = XMLNode::createXMLTopNode("loopcontroller");
    // Depth 0 still writes the type, without which the element could not be loaded again.
    t73.toXML(&element, 0);
    EXPECT_STREQ(element.getAttribute("type"), "T73");

    VRX_Return result;
    // Not supported at all, which is a different answer from the VRX_REFUSED that the commands
    // below give while the device is stopped.
    EXPECT_FALSE(t73.ClearNVRAM(&result));
    EXPECT_EQ(result.error, VRX_NOT_SUPPORTED);
    EXPECT_FALSE(t73.configurationValid());
    EXPECT_EQ(t73.storedSamples(), 0u);

    // Stopped: every form is refused and nothing is made.
    const std::function<bool(VRX_Return*)> synchronous[] = {
        [&](VRX_Return* r) { return t73.SetConfiguration(ValidConfiguration(), r); },
        [&](VRX_Return* r) { return t73.SaveConfiguration(r); },
        [&](VRX_Return* r) { return t73.SetEncoderConfiguration(T73EncoderConfiguration{}, r); },
        [&](VRX_Return* r) { return t73.SetTestPulseConfiguration(T73TestPulseConfiguration{}, r); },
        [&](VRX_Return* r) { return t73.ZeroEncoder(r); },
        [&](VRX_Return* r) { return t73.CalibrateDiscriminators(1, r); },
        [&](VRX_Return* r) { return t73.CalibrateHV(1, r); },
        [&](VRX_Return* r) { return t73.SetCalibration(T73Calibrations{}, r); },
        [&](VRX_Return* r) { return t73.ClearCalibration(r); },
        [&](VRX_Return* r) { return t73.ClearOverflow(-1, r); },
    };
    // SetConfiguration is given a valid set-up, so its refusal comes from the stopped state and
    // not from the range checks. The synchronous form reports it twice: false as the result and
    // the code in the VRX_Return.
    for (const auto& operation : synchronous) {
        VRX_Return refused;
        EXPECT_FALSE(operation(&refused));
        EXPECT_EQ(refused.error, VRX_REFUSED);
    }
    // The direct forms take no VRX_Return and give the code itself as their value.
    const std::function<int16_t()> direct[] = {
        [&] { return t73.SetConfiguration(ValidConfiguration()); },
        [&] { return t73.SaveConfiguration(); },
        [&] { return t73.SetEncoderConfiguration(T73EncoderConfiguration{}); },
        [&] { return t73.SetTestPulseConfiguration(T73TestPulseConfiguration{}); },
        [&] { return t73.ZeroEncoder(); },
        [&] { return t73.CalibrateDiscriminators(0); },
        [&] { return t73.CalibrateHV(0); },
        [&] { return t73.SetCalibration(T73Calibrations{}); },
        [&] { return t73.ClearCalibration(); },
        [&] { return t73.ClearOverflow(2); },
    };
    for (const auto& operation : direct)
        EXPECT_EQ(operation(), VRX_REFUSED);
    // The model client would be made on start, so after all these refused commands there must
    // still be none.
    EXPECT_EQ(t73.modelImplementation(), nullptr);
    EXPECT_FALSE(t73.ReloadSavedConfiguration()) << "nothing to reload without a model client";
}

// The contract shared by the settings records: a setter marks the record changed, dataByType hands
// it out without clearing the mark, dataTypeChanged reports the change once and clears it, and
// returnDataByType sets it again.
TEST(T73Object, SettingsRecordsFollowTheRecordContract)
{
    T73 t73("127.0.0.1", "t73");
    T73EncoderConfiguration encoder{};
    encoder.maxEncoder = 1000;
    T73HardwareConfiguration hardware{};
    hardware.highVoltageMaximum[2] = -2000;
    T73AuxiliaryReadbacks readbacks{};
    readbacks.readbacks1[1] = 12.5f;
    T73TestPulseConfiguration pulse{};
    pulse.period = 4000;
    T73Calibrations calibrations{};
    calibrations.blocks[0].validMask = 0x3;
    calibrations.blocks[4].validMask = 0xC;
    // The size is the exact number of bytes that goes out for the type. The set functions capture
    // the records by reference, so these must outlive the table.
    struct Case {
        VRX_DataTypes type;
        unsigned size;
        std::function<void()> set;
        const void* expected;
    } const cases[] = {
        {VRX_T73_ENCODER_CONFIGURATION, 20, [&] { t73.setEncoderConfiguration(encoder); }, &encoder},
        {VRX_T73_HARDWARE_CONFIGURATION, 32, [&] { t73.setHardwareConfiguration(hardware); }, &hardware},
        {VRX_T73_AUXILIARY_READBACKS, 36, [&] { t73.setAuxiliaryReadbacks(readbacks); }, &readbacks},
        {VRX_T73_TEST_PULSE_CONFIGURATION, 24, [&] { t73.setTestPulseConfiguration(pulse); }, &pulse},
        {VRX_T73_CALIBRATIONS, 180, [&] { t73.setCalibrations(calibrations); }, &calibrations},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.type));
        EXPECT_FALSE(t73.dataTypeChanged(c.type)) << "zero and unchanged at first";
        DeviceData entry{};
        entry.type = c.type;
        unsigned size = 0;
        c.set();
        // Fetching comes before the first dataTypeChanged of this round; the true result after it
        // shows that fetching does not use up the change.
        ASSERT_EQ(t73.dataByType(&entry, &size), VRX_SUCCESS);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(std::memcmp(entry.record, c.expected, c.size), 0);
        EXPECT_TRUE(t73.dataTypeChanged(c.type));
        EXPECT_FALSE(t73.dataTypeChanged(c.type));
        // Stands for a post that did not get through: the record is given back so that the next
        // update offers it again.
        EXPECT_EQ(t73.returnDataByType(&entry), VRX_SUCCESS);
        EXPECT_TRUE(t73.dataTypeChanged(c.type)) << "offered again after a failed post";
    }
}

// Unlike the other settings, the set-up carries a validity flag. Without it there is neither data
// nor a change to report, even when the record has been filled in.
TEST(T73Object, TheSetUpIsPostedOnlyWhileValid)
{
    T73 t73("127.0.0.1", "t73");
    DeviceData entry{};
    entry.type = VRX_T73_VARIABLE_CONFIGURATION;
    unsigned size = 0;
    EXPECT_EQ(t73.dataByType(&entry, &size), VRX_NO_DATA);

    // The contents are good and only the flag is false, so the flag alone decides that nothing is
    // posted.
    t73.setVariableConfiguration(ValidConfiguration(), false);
    EXPECT_EQ(t73.dataByType(&entry, &size), VRX_NO_DATA);
    EXPECT_FALSE(t73.dataTypeChanged(VRX_T73_VARIABLE_CONFIGURATION)) << "an invalid set-up never reports a change";
    // Giving back a record normally marks it as changed again. An invalid set-up stays silent even
    // then.
    t73.returnDataByType(&entry);
    EXPECT_FALSE(t73.dataTypeChanged(VRX_T73_VARIABLE_CONFIGURATION));

    // With the second argument left out, the set-up counts as valid.
    t73.setVariableConfiguration(ValidConfiguration());
    ASSERT_EQ(t73.dataByType(&entry, &size), VRX_SUCCESS);
    EXPECT_EQ(size, 156u);
    EXPECT_TRUE(SameBytes(*static_cast<T73VariableConfiguration*>(entry.record), ValidConfiguration()));
    EXPECT_TRUE(t73.dataTypeChanged(VRX_T73_VARIABLE_CONFIGURATION));
    EXPECT_FALSE(t73.dataTypeChanged(VRX_T73_VARIABLE_CONFIGURATION));
    t73.returnDataByType(&entry);
    EXPECT_TRUE(t73.dataTypeChanged(VRX_T73_VARIABLE_CONFIGURATION));
}

TEST(T73Object, SamplesComeFromTheRingWhileThereIsOne)
{
    T73 t73("127.0.0.1", "t73");
    DeviceData entry{};
    entry.type = VRX_T73_DATA;
    unsigned size = 0;
    // No ring: the current sample, once it holds a counting interval.
    EXPECT_EQ(t73.dataByType(&entry, &size), VRX_NO_DATA);
    // A real count but no time2, so this sample is held back although it was just set.
    T73Data empty = Sample(1, 5);
    empty.time2 = TimeSpec{};
    t73.setData(empty);
    EXPECT_EQ(t73.dataByType(&entry, &size), VRX_NO_DATA) << "no counting interval: no sample";
    t73.setData(Sample(2, 7));
    ASSERT_EQ(t73.dataByType(&entry, &size), VRX_SUCCESS);
    EXPECT_EQ(size, 56u);
    EXPECT_EQ(static_cast<T73Data*>(entry.record)->counts[0], 7u);
    EXPECT_TRUE(t73.dataTypeChanged(VRX_T73_DATA));
    EXPECT_FALSE(t73.dataTypeChanged(VRX_T73_DATA));
    // Without a ring there is a single current sample, and giving it back marks it as changed
    // again.
    t73.returnDataByType(&entry);
    EXPECT_TRUE(t73.dataTypeChanged(VRX_T73_DATA));

    // A ring: oldest first, 20 while more remain; a sample put back comes again.
    ASSERT_TRUE(t73.CreateSampleRing(8));
    EXPECT_TRUE(t73.dataTypeChanged(VRX_T73_DATA)) << "always offered with a ring";
    // The current sample set earlier, with count 7, does not move into the new ring. A true
    // dataTypeChanged therefore does not promise data when there is a ring.
    EXPECT_EQ(t73.dataByType(&entry, &size), VRX_NO_DATA);
    for (uint32_t i = 1; i <= 3; ++i)
        t73.setData(Sample(int32_t(i), i * 10));
    EXPECT_EQ(t73.storedSamples(), 3u);
    EXPECT_EQ(t73.currentData().counts[0], 30u) << "the newest is also the current sample";
    // Three samples are stored, so taking the first reports that more follow. It is then given
    // back, and the loop below must meet it again at the front.
    ASSERT_EQ(t73.dataByType(&entry, &size), VRX_MORE_DATA);
    EXPECT_EQ(static_cast<T73Data*>(entry.record)->counts[0], 10u);
    t73.returnDataByType(&entry);
    // Drains the ring as a post would: 10 and 20 come with VRX_MORE_DATA, and 30 comes with
    // VRX_SUCCESS because it is the last, which ends the loop.
    std::vector<uint32_t> taken;
    VRX_Error code = VRX_MORE_DATA;
    while (code == VRX_MORE_DATA) {
        code = t73.dataByType(&entry, &size);
        // Stops before the record is read if any other code comes back, since the entry would then
        // hold no new sample.
        ASSERT_TRUE(code == VRX_MORE_DATA || code == VRX_SUCCESS) << code;
        taken.push_back(static_cast<T73Data*>(entry.record)->counts[0]);
    }
    EXPECT_EQ(taken, (std::vector<uint32_t>{10, 20, 30}));
    EXPECT_EQ(t73.dataByType(&entry, &size), VRX_NO_DATA);
    EXPECT_TRUE(t73.dataTypeChanged(VRX_T73_DATA));
    EXPECT_FALSE(t73.CreateSampleRing(0)) << "a ring needs room";
}

// Both commands empty the ring and complete their message, but differ in the current sample:
// initiate clears it, abort leaves the newest one, here 12.
TEST(T73Object, InitiateAndAbortEmptyTheRingAndComplete)
{
    T73 t73("127.0.0.1", "t73");
    ASSERT_TRUE(t73.CreateSampleRing(4));
    struct Case {
        const char* name;
        bool initiate;
    } const cases[] = {{"initiate", true}, {"abort", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Completions::Reset();
        t73.setData(Sample(1, 11));
        t73.setData(Sample(2, 12));
        // The outgoing message carries the callback, and the reply is built around that message.
        // This is how processing the reply can complete the command without any connection.
        VRXLoopOutMessage* out = t73.GetLoopOutMessage(&t73, 0, c.initiate ? 249 : 250, c.name, nullptr, 0,
                                                       VRX_GENERIC_DEVICE_MESSAGE, VRX_PRIORITY_NORMAL);
        out->SetCallback(&Completions::Record);
        VRXLoopInMessage9Bit reply(true, false, false, false, nullptr, 0, out);
        if (c.initiate)
            t73.ProcessInitiate(&reply);
        else
            t73.ProcessAbort(&reply);
        EXPECT_EQ(t73.storedSamples(), 0u);
        EXPECT_EQ(t73.currentData().counts[0], c.initiate ? 0u : 12u) << "only initiate clears the current sample";
        // Waits instead of checking at once, so the test does not depend on the completion being
        // recorded before the processing call returns.
        ASSERT_TRUE(Completions::WaitForCount(1));
        EXPECT_EQ(Completions::Take()[0].error, VRX_SUCCESS);
    }
    // After initiate the current sample is gone from the updates too.
    t73.RemoveSampleRing();
    // With the ring removed, updates come from the current sample. That makes it visible whether
    // initiate really cleared it or only emptied the ring.
    t73.setData(Sample(3, 13));
    VRXLoopOutMessage* out = t73.GetLoopOutMessage(&t73, 0, 249, "initiate", nullptr, 0, VRX_GENERIC_DEVICE_MESSAGE,
                                                   VRX_PRIORITY_NORMAL);
    VRXLoopInMessage9Bit reply(true, false, false, false, nullptr, 0, out);
    t73.ProcessInitiate(&reply);
    DeviceData entry{};
    entry.type = VRX_T73_DATA;
    unsigned size = 0;
    EXPECT_EQ(t73.dataByType(&entry, &size), VRX_NO_DATA);
    EXPECT_FALSE(t73.dataTypeChanged(VRX_T73_DATA));
}

TEST(T73Object, TheModelStatusByteAndTheAcquisitionFlag)
{
    T73 t73("127.0.0.1", "t73");
    // The model byte is bits 16 to 23 of the status word: 0x00FB0000 gives 0xFB, binary 1111 1011.
    // Its bit 2 is clear, so acquisition runs; 0x04 and 0xFF have the bit set and mean stopped.
    struct Case {
        uint32_t word;
        uint8_t byte;
        bool acquiring;
    } const cases[] = {
        {0x00FB0000u, 0xFB, true},  // bit 2 of the byte clear
        {0x00040000u, 0x04, false}, // bit 2 set: stopped
        {0x12000003u, 0x00, true},  // bits outside 16 to 23 are not the model's
        {0x00FF0000u, 0xFF, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        DeviceStatus status{};
        status.status = c.word;
        status.state = 6;
        EXPECT_TRUE(t73.ProcessStatus(status));
        EXPECT_EQ(t73.modelStatus(), c.byte);
        EXPECT_EQ(t73.acquisitionRunning(), c.acquiring);
        // The general status word has to keep the byte too, not just the model's own copy.
        EXPECT_EQ((t73.status() >> 16) & 0xFFu, c.byte);
        EXPECT_EQ(t73.state(), 6);
    }
}

// Each record is sent twice, first with its data and then with a null record. Only the first may
// reach a handler, while both count as updates.
TEST(T73Object, TheSubscriberGetsEachRecordAtItsHandler)
{
    RecordingT73Application application;
    T73Data data = Sample(4, 44);
    T73VariableConfiguration configuration = ValidConfiguration();
    T73EncoderConfiguration encoder{7, 1, 0, 1, 0};
    T73TestPulseConfiguration pulse{};
    pulse.width = 9;
    T73HardwareConfiguration hardware{};
    hardware.highVoltageType[0] = 1;
    T73AuxiliaryReadbacks readbacks{};
    readbacks.value1 = 3;
    T73Calibrations calibrations{};
    calibrations.blocks[2].gain[1] = 1.5f;
    struct Case {
        VRX_DataTypes type;
        void* record;
        unsigned size;
    } const cases[] = {
        {VRX_T73_DATA, &data, 56},
        {VRX_T73_VARIABLE_CONFIGURATION, &configuration, 156},
        {VRX_T73_ENCODER_CONFIGURATION, &encoder, 20},
        {VRX_T73_TEST_PULSE_CONFIGURATION, &pulse, 24},
        {VRX_T73_HARDWARE_CONFIGURATION, &hardware, 32},
        {VRX_T73_AUXILIARY_READBACKS, &readbacks, 36},
        {VRX_T73_CALIBRATIONS, &calibrations, 180},
    };
    for (const Case& c : cases) {
        DeviceData entry{};
        entry.type = c.type;
        entry.record = c.record;
        VRX_Return update(VRX_SUCCESS, c.type, &entry);
        EXPECT_TRUE(application.ProcessUpdates(&update));
        // Without a record: counted, no handler.
        entry.record = nullptr;
        EXPECT_TRUE(application.ProcessUpdates(&update));
    }
    const auto received = application.received();
    // Seven handler calls from fourteen updates, in the order of the table, so entry i can be
    // compared with case i.
    ASSERT_EQ(received.size(), 7u);
    for (size_t i = 0; i < received.size(); ++i) {
        EXPECT_EQ(received[i].type, int(cases[i].type));
        ASSERT_EQ(received[i].bytes.size(), cases[i].size);
        EXPECT_EQ(std::memcmp(received[i].bytes.data(), cases[i].record, cases[i].size), 0);
    }
    // Seven types times two updates each. This is read before the foreign record type is sent, so
    // that one plays no part in the number.
    EXPECT_EQ(application.GetUpdateCount(), 14);
    // Another model's record type is not the T73's.
    DeviceData entry{};
    entry.type = VRX_DataTypes(151);
    VRX_Return other(VRX_SUCCESS, entry.type, &entry);
    EXPECT_FALSE(application.ProcessUpdates(&other));
}

// ---- the checks ----

namespace {

// Comparisons with NaN are false, so a check that only asks whether a value lies above or below a
// limit would let it through. The NaN cases make sure the checks turn it down.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// One change to a valid set-up and what must follow. With an error code the text is the expected
// message; with VRX_SUCCESS the text is unused and corrected describes how the sent record differs
// from the one passed in.
struct SetUpCase {
    const char* name;
    std::function<void(T73VariableConfiguration&)> change;
    VRX_Error code;
    // Compared exactly, so an empty text means that the message must be cleared. Null is only used
    // in cases that succeed.
    const char* text;
    // From the changed copy to what the device receives; null: unchanged.
    std::function<void(T73VariableConfiguration&)> corrected;
};

// Mode 6 is what makes the sweep fields count. The window goes into sweepIncrement and carries the
// sign of the sweep, so a downward sweep from -1 to -4 needs a negative one.
void Sweep(T73VariableConfiguration& c, float start, float end, float window)
{
    c.acquisitionMode = 6;
    c.sweepSettings.sweepStart = start;
    c.sweepSettings.sweepEnd = end;
    c.sweepSettings.sweepIncrement = window;
}

// In a sweep the trigger sources, the polarity and the accumulation mode are zeroed in the sent
// copy, whatever the caller put there.
void SweepCorrections(T73VariableConfiguration& c)
{
    c.startTriggerSource = c.pauseTriggerSource = c.stopTriggerSource = 0;
    c.BNCStartGate = 0;
    c.accumulationMode = 0;
}

// A window needs its low limit below its high one in magnitude, and no limit may pass 5 V either
// way. So 4.9 to 5 is accepted, while 0 to 0, 0.2 to 0.1 and 5.01 are not.
const char* const kLimitRange = "Discriminator limit out of range.";
// The first window has to fit below 5 V. With a window of 0.5 the highest start is 4.5, so 4.6 is
// refused; negative sweeps mirror this.
const char* const kSweepStart = "Sweep start is out of range.";
// The end may not pass 5 V and may not be smaller than the window itself: 5.5 is refused, and so
// is 0.4 with a window of 0.5.
const char* const kSweepEnd = "Sweep end is out of range.";
// Start and end each pass alone but lie closer together than one window: 3 to 3.2 is 0.2, less
// than 0.5.
const char* const kIncompatible = "Sweep start and end are incompatible.";
const char* const kSource = "Invalid trigger source.";

// Each row starts from a fresh valid set-up, so rows don't affect each other. Some rows also pin
// the order of the checks: a window of 5.5 from start 0 would break the start limit as well, since
// 5 - 5.5 is below 0, yet the increment is what gets reported.
const SetUpCase kSetUpCases[] = {
    {"valid as it is", [](T73VariableConfiguration&) {}, VRX_SUCCESS, nullptr, nullptr},
    // Discriminator windows and analog outputs.
    {"low above high", [](T73VariableConfiguration& c) { c.lowLimit[1] = 0.2f, c.highLimit[1] = 0.1f; },
     VRX_OUT_OF_RANGE, kLimitRange, nullptr},
    {"negative window", [](T73VariableConfiguration& c) { c.lowLimit[2] = -0.1f, c.highLimit[2] = -0.2f; },
     VRX_SUCCESS, nullptr, nullptr},
    {"empty window", [](T73VariableConfiguration& c) { c.lowLimit[0] = 0, c.highLimit[0] = 0; }, VRX_OUT_OF_RANGE,
     kLimitRange, nullptr},
    {"mixed polarities", [](T73VariableConfiguration& c) { c.lowLimit[3] = 0.1f, c.highLimit[3] = -0.2f; },
     VRX_OUT_OF_RANGE, "Discriminator limit polarities do not match.", nullptr},
    {"negative low under a zero high", [](T73VariableConfiguration& c) { c.lowLimit[0] = -0.1f, c.highLimit[0] = 0; },
     VRX_OUT_OF_RANGE, kLimitRange, nullptr},
    {"high at 5 V", [](T73VariableConfiguration& c) { c.lowLimit[0] = 4.9f, c.highLimit[0] = 5; }, VRX_SUCCESS,
     nullptr, nullptr},
    {"high above 5 V", [](T73VariableConfiguration& c) { c.highLimit[0] = 5.01f; }, VRX_OUT_OF_RANGE, kLimitRange,
     nullptr},
    {"high below -5 V", [](T73VariableConfiguration& c) { c.lowLimit[1] = -1, c.highLimit[1] = -5.01f; },
     VRX_OUT_OF_RANGE, kLimitRange, nullptr},
    {"limit not a number", [](T73VariableConfiguration& c) { c.highLimit[2] = kNaN; }, VRX_OUT_OF_RANGE, kLimitRange,
     nullptr},
    {"analog output at -5 V", [](T73VariableConfiguration& c) { c.analogOutput[3] = -5; }, VRX_SUCCESS, nullptr,
     nullptr},
    {"analog output above 5 V", [](T73VariableConfiguration& c) { c.analogOutput[1] = 5.01f; }, VRX_OUT_OF_RANGE,
     "Analog output limit out of range.", nullptr},
    {"analog output not a number", [](T73VariableConfiguration& c) { c.analogOutput[0] = kNaN; },
     VRX_OUT_OF_RANGE, "Analog output limit out of range.", nullptr},
    // Trigger modes and sources.
    {"mode 7", [](T73VariableConfiguration& c) { c.acquisitionMode = 7; }, VRX_OUT_OF_RANGE, "", nullptr},
    {"mode -1", [](T73VariableConfiguration& c) { c.acquisitionMode = -1; }, VRX_OUT_OF_RANGE, "", nullptr},
    {"start source 4", [](T73VariableConfiguration& c) { c.startTriggerSource = 4; }, VRX_OUT_OF_RANGE, kSource,
     nullptr},
    {"pause source 4", [](T73VariableConfiguration& c) { c.pauseTriggerSource = 4; }, VRX_OUT_OF_RANGE, kSource,
     nullptr},
    {"stop source 4", [](T73VariableConfiguration& c) { c.stopTriggerSource = 4; }, VRX_OUT_OF_RANGE, kSource,
     nullptr},
    {"polarity 2", [](T73VariableConfiguration& c) { c.BNCStartGate = 2; }, VRX_OUT_OF_RANGE,
     "Invalid trigger polarity.", nullptr},
    {"pause and stop on one source",
     [](T73VariableConfiguration& c) { c.pauseTriggerSource = 1, c.stopTriggerSource = 1; }, VRX_OUT_OF_RANGE,
     "Cannot use the same source for pause and stop trigger.", nullptr},
    {"mode 3 has no pause", [](T73VariableConfiguration& c) {
         // Pause and stop on source 1 would be refused in a mode that has both. Mode 3 clears the
         // pause source before that check, so the set-up passes and the stop source is kept.
         c.acquisitionMode = 3, c.pauseTriggerSource = 1, c.stopTriggerSource = 1;
     },
     VRX_SUCCESS, nullptr, [](T73VariableConfiguration& c) { c.pauseTriggerSource = 0; }},
    {"mode 2 has neither pause nor stop",
     [](T73VariableConfiguration& c) { c.acquisitionMode = 2, c.pauseTriggerSource = 1, c.stopTriggerSource = 2; },
     VRX_SUCCESS, nullptr, [](T73VariableConfiguration& c) { c.pauseTriggerSource = c.stopTriggerSource = 0; }},
    {"mode 5 has no stop", [](T73VariableConfiguration& c) { c.acquisitionMode = 5, c.stopTriggerSource = 1; },
     VRX_SUCCESS, nullptr, [](T73VariableConfiguration& c) { c.stopTriggerSource = 0; }},
    {"mode 4 holds after one burst",
     [](T73VariableConfiguration& c) {
         // The burst count of 500 becomes 1, and the buffer of 100 follows it down to 1, since a
         // buffer may not be larger than its burst. The row after this one starts from source 1
         // and keeps its buffer of 100.
         c.acquisitionMode = 4, c.burstCount = 500, c.burstBufferSize = 100, c.pauseTriggerSource = 1;
     },
     VRX_SUCCESS, nullptr,
     [](T73VariableConfiguration& c) { c.burstCount = 1, c.burstBufferSize = 1, c.pauseTriggerSource = 0; }},
    {"mode 4 on the BNC start keeps its buffer",
     [](T73VariableConfiguration& c) { c.acquisitionMode = 4, c.startTriggerSource = 1, c.burstBufferSize = 100; },
     VRX_SUCCESS, nullptr, [](T73VariableConfiguration& c) { c.burstCount = 1; }},
    {"mode 1 takes no sources",
     [](T73VariableConfiguration& c) {
         // Source 9 would be refused elsewhere, where even 4 is out of range. It passes here
         // because mode 1 clears the sources before they are checked.
         c.acquisitionMode = 1, c.startTriggerSource = 3, c.pauseTriggerSource = 3, c.stopTriggerSource = 9;
         c.BNCStartGate = 1;
     },
     VRX_SUCCESS, nullptr,
     [](T73VariableConfiguration& c) {
         c.startTriggerSource = c.pauseTriggerSource = c.stopTriggerSource = 0, c.BNCStartGate = 0;
     }},
    // Buffers and accumulation.
    {"burst below the buffer", [](T73VariableConfiguration& c) { c.burstCount = 10, c.burstBufferSize = 100; },
     VRX_SUCCESS, nullptr, [](T73VariableConfiguration& c) { c.burstBufferSize = 10; }},
    {"no burst keeps the buffer", [](T73VariableConfiguration& c) { c.burstBufferSize = 100; }, VRX_SUCCESS,
     nullptr, nullptr},
    {"buffer at 65535", [](T73VariableConfiguration& c) { c.burstBufferSize = 65535; }, VRX_SUCCESS, nullptr,
     nullptr},
    {"buffer of 65536", [](T73VariableConfiguration& c) { c.burstBufferSize = 65536; }, VRX_OUT_OF_RANGE,
     "Invalid burst size.", nullptr},
    {"burst of 65536", [](T73VariableConfiguration& c) { c.burstCount = 65536; }, VRX_OUT_OF_RANGE,
     "Invalid burst size.", nullptr},
    {"accumulate 2 becomes 0", [](T73VariableConfiguration& c) { c.accumulationMode = 2; }, VRX_SUCCESS, nullptr,
     [](T73VariableConfiguration& c) { c.accumulationMode = 0; }},
    {"accumulate 1 stays", [](T73VariableConfiguration& c) { c.accumulationMode = 1; }, VRX_SUCCESS, nullptr,
     nullptr},
    // The discriminator sweep.
    {"sweep 1 to 4 V by 0.5",
     [](T73VariableConfiguration& c) {
         // A polarity of 5 is out of range in other modes but is zeroed for a sweep, together with
         // the start source and the accumulation mode. The row passes only if that happens before
         // the checks.
         Sweep(c, 1, 4, 0.5f);
         c.startTriggerSource = 1, c.BNCStartGate = 5, c.accumulationMode = 1;
     },
     VRX_SUCCESS, nullptr, SweepCorrections},
    {"sweep -1 to -4 V by -0.5", [](T73VariableConfiguration& c) { Sweep(c, -1, -4, -0.5f); }, VRX_SUCCESS,
     nullptr, SweepCorrections},
    {"sweep start above 5 V less the window", [](T73VariableConfiguration& c) { Sweep(c, 4.6f, 5, 0.5f); },
     VRX_OUT_OF_RANGE, kSweepStart, nullptr},
    {"sweep start below -5 V less the window", [](T73VariableConfiguration& c) { Sweep(c, -4.6f, -5, -0.5f); },
     VRX_OUT_OF_RANGE, kSweepStart, nullptr},
    {"sweep start and end of both signs", [](T73VariableConfiguration& c) { Sweep(c, 1, -4, -0.5f); },
     VRX_OUT_OF_RANGE, "Sweep start/end/increment polarities do not match.", nullptr},
    {"sweep window against the end", [](T73VariableConfiguration& c) { Sweep(c, 1, 4, -0.5f); }, VRX_OUT_OF_RANGE,
     "Sweep start/end/increment polarities do not match.", nullptr},
    {"sweep window too fine", [](T73VariableConfiguration& c) { Sweep(c, 1, 4, 0.0001f); }, VRX_OUT_OF_RANGE,
     "Sweep increment out of range.", nullptr},
    {"sweep window too wide", [](T73VariableConfiguration& c) { Sweep(c, 0, 5, 5.5f); }, VRX_OUT_OF_RANGE,
     "Sweep increment out of range.", nullptr},
    {"sweep window not a number", [](T73VariableConfiguration& c) { Sweep(c, 1, 4, kNaN); }, VRX_OUT_OF_RANGE,
     "Sweep increment out of range.", nullptr},
    {"sweep end above 5 V", [](T73VariableConfiguration& c) { Sweep(c, 1, 5.5f, 0.5f); }, VRX_OUT_OF_RANGE,
     kSweepEnd, nullptr},
    {"sweep end inside the first window", [](T73VariableConfiguration& c) { Sweep(c, 0, 0.4f, 0.5f); },
     VRX_OUT_OF_RANGE, kSweepEnd, nullptr},
    {"sweep end below -5 V", [](T73VariableConfiguration& c) { Sweep(c, -1, -5.5f, -0.5f); }, VRX_OUT_OF_RANGE,
     kSweepEnd, nullptr},
    {"sweep shorter than one window", [](T73VariableConfiguration& c) { Sweep(c, 3, 3.2f, 0.5f); },
     VRX_OUT_OF_RANGE, kIncompatible, nullptr},
    {"negative sweep shorter than one window", [](T73VariableConfiguration& c) { Sweep(c, -3, -3.2f, -0.5f); },
     VRX_OUT_OF_RANGE, kIncompatible, nullptr},
};

} // namespace

// Runs the table through the synchronous form against a recorder in place of the device, so the
// test sees exactly which record would have been sent.
TEST_F(T73OnRecorder, EveryCheckOfTheSetUp)
{
    for (const SetUpCase& c : kSetUpCases) {
        SCOPED_TRACE(c.name);
        T73VariableConfiguration configuration = ValidConfiguration();
        c.change(configuration);
        VRX_Return result;
        // A text no check produces. If a refusal left the message alone, the rows that expect an
        // empty text would fail on it.
        result.message = "before";
        const bool wentThrough = t73->SetConfiguration(configuration, &result);
        // Taken in every round, also when a refusal is expected, so that a call sent by mistake
        // shows up in its own case.
        const std::vector<ModelCall> calls = TakeCalls();
        EXPECT_EQ(result.error, c.code);
        if (c.code != VRX_SUCCESS) {
            EXPECT_FALSE(wentThrough);
            EXPECT_EQ(result.message, c.text);
            EXPECT_TRUE(calls.empty()) << "nothing is sent";
            continue;
        }
        EXPECT_TRUE(wentThrough);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].operation, "SetConfiguration");
        // The expectation starts from what the caller passed and applies only the listed
        // corrections. Comparing the whole record also catches a change to a field that no row
        // mentions.
        T73VariableConfiguration expected = configuration;
        if (c.corrected)
            c.corrected(expected);
        EXPECT_TRUE(SameBytes(As<T73VariableConfiguration>(calls[0]), expected));
    }
    // The direct form answers the same codes.
    T73VariableConfiguration bad = ValidConfiguration();
    // The same fault as in the polarity row. The direct form has no message to give, only the
    // code.
    bad.BNCStartGate = 2;
    EXPECT_EQ(t73->SetConfiguration(bad), VRX_OUT_OF_RANGE);
    EXPECT_EQ(t73->SetConfiguration(ValidConfiguration()), VRX_SUCCESS);
}

TEST_F(T73OnRecorder, TheEncoderMaximumAndTheCalibrationGains)
{
    // The highest maximum accepted is 65535, tried together with its neighbour 65536. The largest
    // 32-bit value shows that the maximum isn't taken for a negative number.
    struct EncoderCase {
        uint32_t maximum;
        VRX_Error code;
    } const encoderCases[] = {{0, VRX_SUCCESS}, {65535, VRX_SUCCESS}, {65536, VRX_OUT_OF_RANGE},
                              {0xFFFFFFFFu, VRX_OUT_OF_RANGE}};
    for (const EncoderCase& c : encoderCases) {
        SCOPED_TRACE(c.maximum);
        T73EncoderConfiguration encoder{c.maximum, 1, 1, 1, 0};
        VRX_Return result;
        EXPECT_EQ(t73->SetEncoderConfiguration(encoder, &result), c.code == VRX_SUCCESS);
        EXPECT_EQ(result.error, c.code);
        const auto calls = TakeCalls();
        if (c.code == VRX_SUCCESS) {
            ASSERT_EQ(calls.size(), 1u);
            // The encoder record goes out as it is; unlike the set-up it gets no corrections.
            EXPECT_TRUE(SameBytes(As<T73EncoderConfiguration>(calls[0]), encoder));
        } else {
            EXPECT_EQ(result.message, "Invalid max encoder value.");
            EXPECT_TRUE(calls.empty());
        }
    }

    const char* const dac = "HV DAC gain is out of range.  Check jumpers.";
    const char* const adc = "HV ADC gain is out of range.  Check jumpers.";
    // Channel 1 carries the case; the others have no supply (their gains
    // are never looked at).
    struct GainCase {
        // The DAC gain must lie within 10 percent of 32767 / full scale, with the sign of the
        // supply. For 2000 V that is 16.38, so 14.75 to 18.02, and 14.74 and 18.03 fail. The ADC
        // gain of kind 1 is near 2000 / 32767 = 0.0610, where 0.0549 and 0.0672 are just outside.
        // Kind 0 has another window: 0.1 passes, 0.0915 and 0.1120 do not.
        const char* name;
        int32_t fullScale;
        int32_t kind;
        float dacGain;
        float adcGain;
        const char* text;
    } const gainCases[] = {
        {"2000 V, both in their windows", 2000, 1, 16.38f, 0.061f, nullptr},
        {"DAC gain at the lower bound", 2000, 1, float(0.9 * 32767 / 2000), 0.061f, nullptr},
        {"DAC gain at the upper bound", 2000, 1, float(1.1 * 32767 / 2000), 0.061f, nullptr},
        {"DAC gain below", 2000, 1, 14.74f, 0.061f, dac},
        {"DAC gain above", 2000, 1, 18.03f, 0.061f, dac},
        {"DAC gain not a number", 2000, 1, kNaN, 0.061f, dac},
        {"negative supply, negative DAC gain", -2000, 1, -16.38f, 0.061f, nullptr},
        {"negative supply, positive DAC gain", -2000, 1, 16.38f, 0.061f, dac},
        {"read-back ADC gain below", 2000, 1, 16.38f, 0.0549f, adc},
        {"read-back ADC gain above", 2000, 1, 16.38f, 0.0672f, adc},
        // A negative supply reads back through the window of its magnitude.
        {"negative supply, read-back ADC gain", -2000, 1, -16.38f, 0.061f, nullptr},
        {"negative supply, read-back ADC gain above", -2000, 1, -16.38f, 0.0672f, adc},
        {"negative supply, negative read-back ADC gain", -2000, 1, -16.38f, -0.061f, adc},
        {"plain ADC gain", 2000, 0, 16.38f, 0.1f, nullptr},
        {"plain ADC gain below", 2000, 0, 16.38f, 0.0915f, adc},
        {"plain ADC gain above", 2000, 0, 16.38f, 0.1120f, adc},
        {"no supply: gains skipped", 0, 1, 0, 0, nullptr},
    };
    for (const GainCase& c : gainCases) {
        SCOPED_TRACE(c.name);
        T73HardwareConfiguration hardware{};
        hardware.highVoltageMaximum[1] = c.fullScale;
        hardware.highVoltageType[1] = c.kind;
        // Has to come before SetCalibration, which takes the full scale and the kind from the
        // stored hardware configuration.
        t73->setHardwareConfiguration(hardware);
        T73Calibrations calibrations{};
        calibrations.blocks[T73_CAL_HIGH_VOLTAGE_DAC].gain[1] = c.dacGain;
        calibrations.blocks[T73_CAL_HIGH_VOLTAGE_ADC].gain[1] = c.adcGain;
        // Far outside any window above, but channel 0 has a full scale of 0, so it must be
        // skipped.
        calibrations.blocks[T73_CAL_HIGH_VOLTAGE_DAC].gain[0] = 999; // a channel without supply
        // Has nothing to do with the gains. It is there so the comparison of the sent record
        // covers a block that isn't checked.
        calibrations.blocks[T73_CAL_LOWER_LIMIT_DAC].validMask = 0x5;
        VRX_Return result;
        const bool wentThrough = t73->SetCalibration(calibrations, &result);
        const auto calls = TakeCalls();
        if (!c.text) {
            EXPECT_TRUE(wentThrough);
            EXPECT_EQ(result.error, VRX_SUCCESS);
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_TRUE(SameBytes(As<T73Calibrations>(calls[0]), calibrations));
        } else {
            EXPECT_FALSE(wentThrough);
            // Bad gains have a code of their own, distinct from the VRX_OUT_OF_RANGE of the set-up
            // and the encoder.
            EXPECT_EQ(result.error, VRX_GAIN_OUT_OF_RANGE);
            EXPECT_EQ(result.message, c.text);
            EXPECT_TRUE(calls.empty());
        }
    }
}

// The hardware configuration the device posts is what the gains are
// checked against: a posted 2000 V supply on channel 1 sets its windows.
TEST_F(T73OnRecorder, TheGainsAreCheckedAgainstThePostedHardwareConfiguration)
{
    // Sent as a posted update instead of through the setter used in the test above, so this covers
    // the path the record takes when it comes from a device.
    T73HardwareConfiguration hardware{};
    hardware.highVoltageMaximum[1] = 2000;
    hardware.highVoltageType[1] = 1;
    DeviceData entry{};
    entry.type = VRX_T73_HARDWARE_CONFIGURATION;
    entry.record = &hardware;
    DeviceMessage block{};
    block.status.state = 4;
    block.count = 1;
    block.updates = &entry;
    ASSERT_TRUE(t73->ProcessRPCUpdateMessage(&block));
    EXPECT_TRUE(SameBytes(t73->hardwareConfiguration(), hardware)) << "the posted record is kept";

    // Without a supply on channel 1 its gains would be skipped and 100 would pass. The refusal
    // therefore proves that the posted 2000 V was used. The lower bound is 0.9 * 32767 / 2000 =
    // 14.745, so 14.7 is just below it.
    struct {
        const char* name;
        float dacGain;
        VRX_Error code;
    } const cases[] = {
        {"a DAC gain of 100", 100.0f, VRX_GAIN_OUT_OF_RANGE},
        {"a DAC gain below its window", 14.7f, VRX_GAIN_OUT_OF_RANGE},
        {"a DAC gain in its window", 16.38f, VRX_SUCCESS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        T73Calibrations calibrations{};
        calibrations.blocks[T73_CAL_HIGH_VOLTAGE_DAC].gain[1] = c.dacGain;
        calibrations.blocks[T73_CAL_HIGH_VOLTAGE_ADC].gain[1] = 0.061f;
        VRX_Return result;
        EXPECT_EQ(t73->SetCalibration(calibrations, &result), c.code == VRX_SUCCESS);
        EXPECT_EQ(result.error, c.code) << result.message;
        EXPECT_EQ(TakeCalls().size(), c.code == VRX_SUCCESS ? 1u : 0u);
    }
}

// These commands have nothing to validate, so the argument bytes and the device's answer must pass
// through unchanged.
TEST_F(T73OnRecorder, OperationsWithoutChecksPassTheirArgumentsAndTheAnswer)
{
    // An error code and a text that no local check gives, so finding them in the result shows that
    // they came from the model side.
    t73->model()->Answer(VRX_SOFT_LIMITS, "from the device");
    T73TestPulseConfiguration pulse{{1, 0, 1, 0}, 4000, 20};
    // The integer arguments are written out as four bytes with the lowest first, so 2 is 02 00 00
    // 00 and -1 is four times FF. This holds on a little-endian host.
    struct Case {
        const char* operation;
        std::function<bool(VRX_Return*)> call;
        std::vector<uint8_t> bytes;
    } const cases[] = {
        {"SaveConfiguration", [&](VRX_Return* r) { return t73->SaveConfiguration(r); }, {}},
        {"SetTestPulseConfiguration", [&](VRX_Return* r) { return t73->SetTestPulseConfiguration(pulse, r); },
         std::vector<uint8_t>(reinterpret_cast<uint8_t*>(&pulse), reinterpret_cast<uint8_t*>(&pulse) + 24)},
        {"ZeroEncoder", [&](VRX_Return* r) { return t73->ZeroEncoder(r); }, {}},
        {"CalibrateDiscriminators", [&](VRX_Return* r) { return t73->CalibrateDiscriminators(2, r); }, {2, 0, 0, 0}},
        {"CalibrateHV", [&](VRX_Return* r) { return t73->CalibrateHV(3, r); }, {3, 0, 0, 0}},
        {"ClearCalibration", [&](VRX_Return* r) { return t73->ClearCalibration(r); }, {}},
        {"ClearOverflow", [&](VRX_Return* r) { return t73->ClearOverflow(-1, r); }, {0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        VRX_Return result;
        // True although the code is an error: the bool says that the command was carried to the
        // device and answered, and the code says what the answer was.
        EXPECT_TRUE(c.call(&result));
        EXPECT_EQ(result.error, VRX_SOFT_LIMITS);
        EXPECT_EQ(result.message, "from the device");
        const auto calls = TakeCalls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].operation, c.operation);
        EXPECT_EQ(calls[0].bytes, c.bytes);
    }
    // With a model client present both succeed; without one, ReloadSavedConfiguration returns
    // false, as the stopped T73 shows.
    EXPECT_TRUE(t73->ReloadSavedConfiguration());
    EXPECT_TRUE(t73->ReSaveConfiguration());
}

// ---- end to end ----

namespace {

// Puts both ends into one process: a played T73 that records what reaches it, and a real-role T73
// made from an element that talks to it over loopback. The ends are started played first, and
// taken down in reverse.
class T73EndToEnd : public ::testing::Test {
protected:
    // Both T73s have this serial number, since the device id derived from it is how a request
    // finds the device it is meant for.
    static constexpr const char* kSerial = "0000007373";

    void SetUp() override
    {
        // A skip leaves SetUp right here, but TearDown still runs. That is why TearDown tests its
        // pointers before using them.
        if (!PortmapperAvailable())
            GTEST_SKIP() << "no port mapper on 127.0.0.1";
        side.reset(new ScopedScriptedSide(T73_DEVICE));
        // The T73 itself, played in this process; the id map is the
        // process's and names the played one.
        played.reset(new PlayedT73("127.0.0.1", "played", T73_DEVICE, nullptr, &device));
        played->setSerialNumber(kSerial);
        played->setThisDevice(true);
        // Has to be up before the real-role T73 starts, because that one connects during its
        // StartUp.
        ASSERT_TRUE(played->StartUp());
        // This computer's RPC host and the T73 it talks to, made from its element.
        local.reset(new VRXRPCHost("127.0.0.1", "pc", nullptr));
        local->setCreationSource(VRX_CREATION_APPLICATION);
        local->setThisDevice(true);
        ASSERT_TRUE(local->StartUp());
        std::string error;
        VRXDeviceNX* made = VRXDeviceNX::CreateFromXML(
            XMLNode::parseString((std::string("<loopcontroller type='T73' name='t73' ip='127.0.0.1' "
                                              "timeout='3000' sn='") +
                                  kSerial + "'/>")
                                     .c_str(),
                                 "loopcontroller"),
            nullptr, &error);
        // A cast from null gives null, so the ASSERT below covers both a device that was not made
        // and one of another type. The error text tells the first apart.
        real.reset(dynamic_cast<T73*>(made));
        ASSERT_NE(real, nullptr) << error;
        ASSERT_TRUE(real->StartUp());
        ASSERT_TRUE(real->isConnected());
    }
    void TearDown() override
    {
        if (real) {
            // The subscriber is a local of the test body and is already destroyed when TearDown
            // runs, so it is detached before anything else can deliver to it.
            real->setApplicationSubscriber(nullptr);
            real->Shutdown();
        }
        // The real-role device goes first, while its host and the played device it talks to still
        // exist. The scripted side, which was set up first, goes last.
        real.reset();
        local.reset();
        if (played)
            played->Shutdown();
        played.reset();
        side.reset();
    }
    // Copies the calls and then clears them, so a later check only sees what came after this one.
    std::vector<ModelCall> TakePlayedCalls()
    {
        std::vector<ModelCall> calls = played->side.Calls();
        played->side.Clear();
        return calls;
    }

    // The played T73 holds a pointer to this system. As the earlier member it is destroyed later,
    // so the pointer stays good for as long as the device exists.
    VRXSystem device;
    std::unique_ptr<PlayedT73> played;
    std::unique_ptr<VRXRPCHost> local;
    std::unique_ptr<T73> real;

private:
    std::unique_ptr<ScopedScriptedSide> side;
};

} // namespace

TEST_F(T73EndToEnd, EveryCommandInItsThreeFormsReachesThePlayedDevice)
{
    // The model client is what carries commands over RPC, so only the real-role T73 has one after
    // StartUp.
    EXPECT_NE(dynamic_cast<T73_Client*>(real->modelImplementation()), nullptr);
    EXPECT_EQ(real->rpcTimeout(), std::chrono::milliseconds(3000));
    EXPECT_EQ(dynamic_cast<T73_Client*>(played->modelImplementation()), nullptr) << "a played device has no model client";
    // An unusual answer set on the played device; when it turns up at the caller it must have made
    // the whole way back.
    played->side.Answer(VRX_SOFT_LIMITS, "device says so");

    // Mode 4 shows that what goes out is the corrected copy.
    T73VariableConfiguration configuration = ValidConfiguration();
    configuration.acquisitionMode = 4;
    configuration.burstCount = 500;
    configuration.burstBufferSize = 100;
    // What the device must see for mode 4: the burst of 500 becomes 1 and the buffer of 100
    // becomes 1.
    T73VariableConfiguration sent = configuration;
    sent.burstCount = 1;
    sent.burstBufferSize = 1;
    T73EncoderConfiguration encoder{0, 1, 1, 1, 7};
    T73TestPulseConfiguration pulse{{0, 1, 0, 1}, 2000000, 50};
    T73Calibrations calibrations{};
    calibrations.blocks[0].validMask = 0x1;
    calibrations.blocks[1].validMask = 0xE;
    calibrations.blocks[2].offset[3] = -0.25f;

    // The three forms differ in where the answer appears: in the VRX_Return, as the returned code,
    // or in the completion callback. The bool of the queued form only tells whether the command
    // was accepted for processing.
    typedef std::function<bool(VRX_Return*)> Synchronous;
    typedef std::function<int16_t()> Direct;
    typedef std::function<bool(VRXCompletionFunction)> Queued;
    // One row per command, with all three forms tied to the same arguments, so one set of expected
    // bytes serves for the three.
    struct Case {
        const char* operation;
        std::vector<uint8_t> bytes;
        Synchronous synchronous;
        Direct direct;
        Queued queued;
    } const cases[] = {
        {"SetConfiguration", BytesOf(sent), [&](VRX_Return* r) { return real->SetConfiguration(configuration, r); },
         [&] { return real->SetConfiguration(configuration); },
         [&](VRXCompletionFunction f) { return real->SetConfiguration(configuration, VRX_PRIORITY_NORMAL, f); }},
        {"SaveConfiguration", {}, [&](VRX_Return* r) { return real->SaveConfiguration(r); },
         [&] { return real->SaveConfiguration(); },
         [&](VRXCompletionFunction f) { return real->SaveConfiguration(VRX_PRIORITY_NORMAL, f); }},
        {"SetEncoderConfiguration", BytesOf(encoder),
         [&](VRX_Return* r) { return real->SetEncoderConfiguration(encoder, r); },
         [&] { return real->SetEncoderConfiguration(encoder); },
         [&](VRXCompletionFunction f) { return real->SetEncoderConfiguration(encoder, VRX_PRIORITY_NORMAL, f); }},
        {"SetTestPulseConfiguration", BytesOf(pulse),
         [&](VRX_Return* r) { return real->SetTestPulseConfiguration(pulse, r); },
         [&] { return real->SetTestPulseConfiguration(pulse); },
         [&](VRXCompletionFunction f) { return real->SetTestPulseConfiguration(pulse, VRX_PRIORITY_HIGH, f); }},
        {"ZeroEncoder", {}, [&](VRX_Return* r) { return real->ZeroEncoder(r); }, [&] { return real->ZeroEncoder(); },
         [&](VRXCompletionFunction f) { return real->ZeroEncoder(VRX_PRIORITY_LOW, f); }},
        {"CalibrateDiscriminators", {1, 0, 0, 0}, [&](VRX_Return* r) { return real->CalibrateDiscriminators(1, r); },
         [&] { return real->CalibrateDiscriminators(1); },
         [&](VRXCompletionFunction f) { return real->CalibrateDiscriminators(1, VRX_PRIORITY_NORMAL, f); }},
        {"CalibrateHV", {2, 0, 0, 0}, [&](VRX_Return* r) { return real->CalibrateHV(2, r); },
         [&] { return real->CalibrateHV(2); },
         [&](VRXCompletionFunction f) { return real->CalibrateHV(2, VRX_PRIORITY_NORMAL, f); }},
        {"SetCalibration", BytesOf(calibrations), [&](VRX_Return* r) { return real->SetCalibration(calibrations, r); },
         [&] { return real->SetCalibration(calibrations); },
         [&](VRXCompletionFunction f) { return real->SetCalibration(calibrations, VRX_PRIORITY_NORMAL, f); }},
        {"ClearCalibration", {}, [&](VRX_Return* r) { return real->ClearCalibration(r); },
         [&] { return real->ClearCalibration(); },
         [&](VRXCompletionFunction f) { return real->ClearCalibration(VRX_PRIORITY_NORMAL, f); }},
        {"ClearOverflow", {0xFF, 0xFF, 0xFF, 0xFF}, [&](VRX_Return* r) { return real->ClearOverflow(-1, r); },
         [&] { return real->ClearOverflow(-1); },
         [&](VRXCompletionFunction f) { return real->ClearOverflow(-1, VRX_PRIORITY_NORMAL, f); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        VRX_Return result;
        EXPECT_TRUE(c.synchronous(&result)) << result.message;
        EXPECT_EQ(result.error, VRX_SOFT_LIMITS);
        EXPECT_EQ(result.message, "device says so");
        EXPECT_EQ(c.direct(), VRX_SOFT_LIMITS);
        ASSERT_TRUE(c.queued(&Completions::Record));
        // Also needed before the calls are counted: until the queued command has completed, its
        // call may not have reached the played device and only two would be found.
        ASSERT_TRUE(Completions::WaitForCount(1));
        EXPECT_EQ(Completions::Take()[0].error, VRX_SOFT_LIMITS);
        const std::vector<ModelCall> calls = TakePlayedCalls();
        // One call for each form, and all three with the same operation and bytes.
        ASSERT_EQ(calls.size(), 3u);
        for (const ModelCall& call : calls) {
            EXPECT_EQ(call.operation, c.operation);
            EXPECT_EQ(call.bytes, c.bytes);
        }
    }

    // A failed check answers at once in every form; nothing goes out.
    T73VariableConfiguration bad = ValidConfiguration();
    // One volt above the analog output limit of 5 V.
    bad.analogOutput[2] = 6;
    VRX_Return refused;
    EXPECT_FALSE(real->SetConfiguration(bad, &refused));
    EXPECT_EQ(refused.message, "Analog output limit out of range.");
    EXPECT_EQ(real->SetConfiguration(bad), VRX_OUT_OF_RANGE);
    // The queued form returns true even for a set-up that fails its check. The refusal comes
    // through the callback, so a caller that only looks at the bool would miss it.
    ASSERT_TRUE(real->SetConfiguration(bad, VRX_PRIORITY_NORMAL, &Completions::Record));
    ASSERT_TRUE(Completions::WaitForCount(1));
    EXPECT_EQ(Completions::Take()[0].error, VRX_OUT_OF_RANGE);
    EXPECT_TRUE(TakePlayedCalls().empty());
    EXPECT_TRUE(real->ReloadSavedConfiguration());
    EXPECT_TRUE(real->ReSaveConfiguration());
}

// Queued messages carry a command number and raw bytes, so their length has to be checked before
// the bytes are read as a record.
TEST_F(T73EndToEnd, TheProgramAnswersItsVersionAndQueuedCommandsOfTheWrongShapeAreRefused)
{
    EXPECT_EQ(ModelInterfaceVersion(*real), "0.0.2.1");
    // The RPC library's code for a procedure the program does not have: the program is reached,
    // but number 12 is not served.
    EXPECT_EQ(CallModelProcedure(*real, 12), RPC_PROCUNAVAIL);

    // Lengths that miss the record: the set-up takes 156 bytes, so 155 and 157 are refused, and
    // calibrations take 180, so 179 is. An integer argument needs exactly 4. Commands 12 and 1 are
    // unknown here, and for them the length doesn't matter.
    struct Case {
        uint8_t command;
        uint32_t length;
        VRX_Error code;
    } const cases[] = {
        {T73_SET_CONFIGURATION, 155, VRX_LENGTH_ERROR}, {T73_SET_CONFIGURATION, 157, VRX_LENGTH_ERROR},
        {T73_SET_ENCODER_CONFIGURATION, 19, VRX_LENGTH_ERROR}, {T73_SET_TEST_PULSE_CONFIGURATION, 0, VRX_LENGTH_ERROR},
        {T73_CALIBRATE_DISCRIMINATORS, 3, VRX_LENGTH_ERROR},   {T73_CALIBRATE_HV, 5, VRX_LENGTH_ERROR},
        {T73_SET_CALIBRATION, 179, VRX_LENGTH_ERROR},           {T73_CLEAR_OVERFLOW, 0, VRX_LENGTH_ERROR},
        {12, 0, VRX_NOT_SUPPORTED},                             {1, 4, VRX_NOT_SUPPORTED},
    };
    // Larger than the longest length in the table, 179, so the message never reads past its end.
    std::vector<uint8_t> payload(200, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.command) + "/" + std::to_string(c.length));
        // Built by hand because the typed commands derive the length from their record and can't
        // produce a wrong one. Length 0 goes with a null pointer.
        VRXLoopOutMessage* message =
            real->GetLoopOutMessage(real.get(), 0, c.command, "T73_Shape", c.length ? payload.data() : nullptr, c.length,
                                    VRX_DEVICE_SPECIFIC_MESSAGE, VRX_PRIORITY_NORMAL);
        message->SetCallback(&Completions::Record);
        // Accepted for processing even when malformed; the error is delivered to the callback, as
        // with a failed check.
        ASSERT_TRUE(real->ProcessOutMessage(message));
        ASSERT_TRUE(Completions::WaitForCount(1));
        EXPECT_EQ(Completions::Take()[0].error, c.code);
    }
    EXPECT_TRUE(TakePlayedCalls().empty()) << "nothing was sent";
}

TEST_F(T73EndToEnd, ThePlayedDevicesUpdatesReachTheSubscriber)
{
    // Declared before the delivery object, so it is destroyed after it and outlives the delivery
    // of updates.
    RecordingT73Application application;
    real->setApplicationSubscriber(&application);
    ScopedDelivery delivery(played.get(), real.get());
    // Subscribed on change, so a record is posted only when dataTypeChanged reports it. The last
    // check of this test depends on that.
    for (VRX_DataTypes type : {VRX_T73_DATA, VRX_T73_VARIABLE_CONFIGURATION, VRX_T73_ENCODER_CONFIGURATION,
                               VRX_T73_HARDWARE_CONFIGURATION, VRX_T73_AUXILIARY_READBACKS,
                               VRX_T73_TEST_PULSE_CONFIGURATION, VRX_T73_CALIBRATIONS})
        real->AddSubscription(DataUpdateSubscription{type, UPDATE_ON_CHANGE});
    VRX_Return registered;
    ASSERT_TRUE(real->AddHostToUpdateList(&registered)) << registered.message;
    ASSERT_EQ(registered.error, VRX_SUCCESS);

    // An invalid set-up stays home; the other records and the samples go.
    played->setVariableConfiguration(ValidConfiguration(), false);
    T73EncoderConfiguration encoder{300, 0, 1, 0, 5};
    played->setEncoderConfiguration(encoder);
    T73HardwareConfiguration hardware{{1, 0, 1, 0}, {2000, 0, -1500, 0}};
    played->setHardwareConfiguration(hardware);
    T73AuxiliaryReadbacks readbacks{};
    readbacks.readbacks1[3] = -1499.5f;
    played->setAuxiliaryReadbacks(readbacks);
    T73TestPulseConfiguration pulse{{1, 1, 0, 0}, 1000, 10};
    played->setTestPulseConfiguration(pulse);
    T73Calibrations calibrations{};
    calibrations.blocks[0].validMask = 0x1;
    calibrations.blocks[4].validMask = 0x8;
    calibrations.blocks[4].gain[3] = 0.05f;
    played->setCalibrations(calibrations);
    // Made before the samples are set. Without a ring only the newest of the three would be left
    // to post.
    ASSERT_TRUE(played->CreateSampleRing(100));
    for (uint32_t i = 1; i <= 3; ++i)
        played->setData(Sample(int32_t(i), 1000 + i));
    ASSERT_TRUE(played->PostUpdate(UpdateRates(100)));
    // The checks below take the first record of the other types without waiting, so they count on
    // those having arrived by the end of these two waits.
    ASSERT_TRUE(WaitFor([&] { return application.ofType(VRX_T73_CALIBRATIONS).size() == 1; }));
    ASSERT_TRUE(WaitFor([&] { return application.ofType(VRX_T73_DATA).size() == 3; }));

    const auto samples = application.ofType(VRX_T73_DATA);
    for (uint32_t i = 0; i < 3; ++i) {
        T73Data sample{};
        // Copied out instead of cast, because the bytes sit in a plain byte buffer and not in a
        // T73Data object.
        std::memcpy(&sample, samples[i].bytes.data(), sizeof sample);
        // The samples were set with 1000 + i for i from 1, so the first to arrive has count 1001
        // and the last 1003.
        EXPECT_EQ(sample.counts[0], 1001 + i) << "oldest first";
        EXPECT_EQ(sample.time2.tv_nsec, 100000000);
    }
    EXPECT_EQ(application.ofType(VRX_T73_ENCODER_CONFIGURATION)[0].bytes, BytesOf(encoder));
    EXPECT_EQ(application.ofType(VRX_T73_HARDWARE_CONFIGURATION)[0].bytes, BytesOf(hardware));
    EXPECT_EQ(application.ofType(VRX_T73_AUXILIARY_READBACKS)[0].bytes, BytesOf(readbacks));
    EXPECT_EQ(application.ofType(VRX_T73_TEST_PULSE_CONFIGURATION)[0].bytes, BytesOf(pulse));
    EXPECT_EQ(application.ofType(VRX_T73_CALIBRATIONS)[0].bytes, BytesOf(calibrations));
    EXPECT_TRUE(application.ofType(VRX_T73_VARIABLE_CONFIGURATION).empty());

    // Once valid, the set-up follows with the next post, alone.
    played->setVariableConfiguration(ValidConfiguration());
    ASSERT_TRUE(played->PostUpdate(UpdateRates(100)));
    ASSERT_TRUE(WaitFor([&] { return application.ofType(VRX_T73_VARIABLE_CONFIGURATION).size() == 1; }));
    EXPECT_EQ(application.ofType(VRX_T73_VARIABLE_CONFIGURATION)[0].bytes, BytesOf(ValidConfiguration()));
    // Time for an unwanted second copy to arrive. Without the pause the count below could pass
    // before a duplicate was delivered.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Three samples, five other settings records and one set-up make 9. The ring is always offered
    // in an update, but it was drained by the first post and adds nothing to the second.
    EXPECT_EQ(application.received().size(), 9u) << "nothing unchanged went twice";
}
