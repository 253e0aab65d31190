/*
 * Checks a ring of equal-sized samples that loses its oldest when full. Push copies a sample in,
 * Take copies the oldest out, and Newest looks at the latest without using it up. TakeForPost
 * hands out a pointer instead of filling the caller's sample, and GiveBack makes a taken sample
 * pending again.
 */
#include "boards/SampleRing.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace HwLink;

namespace {
struct Sample {
    uint32_t counter;
    uint8_t rest[4];
};

Sample Make(uint32_t counter)
{
    Sample s{};
    s.counter = counter;
    return s;
}
} // namespace

// Create returns null for a sample size of 0 and for a capacity outside 1 to 65535. A capacity
// left out becomes 65535.
TEST(SampleRing, CreationChecksItsSizes)
{
    EXPECT_EQ(SampleRing::Create(0, 10), nullptr);
    EXPECT_EQ(SampleRing::Create(8, 0), nullptr);
    EXPECT_EQ(SampleRing::Create(8, 65536), nullptr);
    auto ring = SampleRing::Create(8);
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->Capacity(), 65535u);
    EXPECT_EQ(ring->Pending(), 0u);
}

TEST(SampleRing, TakesOldestFirstAndAFullRingOverwritesItsOldest)
{
    auto ring = SampleRing::Create(sizeof(Sample), 3);
    ASSERT_NE(ring, nullptr);
    // Five pushes into three places lose samples 1 and 2, so taking starts at 3.
    for (uint32_t i = 1; i <= 5; ++i) {
        const Sample s = Make(i);
        ring->Push(&s);
    }
    EXPECT_EQ(ring->Pending(), 3u);
    Sample newest{};
    ASSERT_TRUE(ring->Newest(&newest));
    EXPECT_EQ(newest.counter, 5u);
    Sample out{};
    for (uint32_t expected : {3u, 4u, 5u}) {
        ASSERT_TRUE(ring->Take(&out));
        EXPECT_EQ(out.counter, expected);
    }
    EXPECT_FALSE(ring->Take(&out));
    ring->Reset();
    EXPECT_EQ(ring->Pending(), 0u);
    EXPECT_FALSE(ring->Newest(&out));
}

TEST(SampleRing, AGivenBackSampleComesAgainButNothingUnwritten)
{
    auto ring = SampleRing::Create(sizeof(Sample), 8);
    const Sample s = Make(42);
    ring->Push(&s);
    // Starting at 99 shows that the 0 checked below was written by the call.
    unsigned remaining = 99;
    const uint8_t* taken = ring->TakeForPost(&remaining);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(remaining, 0u);
    EXPECT_EQ(ring->TakeForPost(&remaining), nullptr);
    ring->GiveBack();
    ring->GiveBack(); // only one sample was ever written
    EXPECT_EQ(ring->Pending(), 1u);
    Sample again{};
    ASSERT_TRUE(ring->Take(&again));
    EXPECT_EQ(again.counter, 42u);
}

// What the poster holds stays intact while the board keeps pushing into a
// full ring (the oldest entry is the next one overwritten).
TEST(SampleRing, HandedOutSamplesSurviveLaterPushes)
{
    auto ring = SampleRing::Create(sizeof(Sample), 4);
    for (uint32_t i = 0; i < 4; ++i) {
        const Sample s = Make(i);
        ring->Push(&s);
    }
    unsigned remaining = 0;
    const uint8_t* held = ring->TakeForPost(&remaining);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(remaining, 3u);
    // Ten pushes go round four places more than twice, so a sample left in the pushing order would
    // be overwritten.
    for (uint32_t i = 100; i < 110; ++i) {
        const Sample s = Make(i);
        ring->Push(&s);
    }
    Sample seen{};
    std::memcpy(&seen, held, sizeof seen);
    EXPECT_EQ(seen.counter, 0u);
}
