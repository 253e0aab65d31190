// The Q77: the object, its subscriber interface and channel grammar, every
// model command form against the Q77 program on loopback, the Q77's own
// checks, its non-volatile memory reads, the secondary FPGA image through
// the generic program, and a Q77 from a system file posting to a page.
#include "IonChamberTestSupport.h"

#include <cmath>
#include <cstddef>
#include <limits>

#include "client/Q77_Client.h"
#include "nx/Q77/Q77Application.h"
#include "nx/Q77/Q77Channel.h"
#include "system/VRXChannelFactory.h"

using namespace HwLink;
using namespace NXTest;
using namespace IonChamberTest;

namespace {

using Q77Loopback = Loopback<PlayedQ77, Q77>;

// Each handler boils its record down to one number and stores it under the handler's own tag. The
// tests put a different number into each record they send, so a note shows both which handler ran
// and that it was handed the right record. A handler added here should note a field that the test
// sets, or a mix-up would go unseen.
class RecordingQ77Application : public Q77Application, public Notes<float> {
public:
    bool ProcessData(Q77Data* r) override { return Note("data", r->channels[0]); }
    bool ProcessVariableConfiguration(Q77VariableConfiguration* r) override
    {
        // The notes hold floats, so integer fields are cast. The small counts used by these tests
        // are exact in a float, and the later equality checks depend on that.
        return Note("configuration", float(r->conversionsPerSample));
    }
    bool ProcessOutput(Q77Output* r) override { return Note("output", float(r->digitals)); }
    bool ProcessCalibration(Q77Calibrations* r) override { return Note("calibration", r->channels.gain[0]); }
    bool ProcessHardwareConfiguration(Q77HardwareConfiguration* r) override { return Note("hardware", r->float1); }
    bool ProcessAuxiliaryReadbacks(Q77AuxiliaryReadbacks* r) override { return Note("auxiliary", r->floats1[0]); }
    bool ProcessCompensation(Q77Compensation* r) override { return Note("compensation", r->hccGain); }
    bool ProcessICReadbacks(Q77ICReadbacks* r) override { return Note("ic", r->temperatureRaw); }
};

} // namespace

// The object is built but never started. Its records must already hold usable defaults, and each
// operation that would need the device must refuse instead of trying to send.
TEST(Q77Object, ItsRecordsAndItsOwnOperationsWhileStopped)
{
    Q77 q77("127.0.0.1", "q77");
    EXPECT_FALSE(q77.ReloadSavedConfiguration()) << "no model client yet";

    // Unit gains, no valid channel.
    DeviceData entry{};
    // The lookup goes by the type in the entry, so it has to be set before the call. The call then
    // puts the record's address into the same entry and its length into size.
    entry.type = VRX_Q77_CALIBRATIONS;
    unsigned size = 0;
    ASSERT_EQ(q77.dataByType(&entry, &size), VRX_SUCCESS);
    // The length is written as a number and not as sizeof, so a change in the record's layout
    // fails here instead of passing along with the type.
    EXPECT_EQ(size, 1164u);
    const Q77Calibrations& calibrations = *static_cast<Q77Calibrations*>(entry.record);
    // ASSERT ends the test at the first wrong gain, which avoids up to 128 failures with the same
    // cause.
    for (unsigned i = 0; i < Q77_CHANNELS; ++i)
        ASSERT_EQ(calibrations.channels.gain[i], 1.0f) << i;
    // The OR is zero only if both words are zero, so one check covers the first and the last word
    // of the mask.
    EXPECT_EQ(calibrations.channels.validMask[0] | calibrations.channels.validMask[3], 0u);
    EXPECT_EQ(calibrations.channels.offset[127], 0);
    for (VRX_DataTypes type : {VRX_Q77_IC_READBACKS, VRX_Q77_AUXILIARY_READBACKS}) {
        // The same entry is used again with a new type, and the lookup replaces the record and
        // size left by the call before.
        entry.type = type;
        EXPECT_EQ(q77.dataByType(&entry, &size), VRX_SUCCESS);
        EXPECT_EQ(size, 24u);
    }

    // A stopped device sends nothing: -914.
    char bytes[8];
    // The buffer is complete, with data and a length, so a refusal of the read can only come from
    // the stopped state. A missing buffer would have its own error, VRX_NOT_SERVICEABLE, as the
    // loopback test shows.
    NVRAMBuffer buffer{sizeof bytes, bytes};
    // Each form is wrapped to the same signature, which lets one loop check that the bool is false
    // and that the code lands in the result. The empty firmware image gets the same refusal as the
    // rest.
    const std::function<bool(VRX_Return*)> forms[] = {
        [&](VRX_Return* r) { return q77.SetMonitorCharge(1.0f, r); },
        [&](VRX_Return* r) { return q77.Calibrate(-1, r); },
        [&](VRX_Return* r) { return q77.ClearNVRAM(r); },
        [&](VRX_Return* r) {
            // A read takes its destination through the result: the caller's buffer goes in as data
            // before the call is made.
            r->data = &buffer;
            return q77.ReadNVRAMAll(r);
        },
        [&](VRX_Return* r) { return q77.UploadSecondaryFPGAFirmware(FirmwareUpdate{0, nullptr}, r); },
    };
    for (const auto& form : forms) {
        // A new result for each form keeps the refusal of one form from being mistaken for that of
        // the next.
        VRX_Return refused;
        EXPECT_FALSE(form(&refused));
        EXPECT_EQ(refused.error, VRX_REFUSED);
    }
    // This overload has no result to fill, so the error code itself is the return value.
    EXPECT_EQ(q77.Calibrate(3), VRX_REFUSED);
}

