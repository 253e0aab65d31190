// Every command pair of the K14 and K88 against the fake controller: per
// pair the command byte, the label each form carries, the payload on the
// wire (the inverted flags of Calibrate and SetGatePolarity among them) and
// the completion.
#include "tests/support/ModelCommandPairs.h"

#include "boards/K14/K14.h"
#include "boards/K88/K88.h"

using namespace PairTest;

namespace {

using P = VRXMessagePriority;
using C = VRXCompletionFunction;
using R = VRX_Return*;

// The commands both boards share; the bias read-back answers with bias.
std::vector<Pair> SharedPairs(KSeriesBoard& b, const Bytes& bias, VRX_DataTypes biasType)
{
    // An entry holds a name, the form that takes a priority and a completion function, the form
    // that fills a VRX_Return, the command byte, the label, the payload, the reply and the reply's
    // data type. Numbers go out low byte first: -300 is 0xFED4 in 16 bits and so D4 FE, 0.5f is
    // 0x3F000000 and so 00 00 00 3F. Codes 7 and 8 serve two calls each, told apart by the
    // payload: the calls with a count send the float and one more byte, 5 bytes in all. The
    // lambdas refer to b, so the board must outlive the vector.
    return {
        {"ActuateRelay", [&b](P p, C c) { return b.ActuateRelay(true, p, c); },
         [&b](R r) { return b.ActuateRelay(true, r); }, 1, "ActuateRelay", {1, 0}, {}, VRX_NO_DATA_TYPE},
        {"Calibrate true", [&b](P p, C c) { return b.Calibrate(true, p, c); },
         [&b](R r) { return b.Calibrate(true, r); }, 2, "CalibrationInternal", {0, 0}, {}, VRX_NO_DATA_TYPE},
        {"Calibrate false", [&b](P p, C c) { return b.Calibrate(false, p, c); },
         [&b](R r) { return b.Calibrate(false, r); }, 2, "CalibrationInternal", {1, 0}, {}, VRX_NO_DATA_TYPE},
        {"SetCalibrationSource", [&b](P p, C c) { return b.SetCalibrationSource(3, p, c); },
         [&b](R r) { return b.SetCalibrationSource(3, r); }, 3, "CalibrationSource", {3, 0}, {}, VRX_NO_DATA_TYPE},
        {"RecallCalibration", [&b](P p, C c) { return b.RecallCalibration(p, c); },
         [&b](R r) { return b.RecallCalibration(r); }, 4, "CalibrationRcl", {0, 0}, {}, VRX_NO_DATA_TYPE},
        {"SaveCalibration", [&b](P p, C c) { return b.SaveCalibration(p, c); },
         [&b](R r) { return b.SaveCalibration(r); }, 5, "CalibrationSave", {0, 0}, {}, VRX_NO_DATA_TYPE},
        {"SetGatePolarity true", [&b](P p, C c) { return b.SetGatePolarity(true, p, c); },
         [&b](R r) { return b.SetGatePolarity(true, r); }, 6, "ConfigureGateExternalPolarity", {0, 0}, {},
         VRX_NO_DATA_TYPE},
        {"SetGatePolarity false", [&b](P p, C c) { return b.SetGatePolarity(false, p, c); },
         [&b](R r) { return b.SetGatePolarity(false, r); }, 6, "ConfigureGateExternalPolarity", {1, 0}, {},
         VRX_NO_DATA_TYPE},
        {"SetPeriod", [&b](P p, C c) { return b.SetPeriod(0.5f, p, c); }, [&b](R r) { return b.SetPeriod(0.5f, r); },
         7, "ConfigureGateInternalPeriod", {0, 0, 0, 0x3F}, {}, VRX_NO_DATA_TYPE},
        {"SetAcquisitionTime", [&b](P p, C c) { return b.SetAcquisitionTime(0.5f, 4, p, c); },
         [&b](R r) { return b.SetAcquisitionTime(0.5f, 4, r); }, 7, "ConfigureGateInternalPeriod",
         {0, 0, 0, 0x3F, 4}, {}, VRX_NO_DATA_TYPE},
        {"SetRange (index)", [&b](P p, C c) { return b.SetRange(uint8_t(3), p, c); },
         [&b](R r) { return b.SetRange(uint8_t(3), r); }, 8, "ConfigureGateInternalRange", {3, 0}, {},
         VRX_NO_DATA_TYPE},
        {"SetRange (value, count)", [&b](P p, C c) { return b.SetRange(2.0f, 7, p, c); },
         [&b](R r) { return b.SetRange(2.0f, 7, r); }, 8, "ConfigureGateInternalRange", {0, 0, 0, 0x40, 7}, {},
         VRX_NO_DATA_TYPE},
        {"SetBiasMax", [&b](P p, C c) { return b.SetBiasMax(-300, p, c); },
         [&b](R r) { return b.SetBiasMax(-300, r); }, 9, "ConfigureHiVoltageExternalMaxValue", {0xD4, 0xFE}, {},
         VRX_NO_DATA_TYPE},
        {"SetBias", [&b](P p, C c) { return b.SetBias(250, p, c); }, [&b](R r) { return b.SetBias(250, r); }, 10,
         "ConfigureHiVoltageExternalVolts", {0xFA, 0}, {}, VRX_NO_DATA_TYPE},
        {"GetExternalBias", [&b](P p, C c) { return b.GetExternalBias(p, c); },
         [&b](R r) { return b.GetExternalBias(r); }, 13, "FetchExternal", {0, 0}, bias, biasType},
    };
}

} // namespace

