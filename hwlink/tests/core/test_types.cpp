/*
 * Checks the core value types: device code and text conversion, copying of a return record, the
 * error table and priority clamping. Each test stands alone and shares no state. Most are table
 * driven, so a new code or text usually needs just another row.
 */
#include "core/VRXTypes.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

using namespace HwLink;

TEST(DeviceTypes, StringTableBothWays)
{
    struct Case { VRXDeviceTypes code; const char* text; };
    const Case cases[] = {
        {Q45_BOARD, "Q45"}, {U508_BOARD, "U508"}, {J31_BOARD, "J31"},
        {R22_LOOP_CONTROLLER, "R22"}, {R22_QV_LOOP_CONTROLLER, "R22_QV"},
        {R22_H7K7_LOOP_CONTROLLER, "R22_H7K7"}, {K88S_DEVICE, "K88S"}, {Q99_DEVICE, "Q99"},
        {R19_DEVICE, "R19"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(VRXDeviceTypeString(c.code), c.text);
        EXPECT_EQ(VRXDeviceTypeFromString(c.text), c.code) << c.text;
    }
}

TEST(DeviceTypes, CodesWithoutStringAndUnknownTexts)
{
    EXPECT_STREQ(VRXDeviceTypeString(RPC_HOST), " ");
    EXPECT_STREQ(VRXDeviceTypeString(VRX_DEVICE_NONE), " ");
    EXPECT_STREQ(VRXDeviceTypeString(static_cast<VRXDeviceTypes>(17)), " ");
    // Matching is exact in case and length, and the blank that stands for a code without a string
    // does not convert back to that code.
    for (const char* text : {"r22", "R22_", "K88s", "", " "})
        EXPECT_EQ(VRXDeviceTypeFromString(text), VRX_DEVICE_NONE) << '"' << text << '"';
    EXPECT_EQ(VRXDeviceTypeFromString(nullptr), VRX_DEVICE_NONE);
}

TEST(ReturnRecord, CopyOwnsTextAndSharesData)
{
    int payload = 7;
    VRX_Return copy;
    {
        auto original = std::make_unique<VRX_Return>(VRX_TIMEOUT, VRX_INT32, &payload, nullptr,
                                                     std::string("no reply"));
        original->reserved = 3;
        // The original is destroyed at the end of this block, so the checks below read text that
        // the copy must hold itself, while data still points at payload, which outlives both.
        copy = *original;
    }
    EXPECT_EQ(copy.error, VRX_TIMEOUT);
    EXPECT_EQ(copy.type, VRX_INT32);
    EXPECT_EQ(copy.data, &payload);
    EXPECT_EQ(copy.message, "no reply");
    EXPECT_EQ(copy.reserved, 3);
}

TEST(ErrorTable, CodesAreUniqueAndDescribed)
{
    int n = 0;
    const VRXErrorInfo* table = VRXErrorTable(&n);
    std::set<VRX_Error> seen;
    for (int i = 0; i < n; ++i) {
        // insert reports false in second for a code already in the set, which exposes a duplicate
        // row.
        EXPECT_TRUE(seen.insert(table[i].code).second) << table[i].code;
        EXPECT_STRNE(table[i].meaning, "");
    }
    for (VRX_Error code : {0, 12, -912, -914, 21})
        EXPECT_NE(VRXErrorMeaning(code), nullptr) << code;
    EXPECT_EQ(VRXErrorMeaning(3), nullptr);
}

TEST(Priority, OutOfRangeValuesAreNormal)
{
    EXPECT_EQ(VRXNormalisePriority(0), VRX_PRIORITY_HIGH);
    EXPECT_EQ(VRXNormalisePriority(2), VRX_PRIORITY_LOW);
    // Only 0 to 2 are kept; values on either side fall back to normal rather than to the nearest
    // end.
    for (int p : {-1, 3, 99})
        EXPECT_EQ(VRXNormalisePriority(p), VRX_PRIORITY_NORMAL);
}