// The updates are handed straight to ProcessUpdates, so neither a device nor a connection takes
// part. What is tested is the choice of handler by type and the treatment of records that cannot
// be used.
TEST(Q77Object, TheSubscriberGetsEachRecordItHasAHandlerFor)
{
    RecordingQ77Application application;
    Q77Data data{};
    data.channels[0] = 1.5f;
    Q77VariableConfiguration configuration{};
    configuration.conversionsPerSample = 2;
    Q77Output output{};
    output.digitals = 3;
    Q77Calibrations calibrations{};
    calibrations.channels.gain[0] = 4.0f;
    Q77HardwareConfiguration hardware{};
    hardware.float1 = 5.0f;
    Q77AuxiliaryReadbacks auxiliary{};
    auxiliary.floats1[0] = 6.0f;
    Q77Compensation compensation{};
    compensation.hccGain = 7.0f;
    Q77ICReadbacks ic{};
    ic.temperatureRaw = 8.0f;

    // The opaque length matters only to the rows of type VRX_Q77_DATA. The other rows travel as a
    // plain pointer and leave it at 0.
    struct Case {
        VRX_DataTypes type;
        void* record;
        uint32_t opaqueLength;
        const char* handler; // null: none is called
    } const cases[] = {
        {VRX_Q77_DATA, &data, sizeof data, "data"},
        {VRX_Q77_DATA, &data, sizeof data - 1, nullptr},
        {VRX_Q77_IC_READBACKS, &ic, 0, "ic"},
        {VRX_Q77_VARIABLE_CONFIGURATION, &configuration, 0, "configuration"},
        {VRX_Q77_CALIBRATIONS, &calibrations, 0, "calibration"},
        {VRX_Q77_HARDWARE_CONFIGURATION, &hardware, 0, "hardware"},
        {VRX_Q77_AUXILIARY_READBACKS, &auxiliary, 0, "auxiliary"},
        {VRX_Q77_OUTPUT, &output, 0, "output"},
        {VRX_Q77_COMPENSATION, &compensation, 0, "compensation"},
        {VRX_Q77_OUTPUT, nullptr, 0, nullptr},
    };
    int counted = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.type));
        DeviceData entry{};
        entry.type = c.type;
        // Sample data travels as a byte block with a length, the other records as a typed pointer.
        // That is why only the data can arrive with a wrong size, as in the row that is one byte
        // short, while the last row tests a null pointer instead.
        if (c.type == VRX_Q77_DATA)
            entry.opaque = {c.opaqueLength, static_cast<char*>(c.record)};
        else
            entry.record = c.record;
        // Notes pile up over the cases because the whole list is compared at the end. Each case
        // therefore looks at the growth: one more note when a handler is expected, none otherwise.
        const size_t before = application.notes().size();
        VRX_Return update(VRX_SUCCESS, c.type, &entry);
        // The answer is true even for the short data and the null record. It says that the type
        // belongs to the Q77, not that a handler ran.
        EXPECT_TRUE(application.ProcessUpdates(&update));
        EXPECT_EQ(application.GetUpdateCount(), ++counted) << "every update counts";
        const auto notes = application.notes();
        if (!c.handler) {
            EXPECT_EQ(notes.size(), before);
            continue;
        }
        ASSERT_EQ(notes.size(), before + 1);
        EXPECT_EQ(notes.back().first, c.handler);
    }
    // These are the numbers in the order of the cases, not of the handlers in the class. Ten cases
    // leave eight values, since the short data and the null output add none. Moving a case means
    // moving its value here too.
    const std::vector<float> values = {1.5f, 8.0f, 2.0f, 4.0f, 5.0f, 6.0f, 3.0f, 7.0f};
    std::vector<float> seen;
    for (const auto& note : application.notes())
        seen.push_back(note.second);
    EXPECT_EQ(seen, values);

    DeviceData other{};
    // An unknown type is answered with false, unlike a known type with an unusable record, which
    // was answered with true above.
    other.type = VRX_DataTypes(176);
    VRX_Return update(VRX_SUCCESS, other.type, &other);
    EXPECT_FALSE(application.ProcessUpdates(&update)) << "a Q99 record is not the Q77's";
}

