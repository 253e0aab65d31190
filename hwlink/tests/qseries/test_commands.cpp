// Every command pair of the QZ5, Q91, Q12, Q45 and Q46 against the fake
// controller: per pair the command byte, the label each form carries, the
// payload bytes on the wire, the board's reply and the completion it gives.
#include "tests/qseries/QSeriesTest.h"

#include "boards/Q12/Q12.h"
#include "boards/Q45/Q45.h"
#include "boards/Q46/Q46.h"
#include "boards/Q91/Q91.h"
#include "boards/QZ5/QZ5.h"

#include <atomic>

using namespace QSeriesTest;
using LoopsTest::Frame;
using LoopsTest::Reply;

namespace {

using PairTest::Pair;
using PairTest::RunPairs;

// The family commands in the order of the interface; code 0: refused.
struct FamilyCode {
    uint8_t code;
    // Null where the code is 0. FamilyPairs skips such an entry before it copies the label, so the
    // null is never used.
    const char* label;
};

// The family pairs with fixed arguments: their payloads are the same on
// every member, only code and label differ. Refused ones are left out.
std::vector<Pair> FamilyPairs(ISeries& b, const FamilyCode (&codes)[12])
{
    using P = VRXMessagePriority;
    using C = VRXCompletionFunction;
    using R = VRX_Return*;
    // The position in this table is the key: entry i takes its code and label from codes[i], so
    // both tables must keep the same order. The 0 and "" given here are only filled in below.
    // Payloads are written as they go on the wire, low byte first: 0.5f is 0x3F000000 and becomes
    // 0, 0, 0, 0x3F, and 0x01020304 becomes 4, 3, 2, 1. The lambdas hold b by reference, so the
    // board must outlive the returned pairs.
    const Pair all[12] = {
        {"SetCalibrationCurrent", [&b](P p, C c) { return b.SetCalibrationCurrent(5, p, c); },
         [&b](R r) { return b.SetCalibrationCurrent(5, r); }, 0, "", {5, 0}, {}, VRX_NO_DATA_TYPE},
        {"Calibrate", [&b](P p, C c) { return b.Calibrate(1, p, c); },
         [&b](R r) { return b.Calibrate(1, r); }, 0, "", {1, 0}, {}, VRX_NO_DATA_TYPE},
        {"RecallCalibration", [&b](P p, C c) { return b.RecallCalibration(p, c); },
         [&b](R r) { return b.RecallCalibration(r); }, 0, "", {0, 0}, {}, VRX_NO_DATA_TYPE},
        {"SaveCalibration", [&b](P p, C c) { return b.SaveCalibration(p, c); },
         [&b](R r) { return b.SaveCalibration(r); }, 0, "", {0, 0}, {}, VRX_NO_DATA_TYPE},
        {"SetCapacitor", [&b](P p, C c) { return b.SetCapacitor(1, p, c); },
         [&b](R r) { return b.SetCapacitor(1, r); }, 0, "", {1, 0}, {}, VRX_NO_DATA_TYPE},
        {"SetDeviceMode", [&b](P p, C c) { return b.SetDeviceMode(2, p, c); },
         [&b](R r) { return b.SetDeviceMode(2, r); }, 0, "", {2, 0}, {}, VRX_NO_DATA_TYPE},
        {"SetGatePolarity", [&b](P p, C c) { return b.SetGatePolarity(1, p, c); },
         [&b](R r) { return b.SetGatePolarity(1, r); }, 0, "", {1, 0}, {}, VRX_NO_DATA_TYPE},
        {"SetIntegrationPeriod", [&b](P p, C c) { return b.SetIntegrationPeriod(0.5f, 4, p, c); },
         [&b](R r) { return b.SetIntegrationPeriod(0.5f, 4, r); }, 0, "", {0, 0, 0, 0x3F, 4}, {},
         VRX_NO_DATA_TYPE},
        {"SetRange", [&b](P p, C c) { return b.SetRange(2.0f, 3, p, c); },
         [&b](R r) { return b.SetRange(2.0f, 3, r); }, 0, "", {0, 0, 0, 0x40, 3}, {}, VRX_NO_DATA_TYPE},
        {"SetConfiguration",
         [&b](P p, C c) { return b.SetConfiguration(1, 2, 3, 0x01020304, 1, 0.25f, 8, p, c); },
         [&b](R r) { return b.SetConfiguration(1, 2, 3, 0x01020304, 1, 0.25f, 8, r); }, 0, "",
         {1, 2, 3, 4, 3, 2, 1, 1, 0, 0, 0x80, 0x3E, 8}, {}, VRX_NO_DATA_TYPE},
        {"SetResetTime", [&b](P p, C c) { return b.SetResetTime(0x0102, 0x0304, 0x0506, -1, 7, p, c); },
         [&b](R r) { return b.SetResetTime(0x0102, 0x0304, 0x0506, -1, 7, r); }, 0, "",
         {2, 1, 4, 3, 6, 5, 0xFF, 7}, {}, VRX_NO_DATA_TYPE},
        {"SetTriggerConnector", [&b](P p, C c) { return b.SetTriggerConnector(2, p, c); },
         [&b](R r) { return b.SetTriggerConnector(2, r); }, 0, "", {2, 0}, {}, VRX_NO_DATA_TYPE},
    };
    std::vector<Pair> pairs;
    for (int i = 0; i < 12; ++i) {
        // A code of 0 drops the pair, so the result can be shorter than 12 and its indexes no
        // longer match those of codes.
        if (!codes[i].code)
            continue;
        // The table is const, so the pair is copied before its code and label are set.
        Pair pair = all[i];
        pair.command = codes[i].code;
        pair.label = codes[i].label;
        pairs.push_back(pair);
    }
    return pairs;
}

// Refused family commands return false in both forms and put nothing on
// the loop; the synchronous form answers 19.
template <class Board>
void ExpectRefused(Rig<Board>& rig, const FamilyCode (&codes)[12])
{
    // Turns the member's table round so that FamilyPairs returns just the refused commands: a
    // supported entry gets 0 and is dropped, a refused one gets the non-zero 200 + i and is kept.
    // For the Q45, whose last three codes are 0, this leaves entries 9, 10 and 11 with 209, 210
    // and 211. These numbers only select; the loop below calls the two forms and never compares
    // the codes.
    FamilyCode all[12];
    for (int i = 0; i < 12; ++i)
        all[i] = {uint8_t(codes[i].code ? 0 : 200 + i), "refused"};
    const std::vector<Pair> refused = FamilyPairs(*rig.board, all);
    // The supported pairs have run on the same rig before, and their frames carry model commands.
    // Without clearing them the last loop would take them for refused commands that were sent.
    rig.fake.ClearReceived();
    for (const Pair& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(c.async(VRX_PRIORITY_NORMAL, &BoardTest::Completions::Record));
        VRX_Return result;
        // Starts from a value other than the expected one, so VRX_NOT_SUPPORTED can only be there
        // if the refused call wrote it.
        result.error = VRX_PENDING;
        EXPECT_FALSE(c.sync(&result));
        EXPECT_EQ(result.error, VRX_NOT_SUPPORTED);
    }
    // An echo is answered only after everything sent before it.
    VRX_Return echo;
    rig.board->ChecksumASCII(0, &echo);
    // The list need not be empty, since the echo itself went to the fake. Only codes below 177
    // count as model commands here, so other traffic of the board does not fail the check.
    for (const Frame& frame : rig.fake.Received())
        EXPECT_GE(frame.command, 177) << "model command " << int(frame.command) << " was sent";
}

// 1.5f is 0x3FC00000, sent low byte first. It serves as the payload of float setters and as the
// reply to float readings, and the checks after RunPairs look for the same 1.5f in the decoded
// record.
const Bytes kFloat15 = {0, 0, 0xC0, 0x3F}; // 1.5f

using P = VRXMessagePriority;
using C = VRXCompletionFunction;
using R = VRX_Return*;

} // namespace

