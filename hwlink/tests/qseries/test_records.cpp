// Every update type of the QZ5, Q91, Q12, Q45 and Q46 decoded from golden bytes:
// the reply as the board sends it, the completion it gives and the named
// fields of the kept record. A reply one byte short or long is refused.
#include "tests/qseries/QSeriesTest.h"

#include "boards/Q12/Q12.h"
#include "boards/Q45/Q45.h"
#include "boards/Q46/Q46.h"
#include "boards/Q91/Q91.h"
#include "boards/QZ5/QZ5.h"

#include <string>

using namespace QSeriesTest;

namespace {

// One reply to a board and what it must leave behind. The callables capture the test's bench by
// reference and run one after another on the same board, so a case may rest on records that
// earlier cases stored.
struct Case {
    const char* what;
    // Issues the request that belongs to the reply, feeds the bytes in as its answer and returns
    // the completion. It is called three times per case, so it must be repeatable.
    std::function<VRX_Return(const Bytes&)> send;
    Bytes golden;
    VRX_DataTypes type;
    // Runs after the golden reply has been accepted and reads the board's records, or the
    // completion's data where the board keeps no record of the answer.
    std::function<void(const VRX_Return&)> check;
};

// Plays the cases in list order. The two wrong lengths go first and the golden bytes last, so the
// check sees what the golden reply stored. Because the board is shared, moving a case can change
// the results of the ones after it.
void RunCases(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Minus one cuts off the last byte, plus one appends a filler byte.
        for (int delta : {-1, +1}) {
            Bytes wrong = c.golden;
            // The size is unsigned, so adding -1 wraps round to size - 1, as wanted, as long as
            // the golden reply isn't empty.
            wrong.resize(wrong.size() + delta, 0x5A);
            const VRX_Return refused = c.send(wrong);
            EXPECT_EQ(refused.error, VRX_CORRUPT_MESSAGE) << "length " << wrong.size();
            // A refused reply must also name no data type, so that a caller can't take it for an
            // update of a record.
            EXPECT_EQ(refused.type, VRX_NO_DATA_TYPE);
        }
        const VRX_Return done = c.send(c.golden);
        EXPECT_EQ(done.error, VRX_SUCCESS);
        EXPECT_EQ(done.type, c.type);
        // Fatal, unlike the checks before it, since the case checks read through this pointer. A
        // null here leaves RunCases and skips the remaining cases of the list.
        ASSERT_NE(done.data, nullptr);
        c.check(done);
    }
}

// n copies of the hex text.
Bytes Repeat(const char* hex, int n)
{
    // The copies are joined without a separator, so the text has to consist of whole bytes:
    // Repeat("0000803F", 32) gives 128 bytes, that is 32 floats of 1.0.
    std::string text;
    for (int i = 0; i < n; ++i)
        text += hex;
    return Hex(text.c_str());
}

} // namespace