// A wire reads as type, direction and assignment, joined by underscores. Each part has its own
// error text, and the rows show which part is blamed: "float_in_1" fails on the type, "analog" on
// the missing direction, "analog_in" on the missing assignment.
TEST(Q77Object, ChannelWires)
{
    Q77 q77("127.0.0.1", "wired");
    // Wires count from 1 and the stored number from 0, so analog_in_132 gives 131, and 133 and 0
    // are refused. A number too big for 32 bits must be refused as well, not wrapped into range.
    // Text that is no number, such as "spare", is accepted with -1. The word "internal" sets the
    // last column only when a number follows: internal_3 gives 2 and true, while internal alone or
    // internal_x gives -1 and false.
    ExpectWires<Q77Channel>(&q77, {
        {"analog_in_132", nullptr, VRX_CHANNEL_ANALOG, VRX_CHANNEL_IN, 131, false},
        {"analog_out_1", nullptr, VRX_CHANNEL_ANALOG, VRX_CHANNEL_OUT, 0, false},
        {"digital_out_4", nullptr, VRX_CHANNEL_DIGITAL, VRX_CHANNEL_OUT, 3, false},
        {"int_in_internal_3", nullptr, VRX_CHANNEL_INTEGER, VRX_CHANNEL_IN, 2, true},
        {"analog_out_internal_1", nullptr, VRX_CHANNEL_ANALOG, VRX_CHANNEL_OUT, 0, true},
        {"analog_in_spare", nullptr, VRX_CHANNEL_ANALOG, VRX_CHANNEL_IN, -1, false},
        {"analog_in_internal", nullptr, VRX_CHANNEL_ANALOG, VRX_CHANNEL_IN, -1, false},
        {"analog_in_internal_x", nullptr, VRX_CHANNEL_ANALOG, VRX_CHANNEL_IN, -1, false},
        {"analog_in_133", "Invalid wire assignment in Q77 channel c : analog_in_133"},
        {"analog_in_99999999999", "Invalid wire assignment in Q77 channel c : analog_in_99999999999"},
        {"digital_out_0", "Invalid wire assignment in Q77 channel c : digital_out_0"},
        {"digital_in_5", "Invalid wire assignment in Q77 channel c : digital_in_5"},
        {"int_in_1", "Invalid wire assignment in Q77 channel c : int_in_1"},
        {"analog_in", "Invalid wire assignment in Q77 channel c : analog_in"},
        {"analog_sideways_1", "Invalid wire direction in Q77 channel c : analog_sideways_1"},
        {"analog", "Invalid wire direction in Q77 channel c : analog"},
        {"float_in_1", "Invalid wire type in Q77 channel c : float_in_1"},
    });
}