// The pairs are written out here without FamilyPairs, because several payloads differ from the
// family's: the period and the range are four bytes with no fifth value, and the reset time is six
// bytes, not eight.
TEST(QZ5Commands, EveryPairSendsItsCodePayloadAndLabel)
{
    Rig<QZ5> rig;
    ASSERT_TRUE(rig.Start());
    QZ5& b = *rig.board;
    // Each entry gives the name, the asynchronous form, the synchronous form, the command code,
    // the label, the payload expected on the wire, the reply the board gets and the type the
    // completion must have. Negative values show the width of a field: -300 as a 16-bit value is
    // 0xFED4 and goes out as 0xD4, 0xFE, while -2 in the reset time is the single byte 0xFE.
    RunPairs(rig, {
        {"Calibrate", [&](P p, C c) { return b.Calibrate(1, p, c); }, [&](R r) { return b.Calibrate(1, r); },
         1, "_CalibrationChargeGain", {1, 0}, {}, VRX_NO_DATA_TYPE},
        {"SetCalibrationCurrent", [&](P p, C c) { return b.SetCalibrationCurrent(1, p, c); },
         [&](R r) { return b.SetCalibrationCurrent(1, r); }, 2, "_CalibrationChargeSource", {1, 0}, {},
         VRX_NO_DATA_TYPE},
        {"RecallCalibration", [&](P p, C c) { return b.RecallCalibration(p, c); },
         [&](R r) { return b.RecallCalibration(r); }, 3, "_CalibrationRcl", {0, 0}, {}, VRX_NO_DATA_TYPE},
        {"SaveCalibration", [&](P p, C c) { return b.SaveCalibration(p, c); },
         [&](R r) { return b.SaveCalibration(r); }, 4, "_CalibrationSave", {0, 0}, {}, VRX_NO_DATA_TYPE},
        {"SetAveraging", [&](P p, C c) { return b.SetAveraging(4, 8, p, c); },
         [&](R r) { return b.SetAveraging(4, 8, r); }, 5, "_ConfigureAveraging", {4, 8}, {}, VRX_NO_DATA_TYPE},
        {"SetCapacitor", [&](P p, C c) { return b.SetCapacitor(1, p, c); },
         [&](R r) { return b.SetCapacitor(1, r); }, 6, "_ConfigureCapacitor", {1, 0}, {}, VRX_NO_DATA_TYPE},
        {"SetGatePolarity", [&](P p, C c) { return b.SetGatePolarity(1, p, c); },
         [&](R r) { return b.SetGatePolarity(1, r); }, 7, "_ConfigureGateExternalPolarity", {1, 0}, {},
         VRX_NO_DATA_TYPE},
        {"SetIntegrationPeriod", [&](P p, C c) { return b.SetIntegrationPeriod(0.5f, p, c); },
         [&](R r) { return b.SetIntegrationPeriod(0.5f, r); }, 8, "_ConfigureGateInternalPeriod",
         {0, 0, 0, 0x3F}, {}, VRX_NO_DATA_TYPE},
        {"SetRange", [&](P p, C c) { return b.SetRange(2.0f, p, c); }, [&](R r) { return b.SetRange(2.0f, r); },
         9, "_ConfigureGateInternalRange", {0, 0, 0, 0x40}, {}, VRX_NO_DATA_TYPE},
        {"SetResetTime", [&](P p, C c) { return b.SetResetTime(0x0102, 0x0304, -2, 5, p, c); },
         [&](R r) { return b.SetResetTime(0x0102, 0x0304, -2, 5, r); }, 10, "_ConfigureGateInternalReset",
         {2, 1, 4, 3, 0xFE, 5}, {}, VRX_NO_DATA_TYPE},
        {"SetExternalBiasMax", [&](P p, C c) { return b.SetExternalBiasMax(-300, p, c); },
         [&](R r) { return b.SetExternalBiasMax(-300, r); }, 11, "_ConfigureHivoltageExternalMaxValue",
         {0xD4, 0xFE}, {}, VRX_NO_DATA_TYPE},
        {"SetExternalBias", [&](P p, C c) { return b.SetExternalBias(250, p, c); },
         [&](R r) { return b.SetExternalBias(250, r); }, 12, "_ConfigureHivoltageExternalVolts", {0xFA, 0},
         {}, VRX_NO_DATA_TYPE},
        {"ReadExternalBias", [&](P p, C c) { return b.ReadExternalBias(p, c); },
         [&](R r) { return b.ReadExternalBias(r); }, 15, "_FetchExternal", {0, 0}, kFloat15,
         QZ5::EXTERNAL_BIAS_TYPE},
        {"SetResolution", [&](P p, C c) { return b.SetResolution(16, p, c); },
         [&](R r) { return b.SetResolution(16, r); }, 17, "_ConfigureResolution", {16, 0}, {}, VRX_NO_DATA_TYPE},
        {"SetFrequencyMode", [&](P p, C c) { return b.SetFrequencyMode(2, p, c); },
         [&](R r) { return b.SetFrequencyMode(2, r); }, 18, "_ConfigureFrequency", {2, 0}, {}, VRX_NO_DATA_TYPE},
        {"SetMonitorGain", [&](P p, C c) { return b.SetMonitorGain(1.5f, p, c); },
         [&](R r) { return b.SetMonitorGain(1.5f, r); }, 19, "_ConfigureMonitorGain", kFloat15, {},
         VRX_NO_DATA_TYPE},
        {"SetLogOutputMode", [&](P p, C c) { return b.SetLogOutputMode(true, p, c); },
         [&](R r) { return b.SetLogOutputMode(true, r); }, 20, "_ConfigureLogOutputMode", {1, 0}, {},
         VRX_NO_DATA_TYPE},
    });
    // Only the reply to ReadExternalBias carries 1.5f, so this shows that it was decoded into the
    // board's record and not just completed. The plus makes a temporary copy of the field, so
    // EXPECT_EQ binds its reference to that and not to the field inside the record.
    EXPECT_EQ(+b.externalBiasRecord().Get().volts, 1.5f);
}