// Runs the shared pairs, then the K14's own, then the record reads on one rig, so state left by an
// earlier pair is still there for the later ones.
TEST(K14Commands, EveryPairSendsItsCodePayloadAndLabel)
{
    Rig<K14> rig;
    // A failed start ends the test here, before the board pointer is dereferenced.
    ASSERT_TRUE(rig.Start());
    K14& b = *rig.board;
    // The K14 reports its bias as a float: 00 00 C0 3F is 0x3FC00000, which is 1.5.
    RunPairs(rig, SharedPairs(b, Hex("0000C03F"), K14::EXTERNAL_BIAS_DATA));
    // Codes 11, 12 and 14 to 17 fill the gaps around the shared list. SetBeamDetect shows how
    // mixed arguments are laid out: 1.5f, then 1 and 0x0200 widened to four bytes each, low byte
    // first, 12 bytes in all.
    RunPairs(rig, {
        {"GetCurrent", [&](P p, C c) { return b.GetCurrent(p, c); }, [&](R r) { return b.GetCurrent(r); }, 11,
         "FetchCurrent", {0, 0}, Hex("0000803F"), K14::CURRENT_DATA},
        {"GetDigital", [&](P p, C c) { return b.GetDigital(p, c); }, [&](R r) { return b.GetDigital(r); }, 12,
         "FetchDigital", {0, 0}, {5}, K14::DIGITAL_DATA},
        {"ConfigureTrimOffset", [&](P p, C c) { return b.ConfigureTrimOffset(1.5f, p, c); },
         [&](R r) { return b.ConfigureTrimOffset(1.5f, r); }, 14, "CONFIGURETRIMOFFSET", Hex("0000C03F"), {},
         VRX_NO_DATA_TYPE},
        {"ConfigureChargeMonitor", [&](P p, C c) { return b.ConfigureChargeMonitor(1.5f, p, c); },
         [&](R r) { return b.ConfigureChargeMonitor(1.5f, r); }, 15, "CONFIGURECHARGEMONITOR", Hex("0000C03F"), {},
         VRX_NO_DATA_TYPE},
        {"SetCombineRelay", [&](P p, C c) { return b.SetCombineRelay(true, p, c); },
         [&](R r) { return b.SetCombineRelay(true, r); }, 16, "COMBINERELAY", {1, 0}, {}, VRX_NO_DATA_TYPE},
        {"SetBeamDetect", [&](P p, C c) { return b.SetBeamDetect(1.5f, 1, 0x0200, p, c); },
         [&](R r) { return b.SetBeamDetect(1.5f, 1, 0x0200, r); }, 17, "CONFIGUREBEAMDETECT",
         Hex("0000C03F 01000000 00020000"), {}, VRX_NO_DATA_TYPE},
    });
    // These entries give a data type and a byte count. The counts are the exact reply lengths that
    // test_records.cpp expects the board to accept, so a changed record layout has to be changed
    // in both places.
    RunPairs(rig, RecordReads(b, {K14::OUTPUT_DATA, 46}, {K14::VALUE_DATA, 68}, {K14::CALIBRATION_DATA, 72},
                              {K14::CONFIGURATION_DATA, 2}, {K14::SAMPLE_DATA, 23}));
    // The bias read-back is kept.
    K14::VRX_ExternalBiasK14 bias{};
    // The record comes from the GetExternalBias reply among the shared pairs, so it must have
    // survived the pairs that ran after it.
    ASSERT_TRUE(b.CopyRecord(K14::EXTERNAL_BIAS_DATA, &bias, sizeof bias));
    EXPECT_EQ(bias.volts, 1.5f);
}

// The K88 has no command pairs of its own here: it runs the shared list and its record reads, with
// record sizes that differ from the K14's for output, calibration and sample.
TEST(K88Commands, EveryPairSendsItsCodePayloadAndLabel)
{
    Rig<K88> rig;
    ASSERT_TRUE(rig.Start());
    K88& b = *rig.board;
    // The K88 answers the same command 13 with a 16-bit integer instead of a float: 9C FF is
    // 0xFF9C, which is -100.
    RunPairs(rig, SharedPairs(b, Hex("9CFF"), K88::EXTERNAL_BIAS_DATA));
    RunPairs(rig, RecordReads(b, {K88::OUTPUT_DATA, 29}, {K88::VALUE_DATA, 68}, {K88::CALIBRATION_DATA, 387},
                              {K88::CONFIGURATION_DATA, 2}, {K88::SAMPLE_DATA, 150}));
}