// Whichever way a command is given, with a result, queued or direct, the device must see the same
// procedure with the same argument bytes, and the caller must get the device's answer.
TEST_F(Q77Loopback, TheQ77sOwnCommandFormsReachTheirProcedures)
{
    // The cast gives null for any other client class, so this proves that the device was built
    // with the client of its own model.
    EXPECT_NE(dynamic_cast<Q77_Client*>(device->modelImplementation()), nullptr);
    Q77& q = *device;
    const Received charge{"SetMonitorCharge", BytesOf(3.25e-9f)};
    const Received calibrate{"Calibrate", BytesOf(int32_t(-1))};
    const Received clearMemory{"ClearNVRAM", {}};
    const struct Case {
        const char* form;
        std::function<VRX_Error()> send;
        Received expected;
    } cases[] = {
        {"SetMonitorCharge", [&] { return Sync([&](VRX_Return* r) { return q.SetMonitorCharge(3.25e-9f, r); }); },
         charge},
        {"SetMonitorCharge queued", [&] {
             // The queued overload takes a priority and a completion function where the blocking
             // one takes a result. Queued supplies both, so the case can still hand back a single
             // code.
             return Queued([&](VRXMessagePriority p, VRXCompletionFunction f) {
                 return q.SetMonitorCharge(3.25e-9f, p, f);
             });
         },
         charge},
        {"Calibrate", [&] { return Sync([&](VRX_Return* r) { return q.Calibrate(-1, r); }); }, calibrate},
        {"Calibrate direct", [&] { return VRX_Error(q.Calibrate(-1)); }, calibrate},
        {"ClearNVRAM", [&] { return Sync([&](VRX_Return* r) { return q.ClearNVRAM(r); }); }, clearMemory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        // Without this the calls of earlier cases would still be in the list, and the comparison
        // below would fail from the second case on.
        played->forget();
        // The expected code is the one the played device is set to answer with, so a match means
        // that the answer made the whole way back.
        EXPECT_EQ(c.send(), played->answerCode);
        // Comparing the whole list also proves that the command was sent once and that nothing
        // else went with it.
        EXPECT_EQ(played->received(), std::vector<Received>{c.expected});
    }
}

// The client puts no limit on the charge. Zero, negative, huge, infinite and denormal values and
// NaN all have to reach the device unchanged, so a range check added on this side would break the
// test.
TEST_F(Q77Loopback, TheMonitorChargeIsSentAsItIsWhateverItIs)
{
    const float charges[] = {0.0f, -1.0f, 1e30f, -std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::denorm_min()};
    for (float charge : charges) {
        SCOPED_TRACE(charge);
        played->forget();
        VRX_Return result;
        EXPECT_TRUE(device->SetMonitorCharge(charge, &result));
        // True here means only that the request was accepted. Its outcome arrives later through
        // Completions::Record, so the test has to wait before it looks at the code or at what the
        // device received.
        EXPECT_TRUE(device->SetMonitorCharge(charge, VRX_PRIORITY_NORMAL, &Completions::Record));
        // ASSERT is needed because the next line reads element 0, which would not exist if the
        // wait had timed out.
        ASSERT_TRUE(Completions::WaitForCount(1));
        EXPECT_EQ(Completions::Take()[0].error, played->answerCode);
        // The charge is compared as bytes. As floats the NaN case could never pass, since NaN is
        // not equal to itself.
        const Received sent{"SetMonitorCharge", BytesOf(charge)};
        EXPECT_EQ(played->received(), (std::vector<Received>{sent, sent}));
    }
}

TEST_F(Q77Loopback, TheQ77sOwnChecks)
{
    typedef Q77VariableConfiguration C;
    // A row has a name, a change to a valid record, and the refusal text, or null if the record
    // must be sent. A second change describes the record on the wire where it differs from the one
    // given, as when 0 conversions go out as 1. Limits are tested on both sides: MIN_INT_TIME_NS
    // passes and one nanosecond less does not, channel 128 passes and 129 does not. Any whole
    // second is too long, whatever the nanoseconds.
    RunChecks<C>(*played, ValidQ77Configuration(), VRX_OUT_OF_RANGE, {
        {"shortest integration time", [](C& c) { c.integrationTime.tv_nsec = Q77::MIN_INT_TIME_NS; }, nullptr},
        {"longest integration time", [](C& c) { c.integrationTime.tv_nsec = Q77::MAX_INT_TIME_NS; }, nullptr},
        {"one nanosecond short", [](C& c) { c.integrationTime.tv_nsec = Q77::MIN_INT_TIME_NS - 1; },
         "Integration time out of range."},
        {"one nanosecond long", [](C& c) { c.integrationTime.tv_nsec = Q77::MAX_INT_TIME_NS + 1; },
         "Integration time out of range."},
        {"seconds", [](C& c) { c.integrationTime.tv_sec = 1; }, "Integration time out of range."},
        {"255 conversions", [](C& c) { c.conversionsPerSample = 255; }, nullptr},
        {"256 conversions", [](C& c) { c.conversionsPerSample = 256; }, "Up to 255 conversions per sample allowed."},
        {"0 conversions are sent as 1", [](C& c) { c.conversionsPerSample = 0; }, nullptr,
         [](C& c) { c.conversionsPerSample = 1; }},
        {"HCC range 3", [](C& c) { c.HCCConfiguration.range = 3; }, nullptr},
        {"HCC range 4", [](C& c) { c.HCCConfiguration.range = 4; }, "Invalid HCC range."},
        {"HCC range -1", [](C& c) { c.HCCConfiguration.range = -1; }, "Invalid HCC range."},
        {"HCC filter 16", [](C& c) { c.HCCConfiguration.filter = 16; }, "Invalid HCC filter setting."},
        {"calibration current channel 128", [](C& c) { c.calibrationCurrentChannel = 128; }, nullptr},
        {"calibration current channel 129", [](C& c) { c.calibrationCurrentChannel = 129; },
         "Invalid calibration current channel."},
        {"the first failure answers", [](C& c) {
             // Both fields are wrong, and the text is the one about conversions. The checks stop
             // at the first failure, so their order is part of what callers see.
             c.conversionsPerSample = 300;
             c.HCCConfiguration.range = 9;
         },
         "Up to 255 conversions per sample allowed."},
    },
    [&](const C& c, VRX_Return* r) { return device->SetConfiguration(c, r); },
    [](const C& c) { return Received{"SetConfiguration", Encoded(xdr_Q77VariableConfiguration, c)}; });

    typedef Q77Calibrations K;
    using namespace CalibrationText;
    // The bounds 0.9 and 1.1 are inclusive, and they hold as floats: 0.9f is slightly below the
    // double 0.9 and 1.1f slightly above the double 1.1, so a comparison with doubles would refuse
    // both. NaN must be refused too, although every ordered comparison with it is false, so a test
    // of the form "below or above" would let it pass. When several tables are wrong, the channels
    // are named before the HCC and the DAC before the ADC.
    RunChecks<K>(*played, ValidQ77Calibrations(), VRX_GAIN_OUT_OF_RANGE, {
        {"bounds pass", [](K& k) { k.channels.gain[0] = 0.9f, k.channels.gain[1] = 1.1f; }, nullptr},
        {"1.2 where the mask bit is clear", [](K& k) {
             k.channels.gain[5] = 1.2f;
             // Channel 5 is bit 5 of mask word 0. Clearing it takes the channel out of the gain
             // check, so the same 1.2 that is refused in the next row is sent here.
             k.channels.validMask[0] &= ~(1u << 5);
         },
         nullptr},
        {"1.2 where the mask bit is set", [](K& k) { k.channels.gain[5] = 1.2f; }, kGain},
        {"the last channel", [](K& k) { k.channels.gain[127] = 0.89f; }, kGain},
        {"no number", [](K& k) { k.channels.gain[64] = std::numeric_limits<float>::quiet_NaN(); }, kGain},
        {"HCC range not enabled", [](K& k) {
             k.hccRanges[2].gain = 1.2f;
             // An HCC range is checked only while its valid flag is set. The next row leaves the
             // flag of range 3 alone and is refused.
             k.hccRanges[2].valid = 0;
         },
         nullptr},
        {"HCC range enabled", [](K& k) { k.hccRanges[3].gain = 1.2f; }, kHCC},
        {"HV DAC, flag not consulted", [](K& k) {
             k.highVoltageDAC.gain = 1.2f;
             // Here the flag makes no difference: the gain of 1.2 is refused although the entry is
             // marked as not valid, unlike the channels and the HCC ranges.
             k.highVoltageDAC.valid = 0;
         },
         kHVDAC},
        {"HV ADC", [](K& k) { k.highVoltageADC.gain = 0.5f; }, kHVADC},
        {"external HV ADC", [](K& k) { k.highVoltageExtADC.gain = 2.0f; }, kHVADC},
        {"analog output, mask not consulted", [](K& k) {
             k.analogOut.gain[1] = 1.2f;
             // The whole mask is cleared and the gain is still refused, so the analog outputs
             // follow the high voltage entries and not the channels.
             k.analogOut.validMask = 0;
         },
         kDAC},
        {"analog input", [](K& k) { k.analogIn.gain[0] = 0.8f; }, kADC},
        {"the DAC before the ADC", [](K& k) { k.analogIn.gain[0] = k.analogOut.gain[0] = 0.8f; }, kDAC},
        {"channels before the HCC", [](K& k) { k.hccRanges[0].gain = k.channels.gain[9] = 3.0f; }, kGain},
    },
    [&](const K& k, VRX_Return* r) { return device->SetCalibration(k, r); },
    [](const K& k) { return Received{"SetCalibration", BytesOf(k)}; });
}

// The reply is written into memory that the caller owns. The cases cover a reply that fits, one
// that fits exactly, one that is a byte too long, missing memory, and a reply with nothing in it.
TEST_F(Q77Loopback, NonVolatileMemoryReadsIntoTheCallersBuffer)
{
    struct Case {
        const char* name;
        uint32_t written;   // what the played device writes
        uint32_t capacity;  // of the caller's buffer
        bool record;        // the caller passes a buffer record
        bool data;          // and its data
        bool all;           // ReadNVRAMAll, else ReadNVRAMSample
        VRX_Error code;
        const char* text;
        uint32_t askedSize; // what the device was asked for
    } const cases[] = {
        {"a sample", 40, 64, true, true, false, VRX_SUCCESS, "", 0},
        {"exactly the capacity", 64, 64, true, true, true, VRX_SUCCESS, "", VRX_MAX_NVRAM_BYTES},
        {"more than the capacity", 65, 64, true, true, true, VRX_NOT_SERVICEABLE, "Insufficient buffer provided.",
         VRX_MAX_NVRAM_BYTES},
        {"no data pointer", 40, 64, true, false, false, VRX_NOT_SERVICEABLE, "Insufficient buffer provided.", 0},
        {"no buffer record", 40, 64, false, false, false, VRX_NOT_SERVICEABLE, "No buffer provided.", 0},
        {"an empty reply", 0, 64, true, true, false, VRX_NO_DATA, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        played->forget();
        played->nvramBytes = c.written;
        // The fill shows any stray write. The device's pattern, i * 3 + 1, never gives the code of
        // 'x' (120) within these lengths, so even one byte written by a failed read would lower
        // the count checked below.
        std::vector<char> bytes(c.capacity, 'x');
        // The length has two meanings: the capacity on the way in, and the number of bytes
        // received once the read has succeeded.
        NVRAMBuffer buffer{c.capacity, c.data ? bytes.data() : nullptr};
        VRX_Return result;
        result.type = VRX_NVRAM_BUFFER;
        result.data = c.record ? &buffer : nullptr;
        const bool through = c.all ? device->ReadNVRAMAll(&result) : device->ReadNVRAMSample(&result);
        EXPECT_EQ(through, c.code == VRX_SUCCESS);
        EXPECT_EQ(result.error, c.code);
        EXPECT_EQ(result.message, c.text);
        // The device is asked in every case, even when the caller passed no buffer, so the buffer
        // is judged only after the reply. The capacity is not part of the request either: a sample
        // asks for 0 and a full read for VRX_MAX_NVRAM_BYTES.
        const Received asked{"ReadNVRAM", BytesOf(c.askedSize)};
        EXPECT_EQ(played->received(), std::vector<Received>{asked});
        if (c.code != VRX_SUCCESS) {
            // The type was set to VRX_NVRAM_BUFFER before the call. A failed read has to reset it,
            // so that nobody takes the data for a filled buffer.
            EXPECT_EQ(result.type, VRX_NO_DATA_TYPE);
            EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 'x'), std::ptrdiff_t(c.capacity)) << "left untouched";
            continue;
        }
        EXPECT_EQ(result.type, VRX_NVRAM_BUFFER);
        // The caller's own record comes back, filled in place and not replaced by another.
        EXPECT_EQ(result.data, &buffer);
        ASSERT_EQ(buffer.length, c.written);
        // The pattern passes 127 at i = 43 (130), so the expected value is cast to char like the
        // stored one. Without the cast the comparison would fail where char is signed.
        for (uint32_t i = 0; i < c.written; ++i)
            ASSERT_EQ(bytes[i], char(i * 3 + 1)) << i;
    }

    // A device that cannot be reached: 18 with the read's own prefix.
    played->Shutdown();
    char bytes[8];
    NVRAMBuffer buffer{sizeof bytes, bytes};
    VRX_Return result;
    result.data = &buffer;
    EXPECT_FALSE(device->ReadNVRAMSample(&result));
    EXPECT_EQ(result.error, VRX_RPC_FAILURE);
    // rfind with position 0 can match only at the very start, so this tests the prefix and leaves
    // the rest of the message open.
    EXPECT_EQ(result.message.rfind("HwLink::Q77_Client::ReadNVRAM", 0), 0u) << result.message;
    // A failed remote call also changes the connection state of the device, not just the result of
    // the read.
    EXPECT_FALSE(device->isConnected());
}