TEST(Q91Commands, EveryPairSendsItsCodePayloadAndLabel)
{
    Rig<Q91> rig;
    ASSERT_TRUE(rig.Start());
    Q91& b = *rig.board;
    // The order is that of FamilyPairs, not of the codes: SetCalibrationCurrent comes first with 3
    // and Calibrate second with 2. The sixth entry is SetDeviceMode, which goes out under the
    // accumulation label. No code is 0, so this member supports the whole family and has nothing
    // for ExpectRefused to check.
    const FamilyCode family[12] = {
        {3, "CALIBRATIONSOURCE"}, {2, "CALIBRATIONGAIN"}, {4, "CALIBRATIONRCL"}, {5, "CALIBRATIONSAVE"},
        {7, "CONFIGURECAPACITOR"}, {6, "CONFIGUREACCUMULATION"}, {8, "CONFIGUREGATEEXTERNALPOLARITY"},
        {10, "CONFIGUREGATEINTERNALPERIOD"}, {11, "CONFIGUREGATEINTERNALRANGE"}, {21, "SETCONFIGURATION"},
        {12, "CONFIGUREGATEINTERNALRESET"}, {22, "TRIGGERCONNECTOR"},
    };
    RunPairs(rig, FamilyPairs(b, family));
    // These commands lie outside the family table. The bias values are 32 bits wide on this
    // member, so -300 is 0xFFFFFED4 and takes four bytes, where the QZ5 sends two. The sign has to
    // be extended: 0xD4, 0xFE, 0, 0 would be 65236.
    RunPairs(rig, {
        {"ActuateRelay", [&](P p, C c) { return b.ActuateRelay(true, p, c); },
         [&](R r) { return b.ActuateRelay(true, r); }, 1, "ACTUATERELAY", {1, 0}, {}, VRX_NO_DATA_TYPE},
        {"SetExternalBiasMax", [&](P p, C c) { return b.SetExternalBiasMax(-300, p, c); },
         [&](R r) { return b.SetExternalBiasMax(-300, r); }, 13, "CONFIGUREHIVOLTAGEEXTERNALMAXVALUE",
         {0xD4, 0xFE, 0xFF, 0xFF}, {}, VRX_NO_DATA_TYPE},
        {"SetExternalBias", [&](P p, C c) { return b.SetExternalBias(250, p, c); },
         [&](R r) { return b.SetExternalBias(250, r); }, 14, "CONFIGUREHIVOLTAGEEXTERNALVOLTS",
         {0xFA, 0, 0, 0}, {}, VRX_NO_DATA_TYPE},
        {"SetContinuity", [&](P p, C c) { return b.SetContinuity(1, p, c); },
         [&](R r) { return b.SetContinuity(1, r); }, 15, "CONTINUITY", {1, 0}, {}, VRX_NO_DATA_TYPE},
        {"ReadExternalBias", [&](P p, C c) { return b.ReadExternalBias(p, c); },
         [&](R r) { return b.ReadExternalBias(r); }, 17, "FETCHEXTERNAL", {0, 0}, kFloat15,
         Q91::EXTERNAL_BIAS_TYPE},
        {"SetProgrammableGain", [&](P p, C c) { return b.SetProgrammableGain(5, p, c); },
         [&](R r) { return b.SetProgrammableGain(5, r); }, 19, "SETPROGGAIN", {5, 0}, {}, VRX_NO_DATA_TYPE},
    });
    EXPECT_EQ(+b.externalBiasRecord().Get().volts, 1.5f);
}