// Ties the QZ5's record layouts to their bytes, little-endian throughout. The three sample cases
// at the end build on each other and must stay in this order.
TEST(QZ5Records, EveryUpdateTypeDecodesFromGoldenBytes)
{
    Bench<QZ5> bench;
    QZ5& b = bench.board;
    // The output record comes first, and its buffered-sample count is what creates the ring that
    // its check looks for.
    RunCases({
        {"output", [&](const Bytes& r) { return bench.Output(r); },
         Hex("01 00 0000003F 00000040 00000000 00000100 01 02 9CFF 0201 0403 00000000 0605 0807 0000"
             " FE 05 04 08 10 00 02 0000C03F 01 00000000000000"),
         QZ5::OUTPUT_TYPE,
         [&](const VRX_Return& done) {
             // The unary plus in the checks turns a field into a temporary. The record has floats
             // at unaligned offsets, such as the period at offset 2, and gtest takes its arguments
             // by reference; the plus also makes one-byte fields print as numbers.
             const auto o = b.outputRecord().Get();
             // The completion points at the kept record itself, not at the reply or a copy.
             EXPECT_EQ(done.data, b.outputRecord().bytes());
             EXPECT_EQ(+o.capacitor, 1);
             // Exact comparison is right for these floats: the bits are copied from the reply and
             // no arithmetic touches them.
             EXPECT_EQ(+o.integrationPeriod, 0.5f);
             EXPECT_EQ(+o.range, 2.0f);
             // 00000100 read little-endian is 0x00010000, one more than a ring can hold.
             EXPECT_EQ(+o.bufferedSamples, 65536u);
             EXPECT_EQ(+o.gatePolarity, 1);
             EXPECT_EQ(+o.acquisitionMode, 2);
             // 9CFF is 0xFF9C, which as a signed 16-bit number is -100. Reading it unsigned would
             // give 65436.
             EXPECT_EQ(+o.externalBias, -100);
             EXPECT_EQ(+o.resetTime[0], 0x0102);
             EXPECT_EQ(+o.resetTime[1], 0x0304);
             EXPECT_EQ(+o.settleTime[0], 0x0506);
             EXPECT_EQ(+o.settleTime[1], 0x0708);
             // A signed byte: FE is -2, while the width after it is 5.
             EXPECT_EQ(+o.sw1Offset, -2);
             EXPECT_EQ(+o.sw1Width, 5);
             EXPECT_EQ(+o.integrationAverages, 4);
             EXPECT_EQ(+o.readAverages, 8);
             EXPECT_EQ(+o.resolution, 16);
             EXPECT_EQ(+o.frequencyMode, 2);
             EXPECT_EQ(+o.monitorGain, 1.5f);
             EXPECT_EQ(+o.logOutput, 1);
             // 65,536 buffered samples still give a ring (of 65,535).
             EXPECT_TRUE(b.HasSampleRing());
         }},
        {"calibration", [&](const Bytes& r) { return bench.Calibration(0, r); },
         Hex("07 0000803F 00000040 9CFF 6400"), QZ5::CALIBRATION_TYPE,
         [&](const VRX_Return&) {
             // The 13 bytes are one flag byte, two floats and two signed 16-bit offsets, with no
             // padding after the flag byte.
             const auto c = b.calibrationRecord().Get();
             EXPECT_EQ(+c.flags, 7);
             EXPECT_EQ(+c.chargeGain[0], 1.0f);
             EXPECT_EQ(+c.chargeGain[1], 2.0f);
             EXPECT_EQ(+c.offset[0], -100);
             EXPECT_EQ(+c.offset[1], 100);
         }},
        {"configuration", [&](const Bytes& r) { return bench.Configuration(r); }, Hex("2C01"),
         QZ5::CONFIGURATION_TYPE,
         [&](const VRX_Return&) { EXPECT_EQ(+b.configurationRecord().Get().externalBiasLimit, 300); }},
        {"value", [&](const Bytes& r) { return bench.Value(r); }, Hex("0000 1400 0A00 2C01"), QZ5::VALUE_TYPE,
         [&](const VRX_Return&) {
             // The first two bytes come before the capacitances, so 1400 at offset 2 is the first
             // of them, 20, and 0A00 the second, 10.
             const auto v = b.valueRecord().Get();
             EXPECT_EQ(+v.capacitance[0], 20);
             EXPECT_EQ(+v.capacitance[1], 10);
             EXPECT_EQ(+v.maxExternalBias, 300);
         }},
        {"external bias", [&](const Bytes& r) {
             // The command is handed over as a callable, so that Answer can issue it and then
             // deliver the bytes as its reply.
             return bench.Answer([&] { return b.ReadExternalBias(VRX_PRIORITY_NORMAL, &BoardTest::Completions::Record); }, r);
         }, Hex("0000C03F"), QZ5::EXTERNAL_BIAS_TYPE,
         [&](const VRX_Return&) { EXPECT_EQ(+b.externalBiasRecord().Get().volts, 1.5f); }},
        {"live answer with a new sample", [&](const Bytes& r) { return bench.Sample(r); },
         Hex("07000000 20 01 0000C03F"), QZ5::DATA_TYPE,
         [&](const VRX_Return& done) {
             // The live answer has 10 bytes: one counter, status, overrange and value. The counter
             // fills both sampleCounter and triggerCount, since this form has no second one.
             const auto d = b.dataRecord().Get();
             EXPECT_EQ(done.data, b.dataRecord().bytes());
             EXPECT_EQ(+d.sampleCounter, 7u);
             EXPECT_EQ(+d.triggerCount, 7u);
             EXPECT_EQ(+d.status, 0x20);
             EXPECT_EQ(+d.overrange, 1);
             EXPECT_EQ(+d.value, 1.5f);
         }},
        {"live answer without a new sample", [&](const Bytes& r) { return bench.Sample(r); },
         Hex("09000000 00 03 00000040"), QZ5::DATA_TYPE,
         [&](const VRX_Return&) {
             // Only the status byte is the board's new one.
             const auto d = b.dataRecord().Get();
             // The reply also carries counter 9, overrange 3 and the value 2.0, all different from
             // the kept ones, so taking over any of them would show. Its status is 00 where the
             // case before had 20.
             EXPECT_EQ(+d.status, 0x00);
             EXPECT_EQ(+d.sampleCounter, 7u);
             EXPECT_EQ(+d.triggerCount, 7u);
             EXPECT_EQ(+d.overrange, 1);
             EXPECT_EQ(+d.value, 1.5f);
         }},
        {"complete record", [&](const Bytes& r) { return bench.Sample(r); },
         Hex("01000000 02000000 09000000 09000000 21 00 00000040"), QZ5::DATA_TYPE,
         [&](const VRX_Return&) {
             // At 22 bytes this is the full layout, with the time and both counters in front. The
             // same request accepts this form and the 10-byte one, so the length decides how the
             // bytes are read.
             const auto d = b.dataRecord().Get();
             EXPECT_EQ(+d.seconds, 1u);
             EXPECT_EQ(+d.nanoseconds, 2u);
             EXPECT_EQ(+d.sampleCounter, 9u);
             EXPECT_EQ(+d.status, 0x21);
             EXPECT_EQ(+d.value, 2.0f);
             // The board's status word carries the status byte of the latest sample from bit 16
             // upwards.
             EXPECT_EQ(b.status() >> 16, 0x21u);
         }},
    });
}