TEST_F(Q77Loopback, TheSecondaryFPGAImageGoesThroughTheGenericProgram)
{
    const std::vector<char> image = Image(64);
    // The update only points at the image, so the vector must outlive it. The cast is there
    // because the field is a pointer to non-const char.
    const FirmwareUpdate update{uint32_t(image.size()), const_cast<char*>(image.data())};
    VRX_Return result;
    EXPECT_TRUE(device->UploadSecondaryFPGAFirmware(update, &result)) << result.message;
    EXPECT_EQ(result.error, VRX_SUCCESS);
    EXPECT_EQ(device->UploadSecondaryFPGAFirmware(update), VRX_SUCCESS);
    int uploads = 0;
    // The comparison adds 1 for a match and 0 otherwise. The sum of 2 stands for the two overloads
    // called above.
    for (const Call& call : FakeDeviceSide::Calls())
        uploads += call.operation == "UploadSecondaryFPGAFirmware";
    EXPECT_EQ(uploads, 2);
    EXPECT_TRUE(played->received().empty()) << "not a procedure of the Q77 program";

    // The generic program's image check still applies.
    std::vector<char> corrupted = image;
    // One flipped bit in the last byte keeps the length the same, so only the checksum can tell
    // the two images apart.
    corrupted.back() ^= 1;
    const FirmwareUpdate bad{uint32_t(corrupted.size()), corrupted.data()};
    // The result still holds the success of the first upload, so the check below also proves that
    // a refusal overwrites it.
    EXPECT_FALSE(device->UploadSecondaryFPGAFirmware(bad, &result));
    EXPECT_EQ(result.error, VRX_IMAGE_CHECKSUM);
}