// The profile reading has a type of its own: a subscriber never takes it
// for the external bias.
TEST(Q12Commands, EveryPairSendsItsCodePayloadAndLabel)
{
    Rig<Q12> rig;
    ASSERT_TRUE(rig.Start());
    Q12& b = *rig.board;
    // Again in the order of FamilyPairs, with this member's own codes: SetConfiguration is 18 and
    // stands before SetResetTime with 10. All twelve are supported.
    const FamilyCode family[12] = {
        {2, "CALIBRATIONSOURCE"}, {1, "CALIBRATIONGAIN"}, {3, "CALIBRATIONRCL"}, {4, "CALIBRATIONSAVE"},
        {6, "CONFIGURECAPACITOR"}, {5, "CONFIGUREACCUMULATION"}, {7, "CONFIGUREGATEEXTERNALPOLARITY"},
        {8, "CONFIGUREGATEINTERNALPERIOD"}, {9, "CONFIGUREGATEINTERNALRANGE"}, {18, "SETCONFIGURATION"},
        {10, "CONFIGUREGATEINTERNALRESET"}, {19, "TRIGGERCONNECTOR"},
    };
    RunPairs(rig, FamilyPairs(b, family));
    // The 36 bytes of a PID setup in the order of SetPIDSetup's arguments: two single bytes (-1 is
    // FF), five floats, the 16-bit 0x0102 as 02 01 in memory order, written here as its wire bytes
    // 0201, and three floats. For example, 1.0f is 0x3F800000 and stands as 0000803F. The same
    // bytes are the payload of SetPIDSetup and the reply to GetPIDSetup, so both directions are
    // held to one layout.
    const Bytes pidSetup = Hex("FF 02 0000803F 00000040 0000003F 0000803E 000080BF 0201 00004040 00008040 0000C03F");
    // The readings answer with different lengths: four bytes for the bias, one for the digital
    // value, 36 for the PID setup, 29 for the PID state and five for the profile. Each must
    // complete with its own data type. ReadExternalBias stands before GetProfile in the list, and
    // the check of the bias record at the end of the test builds on that order.
    RunPairs(rig, {
        {"SetExternalBiasMax", [&](P p, C c) { return b.SetExternalBiasMax(-300, p, c); },
         [&](R r) { return b.SetExternalBiasMax(-300, r); }, 11, "CONFIGUREHIVOLTAGEEXTERNALMAXVALUE",
         {0xD4, 0xFE, 0xFF, 0xFF}, {}, VRX_NO_DATA_TYPE},
        {"SetExternalBias", [&](P p, C c) { return b.SetExternalBias(250, p, c); },
         [&](R r) { return b.SetExternalBias(250, r); }, 12, "CONFIGUREHIVOLTAGEEXTERNALVOLTS",
         {0xFA, 0, 0, 0}, {}, VRX_NO_DATA_TYPE},
        {"ReadExternalBias", [&](P p, C c) { return b.ReadExternalBias(p, c); },
         [&](R r) { return b.ReadExternalBias(r); }, 15, "FETCHEXTERNAL", {0, 0}, kFloat15,
         Q12::EXTERNAL_BIAS_DATA},
        {"GetDigital", [&](P p, C c) { return b.GetDigital(p, c); }, [&](R r) { return b.GetDigital(r); },
         16, "FETCHDIGITAL", {0, 0}, {0x05}, Q12::DIGITAL_DATA},
        {"SetPIDSetup",
         [&](P p, C c) { return b.SetPIDSetup(-1, 2, 1.0f, 2.0f, 0.5f, 0.25f, -1.0f, 0x0102, 3.0f, 4.0f, 1.5f, p, c); },
         [&](R r) { return b.SetPIDSetup(-1, 2, 1.0f, 2.0f, 0.5f, 0.25f, -1.0f, 0x0102, 3.0f, 4.0f, 1.5f, r); },
         20, "PIDSETUP", pidSetup, {}, VRX_NO_DATA_TYPE},
        {"GetPIDSetup", [&](P p, C c) { return b.GetPIDSetup(p, c); }, [&](R r) { return b.GetPIDSetup(r); },
         21, "PIDSETUPREAD", {0, 0}, pidSetup, Q12::PID_SETUP_DATA},
        {"SetPID", [&](P p, C c) { return b.SetPID(true, p, c); }, [&](R r) { return b.SetPID(true, r); },
         22, "PID", {1, 0}, {}, VRX_NO_DATA_TYPE},
        {"GetPID", [&](P p, C c) { return b.GetPID(p, c); }, [&](R r) { return b.GetPID(r); }, 23, "PIDREAD",
         {0, 0}, Bytes(29, 7), Q12::PID_DATA},
        {"SetProfile", [&](P p, C c) { return b.SetProfile(false, p, c); },
         [&](R r) { return b.SetProfile(false, r); }, 24, "PROFILE", {0, 0}, {}, VRX_NO_DATA_TYPE},
        {"GetProfile", [&](P p, C c) { return b.GetProfile(p, c); }, [&](R r) { return b.GetProfile(r); },
         25, "PROFILEREAD", {0, 0}, Hex("01020304 05"), Q12::PROFILE_DATA},
    });
    EXPECT_NE(Q12::PROFILE_DATA, Q12::EXTERNAL_BIAS_DATA);
    // Reads the bias through CopyRecord after the profile reading has been answered. The value
    // must still be 1.5f, so the profile bytes 01020304 05 may not have landed in the bias record.
    Q12::VRX_ExternalBiasQ12 bias{};
    ASSERT_TRUE(b.CopyRecord(Q12::EXTERNAL_BIAS_DATA, &bias, sizeof bias));
    EXPECT_EQ(bias.volts, 1.5f);
}