// Ties the Q91's layouts to their bytes. The value record is sent before the output record on
// purpose, to see the range factor first without and then with a gain shift, and the three sample
// forms follow one another on the same kept record.
TEST(Q91Records, EveryUpdateTypeDecodesFromGoldenBytes)
{
    Bench<Q91> bench;
    Q91& b = bench.board;
    const Bytes value = Hex("0000 1400 0A00 2C01");
    // 41 bytes in all. The period 6F12833A is 0x3A83126F, the float nearest to 0.001.
    const Bytes output = Hex("00 01 03 6F12833A 00000040 04 00 02 00000000 00000000 01 05 9CFF 01 00"
                             " 0201 0403 0605 0807 1009 FE 05 02");
    RunCases({
        {"value", [&](const Bytes& r) { return bench.Value(r); }, value, Q91::VALUE_TYPE,
         [&](const VRX_Return&) {
             // The factor is capacitance x 10 / 32768: for 20 pF, 20e-12 x 10 / 32768 =
             // 6.1035156e-15.
             const auto v = b.valueRecord().Get();
             EXPECT_EQ(+v.capacitance[0], 20);
             EXPECT_EQ(+v.capacitance[1], 10);
             EXPECT_EQ(+v.maxExternalBias, 300);
             // Before any output record the gain shift is 0.
             EXPECT_FLOAT_EQ(b.RangeFactor(0), 6.1035156e-15f);
             // 10 pF, hence half the factor of the first capacitor.
             EXPECT_FLOAT_EQ(b.RangeFactor(1), 3.0517578e-15f);
         }},
        {"output", [&](const Bytes& r) { return bench.Output(r); }, output, Q91::OUTPUT_TYPE,
         [&](const VRX_Return&) {
             const auto o = b.outputRecord().Get();
             EXPECT_EQ(+o.capacitor, 0);
             EXPECT_EQ(+o.accumulateMode, 1);
             EXPECT_EQ(+o.calibrationChannel, 3);
             EXPECT_EQ(+o.integrationPeriod, 0.001f);
             EXPECT_EQ(+o.range, 2.0f);
             EXPECT_EQ(+o.subsamples, 4);
             EXPECT_EQ(+o.triggerConnector, 2);
             EXPECT_EQ(+o.bufferedSamples, 0u);
             EXPECT_EQ(+o.gatePolarity, 1);
             EXPECT_EQ(+o.acquisitionMode, 5);
             EXPECT_EQ(+o.externalBias, -100);
             EXPECT_EQ(+o.relay, 1);
             EXPECT_EQ(+o.resetTime[1], 0x0304);
             EXPECT_EQ(+o.settleTime[0], 0x0506);
             EXPECT_EQ(+o.setupTime, 0x0910);
             EXPECT_EQ(+o.sw1Offset, -2);
             EXPECT_EQ(+o.sw1Width, 5);
             // A gain shift of n divides the range factor by 2 to the power n, here by 4:
             // 6.1035156e-15 / 4 = 1.5258789e-15. The factor follows the new output record without
             // the value record being sent again.
             EXPECT_EQ(+o.gainShift, 2);
             // 20 pF with gain shift 2.
             EXPECT_FLOAT_EQ(b.RangeFactor(0), 1.5258789e-15f);
             // The buffered-sample count in this record is 0, which asks for no ring.
             EXPECT_FALSE(b.HasSampleRing());
         }},
        {"calibration set 0", [&](const Bytes& r) { return bench.Calibration(0, r); },
         Join({Repeat("0000803F", 32), Hex("FFFFFFFF")}), Q91::CALIBRATION_TYPE,
         [&](const VRX_Return& done) {
             // The record holds two sets back to back, each of 32 gains and a 4-byte mask, 132
             // bytes. Set 0 is the first half, so the completion's pointer equals the start of the
             // record.
             const auto sets = b.calibrationRecord().Get();
             EXPECT_EQ(done.data, b.calibrationRecord().bytes());
             EXPECT_EQ(+sets.set[0].gain[31], 1.0f);
             EXPECT_EQ(+sets.set[0].mask, 0xFFFFFFFFu);
         }},
        {"calibration set 1", [&](const Bytes& r) { return bench.Calibration(1, r); },
         Join({Repeat("00000040", 32), Hex("FFFF0000")}), Q91::CALIBRATION_TYPE,
         [&](const VRX_Return& done) {
             const auto sets = b.calibrationRecord().Get();
             // The completion carries set 1, in the record's second half.
             EXPECT_EQ(done.data, b.calibrationRecord().bytes() + sizeof(Q91::VRX_CalibrationQ91));
             EXPECT_EQ(+sets.set[1].gain[0], 2.0f);
             // The bytes FFFF0000 differ from their reverse, so this value also pins the byte
             // order of the mask.
             EXPECT_EQ(+sets.set[1].mask, 0x0000FFFFu);
             // Set 0 still holds the 1.0 from the case before: loading one set must leave the
             // other alone.
             EXPECT_EQ(+sets.set[0].gain[0], 1.0f);
         }},
        {"configuration", [&](const Bytes& r) { return bench.Configuration(r); }, Hex("9CFF"),
         Q91::CONFIGURATION_TYPE,
         [&](const VRX_Return&) { EXPECT_EQ(+b.configurationRecord().Get().externalBiasLimit, -100); }},
        {"external bias", [&](const Bytes& r) {
             return bench.Answer([&] { return b.ReadExternalBias(VRX_PRIORITY_NORMAL, &BoardTest::Completions::Record); }, r);
         }, Hex("0000C03F"), Q91::EXTERNAL_BIAS_TYPE,
         [&](const VRX_Return&) { EXPECT_EQ(+b.externalBiasRecord().Get().volts, 1.5f); }},
        {"live answer", [&](const Bytes& r) { return bench.Sample(r); },
         Join({Hex("05000000 21 AABBCC 01000000 0000003F"), Repeat("0000C03F", 32)}), Q91::DATA_TYPE,
         [&](const VRX_Return&) {
             // A live answer of 144 bytes: counter, status, three reserved bytes, overrange,
             // sample time and 32 charges. As in the QZ5's, the one counter goes into both counter
             // fields.
             const auto d = b.dataRecord().Get();
             EXPECT_EQ(+d.triggerCount, 5u);
             EXPECT_EQ(+d.sampleCounter, 5u);
             EXPECT_EQ(+d.status, 0x21);
             // The reserved bytes are stored as they came. AABBCC serves as a marker that the next
             // case looks for again.
             EXPECT_EQ(+d.reserved17[2], 0xCC);
             EXPECT_EQ(+d.overrange, 1u);
             EXPECT_EQ(+d.sampleTime, 0.5f);
             EXPECT_EQ(+d.charge[31], 1.5f);
         }},
        {"shortened record", [&](const Bytes& r) { return bench.Sample(r); },
         Join({Hex("01000000 02000000 06000000 06000000 22 02000000 00000040"), Repeat("00000040", 32)}),
         Q91::DATA_TYPE,
         [&](const VRX_Return&) {
             // This form has 153 bytes, three fewer than the complete one. The reserved bytes
             // after the status are left out, so the overrange word follows at once and what comes
             // after the status must be stored three bytes further on.
             const auto d = b.dataRecord().Get();
             EXPECT_EQ(+d.seconds, 1u);
             EXPECT_EQ(+d.sampleCounter, 6u);
             EXPECT_EQ(+d.status, 0x22);
             // Bytes 17-19 keep the live answer's.
             EXPECT_EQ(+d.reserved17[0], 0xAA);
             EXPECT_EQ(+d.reserved17[2], 0xCC);
             EXPECT_EQ(+d.overrange, 2u);
             EXPECT_EQ(+d.sampleTime, 2.0f);
             EXPECT_EQ(+d.charge[0], 2.0f);
         }},
        {"complete record", [&](const Bytes& r) { return bench.Sample(r); },
         Join({Hex("01000000 02000000 07000000 07000000 23 000000 03000000 0000803F"),
               Repeat("0000803F", 32)}),
         Q91::DATA_TYPE,
         [&](const VRX_Return&) {
             const auto d = b.dataRecord().Get();
             EXPECT_EQ(+d.sampleCounter, 7u);
             // The complete form does carry the reserved bytes, and its zeros replace the marker
             // that the shortened record had left in place.
             EXPECT_EQ(+d.reserved17[0], 0);
             EXPECT_EQ(+d.charge[5], 1.0f);
             EXPECT_EQ(b.status() >> 16, 0x23u);
         }},
    });
}

