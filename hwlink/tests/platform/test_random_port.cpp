/*
 * Checks how local ports are drawn at random and the generator behind the draw. The first two
 * tests pin down the fixed parts, the reserved ranges and the slot-to-port formula, and the third
 * checks real draws against both. The last two tests cover the bounds of the generator and its
 * independence from the C library's state.
 */
#include "platform/RandomGenerator.h"
#include "platform/RandomPort.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

using namespace HwLink::Platform;

TEST(RandomPort, UpdatePathRangesAreReserved)
{
    struct Case {
        uint16_t port;
        bool reserved;
    };
    // Each range is probed at its ends and just outside: 55555 to 55564 and 60000 to 60499 are
    // reserved.
    const Case cases[] = {
        {55554, false}, {55555, true},  {55560, true}, {55564, true}, {55565, false},
        {59999, false}, {60000, true},  {60499, true}, {60500, false}, {40020, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsUpdatePathPort(c.port), c.reserved) << c.port;
}

TEST(RandomPort, CandidatesSpanTheRangeInStepsOfTwenty)
{
    // Slot k gives 40020 + 20 * k, so slot 999 gives 40020 + 19980 = 60000, and slot 1000 wraps
    // round to the first port.
    EXPECT_EQ(RandomPortCandidate(0), 40020);
    EXPECT_EQ(RandomPortCandidate(999), 60000);
    EXPECT_EQ(RandomPortCandidate(1000), 40020);
    // Two slots collide with the update path: 55560 and 60000.
    int reserved = 0;
    for (uint32_t k = 0; k < kRandomPortSlots; ++k)
        reserved += IsUpdatePathPort(RandomPortCandidate(k)) ? 1 : 0;
    EXPECT_EQ(reserved, 2);
}

TEST(RandomPort, DrawsStayOnCandidatesOutsideTheUpdatePath)
{
    std::set<uint16_t> seen;
    for (int i = 0; i < 20000; ++i) {
        uint16_t port = RandomLocalPort();
        ASSERT_GE(port, 40020);
        ASSERT_LE(port, 60000);
        ASSERT_EQ((port - 40020) % 20, 0) << port;
        ASSERT_FALSE(IsUpdatePathPort(port)) << port;
        seen.insert(port);
    }
    // 20000 draws over 998 slots leave practically none unseen.
    EXPECT_GT(seen.size(), 990u);
}

TEST(RandomGenerator, BelowStaysUnderItsBound)
{
    RandomGenerator& random = RandomGenerator::Instance();
    // No number lies below 0, so a zero bound has to give 0 as well.
    EXPECT_EQ(random.Below(0), 0u);
    EXPECT_EQ(random.Below(1), 0u);
    for (int i = 0; i < 1000; ++i)
        ASSERT_LT(random.Below(7), 7u);
}

TEST(RandomGenerator, IsNotTheProcessWideCGenerator)
{
    // Reseeding the C generator must not replay the library's numbers.
    std::srand(1);
    uint32_t first = RandomGenerator::Instance().Next();
    uint32_t second = RandomGenerator::Instance().Next();
    std::srand(1);
    uint32_t third = RandomGenerator::Instance().Next();
    // Both draws must repeat for a failure, so one chance match is let through. The fourth draw is
    // made only when the first pair matched.
    EXPECT_FALSE(first == third && second == RandomGenerator::Instance().Next());
}