TEST(Q45Commands, EveryPairSendsItsCodePayloadAndLabel)
{
    Rig<Q45> rig;
    ASSERT_TRUE(rig.Start());
    Q45& b = *rig.board;
    // The three zero codes at the end are SetConfiguration, SetResetTime with five values and
    // SetTriggerConnector. The Q45 refuses those forms, though it has a reset command of its own
    // with three values, which is tested below under code 10.
    const FamilyCode family[12] = {
        {2, "CALIBRATIONCHARGESOURCE"}, {1, "CALIBRATIONCHARGEGAIN"}, {3, "CALIBRATIONRCL"},
        {4, "CALIBRATIONSAVE"}, {6, "CONFIGURECAPACITOR"}, {5, "CONFIGUREACCUMULATION"},
        {7, "CONFIGUREGATEEXTERNALPOLARITY"}, {8, "CONFIGUREGATEINTERNALPERIOD"},
        {9, "CONFIGUREGATEINTERNALRANGE"}, {0, nullptr}, {0, nullptr}, {0, nullptr},
    };
    RunPairs(rig, FamilyPairs(b, family));
    // Runs after the supported pairs with the same table, so a code set to 0 moves its command
    // from the pairs that must work to those that must be refused, and no family command is left
    // unchecked.
    ExpectRefused(rig, family);
    // The literal true picks the bool overload of SetCalibrationCurrent, where the family pair
    // passed 5; both go out under code 2. Bias values take two bytes here, not the four of the Q91
    // and Q12. The five float readings all get the same 1.5f reply, so what tells them apart is
    // the code, the label and the completion's type. GetDigital completes without a data type even
    // though a byte comes back, unlike on the Q12.
    RunPairs(rig, {
        {"SetCalibrationCurrent (bool)", [&](P p, C c) { return b.SetCalibrationCurrent(true, p, c); },
         [&](R r) { return b.SetCalibrationCurrent(true, r); }, 2, "CALIBRATIONCHARGESOURCE", {1, 0}, {},
         VRX_NO_DATA_TYPE},
        {"SetResetTime (three values)", [&](P p, C c) { return b.SetResetTime(1, 2, 3, p, c); },
         [&](R r) { return b.SetResetTime(1, 2, 3, r); }, 10, "CONFIGUREGATEINTERNALRESET",
         {1, 0, 2, 0, 3, 0}, {}, VRX_NO_DATA_TYPE},
        {"SetExternalBiasMax", [&](P p, C c) { return b.SetExternalBiasMax(-300, p, c); },
         [&](R r) { return b.SetExternalBiasMax(-300, r); }, 11, "CONFIGUREHIVOLTAGEEXTERNALMAXVALUE",
         {0xD4, 0xFE}, {}, VRX_NO_DATA_TYPE},
        {"SetExternalBias", [&](P p, C c) { return b.SetExternalBias(250, p, c); },
         [&](R r) { return b.SetExternalBias(250, r); }, 12, "CONFIGUREHIVOLTAGEEXTERNALVOLTS", {0xFA, 0},
         {}, VRX_NO_DATA_TYPE},
        {"SetSignalBiasMax", [&](P p, C c) { return b.SetSignalBiasMax(-300, p, c); },
         [&](R r) { return b.SetSignalBiasMax(-300, r); }, 13, "CONFIGUREHIVOLTAGESIGNALMAXVALUE",
         {0xD4, 0xFE}, {}, VRX_NO_DATA_TYPE},
        {"SetSignalBias", [&](P p, C c) { return b.SetSignalBias(250, p, c); },
         [&](R r) { return b.SetSignalBias(250, r); }, 14, "CONFIGUREHIVOLTAGESIGNALVOLTS", {0xFA, 0}, {},
         VRX_NO_DATA_TYPE},
        {"GetMonitorVoltage", [&](P p, C c) { return b.GetMonitorVoltage(p, c); },
         [&](R r) { return b.GetMonitorVoltage(r); }, 16, "FETCHMONITOR", {0, 0}, kFloat15,
         Q45::MONITOR_VOLTAGE_TYPE},
        {"GetPressure", [&](P p, C c) { return b.GetPressure(p, c); }, [&](R r) { return b.GetPressure(r); },
         17, "FETCHPRESSURE", {0, 0}, kFloat15, Q45::PRESSURE_TYPE},
        {"GetTemperature", [&](P p, C c) { return b.GetTemperature(p, c); },
         [&](R r) { return b.GetTemperature(r); }, 18, "FETCHTEMPERATURE", {0, 0}, kFloat15,
         Q45::TEMPERATURE_TYPE},
        {"ReadExternalBias", [&](P p, C c) { return b.ReadExternalBias(p, c); },
         [&](R r) { return b.ReadExternalBias(r); }, 19, "FETCHEXTERNAL", {0, 0}, kFloat15,
         Q45::EXTERNAL_BIAS_TYPE},
        {"GetSignalBias", [&](P p, C c) { return b.GetSignalBias(p, c); },
         [&](R r) { return b.GetSignalBias(r); }, 20, "FETCHSIGNAL", {0, 0}, kFloat15, Q45::SIGNAL_BIAS_TYPE},
        {"GetDigital", [&](P p, C c) { return b.GetDigital(p, c); }, [&](R r) { return b.GetDigital(r); },
         21, "FETCHDIGITAL", {0, 0}, {0x05}, VRX_NO_DATA_TYPE},
        {"CalibrateExternal", [&](P p, C c) { return b.CalibrateExternal(2, 1.5f, p, c); },
         [&](R r) { return b.CalibrateExternal(2, 1.5f, r); }, 22, "CALIBRATIONCHARGEGAINEXTERNAL",
         {2, 0, 0, 0xC0, 0x3F}, {}, VRX_NO_DATA_TYPE},
        {"CalibrateFactory", [&](P p, C c) { return b.CalibrateFactory(p, c); },
         [&](R r) { return b.CalibrateFactory(r); }, 23, "CALIBRATIONCHARGEGAINFACTORY", {0, 0}, {},
         VRX_NO_DATA_TYPE},
    });
    // The monitor, pressure, temperature and signal readings were answered with the same bytes, so
    // this shows that the bias record was filled, not which of the replies filled it.
    EXPECT_EQ(+b.externalBiasRecord().Get().volts, 1.5f);
}