// Fast I/O messages carry raw counts: the charge uses the capacitor of the
// message, its range factor and the channel's gain of that capacitor's set;
// the time within the integration runs through the sub-samples.
TEST(Q91Records, FastIOMessagesBecomeCalibratedSamples)
{
    Bench<Q91> bench;
    Q91& b = bench.board;
    // The four replies set up the arithmetic: capacitances 20 and 10 pF, then a gain shift of 2, a
    // period of 1 ms and 4 sub-samples, then gains of 1.0 for capacitor 0 and 2.0 for capacitor 1.
    bench.Value(Hex("0000 1400 0A00 2C01"));
    bench.Output(Hex("00 01 03 6F12833A 00000040 04 00 02 00000000 00000000 01 05 9CFF 01 00"
                     " 0201 0403 0605 0807 1009 FE 05 02"));
    bench.Calibration(0, Join({Repeat("0000803F", 32), Hex("00000000")}));
    bench.Calibration(1, Join({Repeat("00000040", 32), Hex("00000000")}));
    // Starts the sample count afresh, so that the first message below becomes sample 1 and the
    // first sub-sample of an integration.
    bench.Initiate();
    // Builds one message: two flag bytes, the overrange word, 32 signed 16-bit counts, the status
    // and a closing byte. The first two channels are 1000 (E803) and -1000 (18FC), the other 30
    // are 0.
    auto fastIO = [&](const char* flags, const char* status) {
        const Bytes message = Join({Hex(flags), Hex("44332211 E803 18FC"), Repeat("0000", 30), Hex(status),
                                    Hex("00")});
        // Checks the handmade bytes against the struct (72 bytes), so a change of layout fails
        // here and not as a puzzling wrong charge.
        EXPECT_EQ(message.size(), sizeof(Q91::FastIO));
        VRXLoopOutMessage* out = bench.loop.GetLoopOutMessage(&b, 3, VRXBoard::FAST_IO, "", VRXHardware::emptyArg,
                                                              2, VRX_GENERIC_BOARD_MESSAGE, VRX_PRIORITY_NORMAL);
        // Hands the reply straight to the board's handler, with the outgoing message it belongs
        // to.
        b.DoProcessInMessage(BoardTest::ReplyTo(out, 0x01, message));
    };
    // One sub-sample lasts 0.001 s / 4 = 0.00025 s, and the time given is that of its end. After
    // the fourth the integration is complete, so sample 5 is back at 0.00025.
    const float times[] = {0.00025f, 0.0005f, 0.00075f, 0.001f, 0.00025f};
    for (uint32_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        fastIO("0000", "05");
        const auto d = b.dataRecord().Get();
        // The message has no counter of its own. The board numbers the samples itself, and both
        // counters move together.
        EXPECT_EQ(+d.sampleCounter, i + 1);
        EXPECT_EQ(+d.triggerCount, i + 1);
        EXPECT_FLOAT_EQ(+d.sampleTime, times[i]);
        EXPECT_EQ(+d.overrange, 0x11223344u);
        // 1000 x 1.5258789e-15 x gain 1.0. The second channel has the same size with the sign of
        // its count kept.
        EXPECT_FLOAT_EQ(+d.charge[0], 1.5258789e-12f);
        EXPECT_FLOAT_EQ(+d.charge[1], -1.5258789e-12f);
        EXPECT_EQ(+d.charge[2], 0.0f);
    }
    // Accepting samples has to mark the data type as changed.
    EXPECT_TRUE(b.dataTypeChanged(Q91::DATA_TYPE));
    // Capacitor 1: 10 pF with gain shift 2, gain 2.0.
    fastIO("0020", "05");
    // The flag bytes 0020 are 0x2000, so bit 13 picks capacitor 1, although the output record
    // still selects capacitor 0. The factor is 3.0517578e-15 / 4 = 7.6293945e-16.
    EXPECT_FLOAT_EQ(+b.dataRecord().Get().charge[0], 1000 * 7.6293945e-16f * 2.0f);
    // No new sample: only the status byte changes.
    EXPECT_TRUE(b.dataTypeChanged(Q91::DATA_TYPE));
    // A copy taken before the next message, so that the kept record can be compared with its
    // earlier state.
    const auto before = b.dataRecord().Get();
    // 0040 is 0x4000: bit 14 says that there is no new sample. The counts are still in the
    // message, but must not be used.
    fastIO("0040", "09");
    const auto after = b.dataRecord().Get();
    EXPECT_EQ(+after.status, 0x09);
    EXPECT_EQ(+after.sampleCounter, before.sampleCounter);
    EXPECT_EQ(+after.charge[0], before.charge[0]);
    // Although the status byte was stored, the flag must not announce a sample.
    EXPECT_FALSE(b.dataTypeChanged(Q91::DATA_TYPE));
    // A message of another length is refused.
    BoardTest::Completions::Take();
    VRXLoopOutMessage* out = bench.loop.GetLoopOutMessage(&b, 3, VRXBoard::FAST_IO, "", VRXHardware::emptyArg, 2,
                                                          VRX_GENERIC_BOARD_MESSAGE, VRX_PRIORITY_NORMAL);
    VRX_Return result;
    // Must be set before the message is processed, since the outcome is delivered through this
    // pointer. The variable has to outlive the processing.
    out->SetUserReturn(&result);
    // 71 bytes, one fewer than the message has.
    b.DoProcessInMessage(BoardTest::ReplyTo(out, 0x01, Bytes(71, 0)));
    EXPECT_EQ(result.error, VRX_CORRUPT_MESSAGE);
}