namespace {

using Q77FromSystemFile = SystemFilePair<Q77>;

} // namespace

// This runs the whole path: the played device posts records, the client receives them, and the
// subscriber's handlers note them.
TEST_F(Q77FromSystemFile, StartedAgainstItsProgramItsUpdatesReachThePage)
{
    ASSERT_TRUE(real->isRunning());
    ASSERT_TRUE(real->isConnected());
    EXPECT_NE(dynamic_cast<Q77_Client*>(real->modelImplementation()), nullptr);
    // ASSERT guards the next line, which reads the first channel.
    ASSERT_EQ(real->GetChannels().size(), 1u);
    EXPECT_EQ(real->GetChannels()[0]->GetHardwareChannelNumber(), 1);

    RecordingQ77Application application;
    real->setApplicationSubscriber(&application);
    // Declared after the application and so destroyed before it, which means that the subscriber
    // outlives the delivery.
    ScopedDelivery delivery(played, real);
    Subscribe({VRX_Q77_DATA, VRX_Q77_VARIABLE_CONFIGURATION, VRX_Q77_IC_READBACKS});

    Q77Data sample{};
    sample.timestamp = {5, 6};
    sample.channels[0] = 1.5f;
    played->setData(sample);
    Q77VariableConfiguration configuration = ValidQ77Configuration();
    configuration.conversionsPerSample = 42;
    played->setVariableConfiguration(configuration);
    Q77ICReadbacks ic{};
    ic.temperatureRaw = 2.5f;
    played->setICReadbacks(ic);
    ASSERT_TRUE(played->PostUpdate(UpdateRates(100)));
    // Updates arrive some time after PostUpdate has returned, so the notes are polled until three
    // are there. Comparing them at once would depend on timing.
    ASSERT_TRUE(WaitFor([&] { return application.notes().size() >= 3; }));
    // The order counts as well as the content: sample data first, then the configuration, then the
    // readbacks. The values are those set above, carried through the wire unchanged.
    const std::vector<std::pair<std::string, float>> expected = {
        {"data", 1.5f}, {"configuration", 42.0f}, {"ic", 2.5f}};
    EXPECT_EQ(application.notes(), expected);
    EXPECT_TRUE(real->bufferMode()) << "the posted configuration asks for buffered acquisition";
}