TEST(Q46Commands, EveryPairSendsItsCodePayloadAndLabel)
{
    Rig<Q46> rig;
    ASSERT_TRUE(rig.Start());
    Q46& b = *rig.board;
    // The zero codes stand for SetDeviceMode, SetIntegrationPeriod and SetRange with a second
    // value, SetConfiguration and SetTriggerConnector. Period and range exist on this member only
    // as the forms with a single float, tested below under codes 8 and 9. SetResetTime is the
    // family form with five values, so its payload has eight bytes.
    const FamilyCode family[12] = {
        {2, "CALIBRATIONCHARGESOURCE"}, {1, "CALIBRATIONCHARGEGAIN"}, {3, "CALIBRATIONRCL"},
        {4, "CALIBRATIONSAVE"}, {6, "CONFIGURECAPACITOR"}, {0, nullptr},
        {7, "CONFIGUREGATEEXTERNALPOLARITY"}, {0, nullptr}, {0, nullptr}, {0, nullptr},
        {10, "CONFIGUREGATEINTERNALRESET"}, {0, nullptr},
    };
    RunPairs(rig, FamilyPairs(b, family));
    ExpectRefused(rig, family);
    // The two arrays go out one after the other behind the flag byte, which makes 1 + 4 * 4 + 4 *
    // 4 = 33 bytes. The values differ within each array, so a changed order shows in the payload.
    const float first[4] = {1, 2, 3, 4};
    const float second[4] = {0.5f, 0.25f, 1.5f, 2};
    // The reply to GetExternalBias is a whole 22-byte configuration. Its first word is 0x012C, low
    // byte first, and not zero, so that the last check of the test can tell the delivered reply
    // from the kept record, which must still read 0.
    Bytes configuration(22, 0);
    configuration[0] = 0x2C; // 300 V
    configuration[1] = 0x01;
    // A null asynchronous form marks a command that has only the synchronous one, as for
    // SetExternalBiasMax. The entry of SetMonitor ends with a second label that lacks an E; it is
    // compared as text, so its spelling must stay as it is. In SetPosition the first value is 16
    // bits wide, so -2 becomes 0xFE, 0xFF, and the second is a single byte.
    RunPairs(rig, {
        {"SetCalibrationCurrent (bool)", [&](P p, C c) { return b.SetCalibrationCurrent(true, p, c); },
         [&](R r) { return b.SetCalibrationCurrent(true, r); }, 2, "CALIBRATIONCHARGESOURCE", {1, 0}, {},
         VRX_NO_DATA_TYPE},
        {"SetAveraging", [&](P p, C c) { return b.SetAveraging(4, 8, p, c); },
         [&](R r) { return b.SetAveraging(4, 8, r); }, 5, "CONFIGUREAVERAGING", {4, 8}, {}, VRX_NO_DATA_TYPE},
        {"SetIntegrationPeriod (float)", [&](P p, C c) { return b.SetIntegrationPeriod(0.5f, p, c); },
         [&](R r) { return b.SetIntegrationPeriod(0.5f, r); }, 8, "CONFIGUREGATEINTERNALPERIOD",
         {0, 0, 0, 0x3F}, {}, VRX_NO_DATA_TYPE},
        {"SetRange (float)", [&](P p, C c) { return b.SetRange(2.0f, p, c); },
         [&](R r) { return b.SetRange(2.0f, r); }, 9, "CONFIGUREGATEINTERNALRANGE", {0, 0, 0, 0x40}, {},
         VRX_NO_DATA_TYPE},
        {"SetExternalBiasMax (synchronous only)", nullptr, [&](R r) { return b.SetExternalBiasMax(-300, r); },
         11, "CONFIGUREHIVOLTAGEEXTERNALMAXVALUE", {0xD4, 0xFE}, {}, VRX_NO_DATA_TYPE},
        {"SetExternalBias", [&](P p, C c) { return b.SetExternalBias(250, p, c); },
         [&](R r) { return b.SetExternalBias(250, r); }, 12, "CONFIGUREHIVOLTAGEEXTERNALVOLTS", {0xFA, 0},
         {}, VRX_NO_DATA_TYPE},
        {"SetMonitor", [&](P p, C c) { return b.SetMonitor(2, p, c); }, [&](R r) { return b.SetMonitor(2, r); },
         13, "CONFIGUREMONITOR", {2, 0}, {}, VRX_NO_DATA_TYPE, "CONFIGURMONITOR"},
        {"GetExternalBias", [&](P p, C c) { return b.GetExternalBias(p, c); },
         [&](R r) { return b.GetExternalBias(r); }, 15, "FETCHEXTERNAL", {0, 0}, configuration,
         Q46::CONFIGURATION_TYPE},
        {"SetPosition", [&](P p, C c) { return b.SetPosition(-2, 3, p, c); },
         [&](R r) { return b.SetPosition(-2, 3, r); }, 17, "CONFIGUREPOSITION", {0xFE, 0xFF, 3}, {},
         VRX_NO_DATA_TYPE},
        {"SetResolution", [&](P p, C c) { return b.SetResolution(16, p, c); },
         [&](R r) { return b.SetResolution(16, r); }, 18, "CONFIGURERESOLUTION", {16, 0}, {}, VRX_NO_DATA_TYPE},
        {"SetFrequencyMode", [&](P p, C c) { return b.SetFrequencyMode(2, p, c); },
         [&](R r) { return b.SetFrequencyMode(2, r); }, 19, "CONFIGUREFREQUENCY", {2, 0}, {}, VRX_NO_DATA_TYPE},
        {"SetCalibrationCompensationFactors",
         [&](P p, C c) { return b.SetCalibrationCompensationFactors(true, first, second, p, c); },
         [&](R r) { return b.SetCalibrationCompensationFactors(true, first, second, r); }, 20,
         "CALIBRATIONCOMPENSATIONFACTORS",
         {1,    0, 0, 0x80, 0x3F, 0, 0, 0,    0x40, 0, 0, 0x40, 0x40, 0, 0, 0x80, 0x40,
          0, 0, 0, 0x3F, 0,    0, 0x80, 0x3E, 0,    0, 0xC0, 0x3F, 0,    0, 0,    0x40},
         {}, VRX_NO_DATA_TYPE},
    });
    // The external-bias reply is delivered; the kept configuration stays.
    EXPECT_EQ(+b.configurationRecord().Get().externalBiasMax, 0);
}