// The Q12 times its live answers itself (the rule itself: test_q12.cpp).
TEST(Q12Records, EveryUpdateTypeDecodesFromGoldenBytes)
{
    Bench<Q12> bench;
    Q12& b = bench.board;
    // Returns void because a fatal gtest assertion needs that. On failure it leaves only this
    // lambda, and the checks after the call then see the zeroed struct.
    auto kept = [&](VRX_DataTypes type, void* out, uint32_t size) { ASSERT_TRUE(b.CopyRecord(type, out, size)); };
    // Fetches a copy of the kept sample, so a later reply can't change what a check is looking at.
    auto latest = [&] {
        Q12::VRX_DataQ12 d{};
        b.GetLatestData(&d);
        return d;
    };
    // The output record has to come before the live answer, whose sample time is calculated from
    // the timing stored here.
    RunCases({
        {"output", [&](const Bytes& r) { return bench.Output(r); },
         Hex("01 00 00 0000003F 00000000 04 0000000000 64000000 00000000000000000000"
             " 6400 C800 3200 1900 0A00 00000000"),
         Q12::OUTPUT_DATA,
         [&](const VRX_Return&) {
             Q12::VRX_OutputQ12 o{};
             b.GetLatestOutput(&o);
             EXPECT_EQ(+o.capacitor, 1);
             EXPECT_EQ(+o.fixedTime, 0);
             EXPECT_EQ(+o.integrationPeriod, 0.5f);
             EXPECT_EQ(+o.subsamples, 4);
             EXPECT_EQ(+o.bufferedSamples, 100u);
             // Index 1 belongs to capacitor 1, the selected one. Its 200 and 25 us, with the setup
             // time of 10 us, return in the live answer's sample time.
             EXPECT_EQ(+o.resetTime[1], 200);
             EXPECT_EQ(+o.settleTime[1], 25);
             EXPECT_EQ(+o.setupTime, 10);
             EXPECT_EQ(b.SampleRingCapacity(), 100u);
         }},
        {"value", [&](const Bytes& r) { return bench.Value(r); }, Hex("00 1400 0A00 00000000000000"),
         Q12::VALUE_DATA,
         [&](const VRX_Return&) {
             Q12::VRX_ValueQ12 v{};
             // Copies the record out by its type. The size passed is that of the destination
             // struct.
             kept(Q12::VALUE_DATA, &v, sizeof v);
             EXPECT_EQ(+v.capacitance[0], 20);
             EXPECT_EQ(+v.capacitance[1], 10);
             // 20e-12 x 10 / 32768. The output record sent before has no influence on it.
             EXPECT_FLOAT_EQ(b.RangeFactor(0), 6.1035156e-15f);
             EXPECT_FLOAT_EQ(b.RangeFactor(1), 3.0517578e-15f);
         }},
        {"calibration set 1", [&](const Bytes& r) { return bench.Calibration(1, r); },
         Hex("0000803F 00000040 0000C03F 000020C0 03"), Q12::CALIBRATION_DATA,
         [&](const VRX_Return&) {
             // Each request fills the one record.
             Q12::VRX_CalibrationQ12 c{};
             kept(Q12::CALIBRATION_DATA, &c, sizeof c);
             // The first index is the capacitor, the second the channel, so both channels of
             // capacitor 0 come first in the reply. Asking for set 1 doesn't move the data to
             // another place.
             EXPECT_EQ(+c.gain[0][0], 1.0f);
             EXPECT_EQ(+c.gain[0][1], 2.0f);
             EXPECT_EQ(+c.gain[1][0], 1.5f);
             EXPECT_EQ(+c.gain[1][1], -2.5f);
             EXPECT_EQ(+c.flags, 3);
         }},
        {"configuration", [&](const Bytes& r) { return bench.Configuration(r); }, Hex("0102"),
         Q12::CONFIGURATION_DATA,
         [&](const VRX_Return&) {
             Q12::VRX_ConfigurationQ12 c{};
             kept(Q12::CONFIGURATION_DATA, &c, sizeof c);
             EXPECT_EQ(c.bytes[1], 2);
         }},
        {"live answer", [&](const Bytes& r) { return bench.Sample(r); },
         Hex("0530 0000 21 00 ABCD 00000000 0000803F 000000C0"), Q12::SAMPLE_DATA,
         [&](const VRX_Return& done) {
             // The first word, 0530, is 0x3005: the low 12 bits are the counter, 5, and the bits
             // from 12 upwards give headerBits, 3. The four bytes for the sample time are zero in
             // the reply, and the board puts its own result there.
             const auto d = latest();
             // The completion carries the whole record.
             EXPECT_EQ(Bytes(static_cast<const uint8_t*>(done.data), static_cast<const uint8_t*>(done.data) + 32),
                       BytesOf(d));
             EXPECT_EQ(+d.sampleCounter, 5u);
             EXPECT_EQ(+d.extendedCounter, 5u);
             EXPECT_EQ(+d.headerBits, 3);
             EXPECT_EQ(+d.status, 0x21);
             EXPECT_EQ(+d.reserved18[0], 0xAB);
             EXPECT_EQ(+d.reserved18[1], 0xCD);
             // Capacitor 1: (200 + 25 + 10) us x 1 + 25 us + 6 x 0.5 s / 4.
             EXPECT_NEAR(+d.sampleTime, 0.75026f, 1e-6f);
             // Charges in a live answer are stored as they came. The gain of 1.5 loaded above for
             // this capacitor and channel isn't applied, in contrast to fast I/O messages.
             EXPECT_EQ(+d.charge[0], 1.0f);
             EXPECT_EQ(+d.charge[1], -2.0f);
         }},
        {"shortened record", [&](const Bytes& r) { return bench.Sample(r); },
         Hex("01000000 02000000 07000000 07000000 11 00 0000 0000003F 00008040 0000"), Q12::SAMPLE_DATA,
         [&](const VRX_Return&) {
             // This form has 30 of the record's 32 bytes. The last charge is therefore replaced
             // only in its lower half, bytes 28-29; both halves together still read -2.0 because
             // that half was 0000 before and is 0000 again.
             const auto d = latest();
             EXPECT_EQ(+d.seconds, 1u);
             EXPECT_EQ(+d.nanoseconds, 2u);
             EXPECT_EQ(+d.sampleCounter, 7u);
             EXPECT_EQ(+d.status, 0x11);
             // Sample time, seconds and counter are read from the reply here and not calculated,
             // unlike in the live answer.
             EXPECT_EQ(+d.sampleTime, 0.5f);
             EXPECT_EQ(+d.charge[0], 4.0f);
             // Bytes 30-31 keep what they held.
             EXPECT_EQ(+d.charge[1], -2.0f);
         }},
        {"complete record", [&](const Bytes& r) { return bench.Sample(r); },
         Hex("03000000 04000000 09000000 09000000 05 01 0000 0000803F 00000040 00004040"), Q12::SAMPLE_DATA,
         [&](const VRX_Return&) {
             const auto d = latest();
             EXPECT_EQ(+d.seconds, 3u);
             EXPECT_EQ(+d.sampleCounter, 9u);
             EXPECT_EQ(+d.charge[1], 3.0f);
             // The word follows the latest record: status 05, not the 11 of the shortened one.
             EXPECT_EQ(b.status() >> 16, 0x05u);
         }},
    });
}