// GetCalibrations asks for set 0, then set 1; the synchronous form stops at
// a set the board answers with a code. The Q46 asks for set 0 only.
TEST(QSeriesCommands, GetCalibrationsAsksForTheMembersSets)
{
    Rig<Q45> rig;
    ASSERT_TRUE(rig.Start());
    // Atomic because the test changes it while the handler, which answers the board's frames, may
    // be reading it.
    std::atomic<bool> refuseSet0{false};
    rig.fake.SetHandler([&](const Frame& frame) {
        // Starts from the fake's ordinary answer and changes it for GET_CALIBRATION only, so the
        // other commands of the board keep working.
        Reply reply = rig.fake.Answer(frame);
        if (frame.command == VRXBoard::GET_CALIBRATION) {
            // Fills all 66 bytes with the number of the requested set, the first payload byte. Set
            // 1 therefore comes back as ones, and the check of set[1] below can tell that the
            // reply was stored in the slot it was asked for.
            reply.data.assign(66, frame.data.at(0));
            if (refuseSet0.load() && frame.data.at(0) == 0)
                reply.errorCode = -203;
        }
        return reply;
    });
    VRX_Return result;
    // The synchronous form returns after both sets are in, so the frames can be looked at right
    // away, without waiting.
    EXPECT_TRUE(rig.board->GetCalibrations(&result));
    EXPECT_EQ(result.error, VRX_SUCCESS);
    auto sets = rig.Sent(VRXBoard::GET_CALIBRATION);
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0].data, (Bytes{0, 0}));
    EXPECT_EQ(sets[1].data, (Bytes{1, 0}));
    // A 1 here comes from the reply to set 1; the reply to set 0 was all zeros.
    EXPECT_EQ(rig.board->calibrationRecord().Get().set[1].reserved0[0], 1);

    // Sent reads from the frames the fake has received, so the two of the first part are cleared
    // before the next count.
    rig.fake.ClearReceived();
    refuseSet0 = true;
    // Set 0 is now answered with -203. The call gives that code back and does not go on, so a
    // single frame is expected: set 1 is never asked for.
    EXPECT_FALSE(rig.board->GetCalibrations(&result));
    EXPECT_EQ(result.error, -203);
    EXPECT_EQ(rig.Sent(VRXBoard::GET_CALIBRATION).size(), 1u);

    rig.fake.ClearReceived();
    // Empties the recorder, since the wait below counts completions and a leftover one would end
    // it too early.
    BoardTest::Completions::Take();
    // Set 0 is still refused here. The asynchronous form nevertheless asks for both sets and gives
    // one completion for each, so the count must reach 2, where the synchronous form stopped after
    // one frame.
    EXPECT_TRUE(rig.board->GetCalibrations(VRX_PRIORITY_NORMAL, &BoardTest::Completions::Record));
    EXPECT_TRUE(BoardTest::WaitFor([] { return BoardTest::Completions::Count() == 2; }));
    EXPECT_EQ(rig.Sent(VRXBoard::GET_CALIBRATION).size(), 2u);

    Rig<Q46> q46;
    ASSERT_TRUE(q46.Start());
    // Holds back what is printed while the Q46 is asked; the text is dropped at the end of the
    // test without being checked.
    testing::internal::CaptureStdout();
    // The Q46 gets a reply of 94 zero bytes, where the Q45 was given 66. The handler leaves other
    // commands to the fake's ordinary answer.
    q46.fake.SetHandler([&](const Frame& frame) {
        Reply reply = q46.fake.Answer(frame);
        if (frame.command == VRXBoard::GET_CALIBRATION)
            reply.data.assign(94, 0);
        return reply;
    });
    EXPECT_TRUE(q46.board->GetCalibrations(&result));
    // One frame is the whole exchange for this member, and the call still returns true with no
    // second set requested.
    EXPECT_EQ(q46.Sent(VRXBoard::GET_CALIBRATION).size(), 1u);
    testing::internal::GetCapturedStdout();
}