// Ties the Q45's layouts to their bytes. Besides the stored records it has single-float readings,
// which share one sender and one check.
TEST(Q45Records, EveryUpdateTypeDecodesFromGoldenBytes)
{
    Bench<Q45> bench;
    Q45& b = bench.board;
    using Async = bool (Q45::*)(VRXMessagePriority, VRXCompletionFunction);
    // Turns a command into the send function of a case. The command is captured by value because
    // the returned function is used long after this call has ended; the board and bench are
    // references that last for the whole test.
    auto reading = [&](Async command) {
        return [&, command](const Bytes& r) {
            return bench.Answer([&, command] { return (b.*command)(VRX_PRIORITY_NORMAL, &BoardTest::Completions::Record); }, r);
        };
    };
    // The completion's data is an untyped pointer, so the float is copied out bytewise, with no
    // demand on its alignment.
    auto volts = [](const VRX_Return& done) {
        float value = 0;
        std::memcpy(&value, done.data, sizeof value);
        EXPECT_EQ(value, 1.5f);
    };
    // 66 bytes: 34 that come before the gains, then four gains for each of two rows, 1 to 4 in the
    // first and 0.5, 0.25, 1.5 and 2.0 in the second. Distinct values let a swapped row or column
    // show.
    const Bytes set0 = Join({Repeat("11", 34), Hex("0000803F 00000040 00004040 00008040"),
                             Hex("0000003F 0000803E 0000C03F 00000040")});
    RunCases({
        {"output", [&](const Bytes& r) { return bench.Output(r); },
         Hex("01 01 02 0000003F 00000040 04 00000000 64000000 01 03 0000 9CFF 3200 0100 0200 0300 0400 0500"),
         Q45::OUTPUT_TYPE,
         [&](const VRX_Return&) {
             const auto o = b.outputRecord().Get();
             EXPECT_EQ(+o.capacitor, 1);
             EXPECT_EQ(+o.calibrationChannel, 2);
             EXPECT_EQ(+o.integrationPeriod, 0.5f);
             EXPECT_EQ(+o.subsamples, 4);
             EXPECT_EQ(+o.bufferedSamples, 100u);
             EXPECT_EQ(+o.gatePolarity, 1);
             EXPECT_EQ(+o.acquisitionMode, 3);
             EXPECT_EQ(+o.externalBias, -100);
             EXPECT_EQ(+o.signalBias, 50);
             EXPECT_EQ(+o.resetTime[1], 2);
             EXPECT_EQ(+o.settleTime[0], 3);
             EXPECT_EQ(+o.setupTime, 5);
             EXPECT_TRUE(b.HasSampleRing());
         }},
        {"calibration set 0", [&](const Bytes& r) { return bench.Calibration(0, r); }, set0,
         Q45::CALIBRATION_TYPE,
         [&](const VRX_Return&) {
             // Copies the one set out of the temporary that Get returns, so it stays valid after
             // this statement.
             const auto c = b.calibrationRecord().Get().set[0];
             EXPECT_EQ(+c.reserved0[33], 0x11);
             EXPECT_EQ(+c.gain[0][3], 4.0f);
             EXPECT_EQ(+c.gain[1][1], 0.25f);
         }},
        {"calibration set 1", [&](const Bytes& r) { return bench.Calibration(1, r); },
         Join({Repeat("22", 34), Repeat("0000803F", 8)}), Q45::CALIBRATION_TYPE,
         [&](const VRX_Return&) {
             const auto sets = b.calibrationRecord().Get();
             EXPECT_EQ(+sets.set[1].gain[1][3], 1.0f);
             // The second set must not disturb the first, whose 4.0 is still there.
             EXPECT_EQ(+sets.set[0].gain[0][3], 4.0f);
         }},
        {"configuration", [&](const Bytes& r) { return bench.Configuration(r); }, Hex("9CFF 3200"),
         Q45::CONFIGURATION_TYPE,
         [&](const VRX_Return&) {
             // Both limits are signed: 9CFF is -100, 3200 is 50.
             EXPECT_EQ(+b.configurationRecord().Get().externalBiasLimit, -100);
             EXPECT_EQ(+b.configurationRecord().Get().signalBiasLimit, 50);
         }},
        {"value", [&](const Bytes& r) { return bench.Value(r); }, Hex("0000 1400 0A00 F401 E803"),
         Q45::VALUE_TYPE,
         [&](const VRX_Return&) {
             const auto v = b.valueRecord().Get();
             EXPECT_EQ(+v.capacitance[0], 20);
             EXPECT_EQ(+v.capacitance[1], 10);
             EXPECT_EQ(+v.signalBiasLimit, 500);
             EXPECT_EQ(+v.externalBiasLimit, 1000);
         }},
        {"external bias (kept)", reading(&Q45::ReadExternalBias), Hex("0000C03F"), Q45::EXTERNAL_BIAS_TYPE,
         [&](const VRX_Return& done) {
             // This reading is checked twice, in the completion and in the board's record; the
             // four after it are checked through the completion.
             volts(done);
             EXPECT_EQ(+b.externalBiasRecord().Get().volts, 1.5f);
         }},
        {"signal bias", reading(&Q45::GetSignalBias), Hex("0000C03F"), Q45::SIGNAL_BIAS_TYPE, volts},
        {"temperature", reading(&Q45::GetTemperature), Hex("0000C03F"), Q45::TEMPERATURE_TYPE, volts},
        {"pressure", reading(&Q45::GetPressure), Hex("0000C03F"), Q45::PRESSURE_TYPE, volts},
        {"monitor voltage", reading(&Q45::GetMonitorVoltage), Hex("0000C03F"), Q45::MONITOR_VOLTAGE_TYPE, volts},
        {"live answer", [&](const Bytes& r) { return bench.Sample(r); },
         Hex("05000000 21 03 0000C03F 0000803F 00000040 00004040 00008040"), Q45::DATA_TYPE,
         [&](const VRX_Return&) {
             // The 26 bytes are counter, status, overrange, reading and four charges. The last
             // charge, 4.0, also prepares the next case.
             const auto d = b.dataRecord().Get();
             EXPECT_EQ(+d.triggerCount, 5u);
             EXPECT_EQ(+d.sampleCounter, 5u);
             EXPECT_EQ(+d.status, 0x21);
             EXPECT_EQ(+d.overrange, 3);
             EXPECT_EQ(+d.reading, 1.5f);
             EXPECT_EQ(+d.charge[3], 4.0f);
         }},
        {"shortened record", [&](const Bytes& r) { return bench.Sample(r); },
         Hex("01000000 02000000 06000000 06000000 22 01 00000040 00000040 00000040 00000040 0000"),
         Q45::DATA_TYPE,
         [&](const VRX_Return&) {
             const auto d = b.dataRecord().Get();
             EXPECT_EQ(+d.sampleCounter, 6u);
             // The four floats are the reading and charges 0 to 2. Two bytes remain for charge 3,
             // which starts at byte 34, so half of it is new and half is left from the live
             // answer.
             EXPECT_EQ(+d.charge[2], 2.0f);
             // Bytes 36-37 keep the live answer's: 4.0 was 00 00 80 40.
             EXPECT_EQ(b.dataRecord().bytes()[36], 0x80);
             EXPECT_EQ(b.dataRecord().bytes()[37], 0x40);
         }},
        {"complete record", [&](const Bytes& r) { return bench.Sample(r); },
         Hex("01000000 02000000 07000000 07000000 23 00 00000000 0000803F 0000803F 0000803F 0000803F"),
         Q45::DATA_TYPE,
         [&](const VRX_Return&) {
             // The complete form has 38 bytes and overwrites the mixed charge as a whole.
             EXPECT_EQ(+b.dataRecord().Get().charge[3], 1.0f);
             EXPECT_EQ(b.status() >> 16, 0x23u);
         }},
    });
}

// Ties the Q46's layouts to their bytes and also checks the messages that the board prints when it
// refuses a length.
TEST(Q46Records, EveryUpdateTypeDecodesFromGoldenBytes)
{
    Bench<Q46> bench;
    Q46& b = bench.board;
    // Each byte equals its own index, so a copy that is shifted or cut short shows at once. With
    // 94 bytes the values don't wrap.
    Bytes calibration(94);
    for (size_t i = 0; i < calibration.size(); ++i)
        calibration[i] = uint8_t(i);
    // Has to start before the cases run, as the wrong lengths that RunCases sends produce the
    // messages checked at the end.
    testing::internal::CaptureStdout();
    RunCases({
        {"output", [&](const Bytes& r) { return bench.Output(r); },
         Join({Hex("01 02 0000003F 00000040 00000000 FFFFFFFF 01 03 9CFF 0100 0200 0300 0400 0500"
                   " 000000000000 04 08 10 02 01 3200 01"),
               Bytes(20, 0)}),
         Q46::OUTPUT_TYPE,
         [&](const VRX_Return&) {
             const auto o = b.outputRecord().Get();
             EXPECT_EQ(+o.capacitor, 1);
             EXPECT_EQ(+o.calibrationChannel, 2);
             EXPECT_EQ(+o.range, 2.0f);
             // FFFFFFFF is read as a signed number, -1.
             EXPECT_EQ(+o.triggerPoints, -1);
             EXPECT_EQ(+o.triggerSource, 3);
             EXPECT_EQ(+o.externalBias, -100);
             EXPECT_EQ(+o.settleTime[1], 4);
             EXPECT_EQ(+o.setupTime, 5);
             EXPECT_EQ(+o.integrationAveraging, 4);
             EXPECT_EQ(+o.readAveraging, 8);
             EXPECT_EQ(+o.resolutionBits, 16);
             EXPECT_EQ(+o.monitorMode, 2);
             EXPECT_EQ(+o.frequencyMode, 1);
             EXPECT_EQ(+o.positionThreshold, 50);
             EXPECT_EQ(+o.positionInputPolarity, 1);
             // The Q46 keeps no ring.
             EXPECT_FALSE(b.HasSampleRing());
         }},
        {"calibration", [&](const Bytes& r) { return bench.Calibration(0, r); }, calibration,
         Q46::CALIBRATION_TYPE,
         [&](const VRX_Return&) { EXPECT_EQ(+b.calibrationRecord().Get().bytes[93], 93); }},
        {"configuration", [&](const Bytes& r) { return bench.Configuration(r); },
         Join({Hex("2C01"), Bytes(20, 0)}), Q46::CONFIGURATION_TYPE,
         [&](const VRX_Return&) { EXPECT_EQ(+b.configurationRecord().Get().externalBiasMax, 300); }},
        {"value", [&](const Bytes& r) { return bench.Value(r); }, Join({Hex("00 1400 0A00 2C01"), Bytes(21, 0)}),
         Q46::VALUE_TYPE,
         [&](const VRX_Return&) {
             const auto v = b.valueRecord().Get();
             EXPECT_EQ(+v.capacitance[0], 20);
             EXPECT_EQ(+v.capacitance[1], 10);
             EXPECT_EQ(+v.externalBiasMaximum, 300);
         }},
        {"external bias", [&](const Bytes& r) {
             return bench.Answer([&] { return b.GetExternalBias(VRX_PRIORITY_NORMAL, &BoardTest::Completions::Record); }, r);
         }, Join({Hex("9CFF"), Bytes(20, 0)}), Q46::CONFIGURATION_TYPE,
         [&](const VRX_Return& done) {
             // The answer has the layout and type of a configuration, but goes to the caller
             // alone: -100 arrives here, while the record keeps the 300 stored before.
             EXPECT_EQ(+static_cast<const Q46::VRX_ConfigurationQ46*>(done.data)->externalBiasMax, -100);
             // The kept configuration stays.
             EXPECT_EQ(+b.configurationRecord().Get().externalBiasMax, 300);
         }},
        {"sample without head", [&](const Bytes& r) { return bench.Sample(r); },
         Hex("07000000 01 02 0000803F 00000040 00004040 00008040 0000003F 0000803E"), Q46::DATA_TYPE,
         [&](const VRX_Return& done) {
             // This form has 30 bytes. It lacks the time and the second counter, so the one
             // counter it has is used for both fields.
             const auto d = b.dataRecord().Get();
             EXPECT_EQ(done.data, b.dataRecord().bytes());
             EXPECT_EQ(+d.sampleCounter, 7u);
             EXPECT_EQ(+d.triggerCount, 7u);
             EXPECT_EQ(+d.flags, 1);
             EXPECT_EQ(+d.overrange, 2);
             EXPECT_EQ(+d.channel[3], 4.0f);
             EXPECT_EQ(+d.x, 0.5f);
             EXPECT_EQ(+d.y, 0.25f);
             // Follows the flags byte of the sample: 1 here means measuring, and the 0 in the next
             // case ends it.
             EXPECT_TRUE(b.isMeasuring());
         }},
        {"complete sample", [&](const Bytes& r) { return bench.Sample(r); },
         Hex("01000000 02000000 08000000 08000000 00 00 0000803F 0000803F 0000803F 0000803F 00000040 00000040"),
         Q46::DATA_TYPE,
         [&](const VRX_Return&) {
             const auto d = b.dataRecord().Get();
             EXPECT_EQ(+d.seconds, 1u);
             EXPECT_EQ(+d.nanoseconds, 2);
             EXPECT_EQ(+d.sampleCounter, 8u);
             EXPECT_EQ(+d.y, 2.0f);
             EXPECT_FALSE(b.isMeasuring());
         }},
    });
    // Ends the capture and gives back what was printed. It comes after all the cases, so one text
    // covers the refusals and the sample without head.
    const std::string shown = testing::internal::GetCapturedStdout();
    EXPECT_NE(shown.find("No header"), std::string::npos);
    // Comes from the reply that was one byte short. The value record has 7 + 21 = 28 bytes.
    EXPECT_NE(shown.find("ProcessBoardValue size 27 does not match expected size 28"), std::string::npos);
    // This one comes from the reply that was one byte long, so the two wrong lengths are both
    // covered.
    EXPECT_NE(shown.find("ProcessBoardCalibration size 95 does not match expected size 94"), std::string::npos);
    // The configuration has 2 + 20 = 22 bytes. The search is for exact text, lower-case c
    // included, so rewording the board's message breaks this check.
    EXPECT_NE(shown.find("ProcessBoardconfiguration size 21 does not match expected size 22"), std::string::npos);
}
