#include "core/VRXMath.h"

#include <gtest/gtest.h>

using namespace HwLink;

namespace {

TEST(VRXMath, GaussAt)
{
    EXPECT_FLOAT_EQ(VRXMath::gaussAt(0.0f, 1.0f, 0.0f), 1.0f / 2.5066283f);
    // The distance is scaled by sigma, and so is the height.
    EXPECT_FLOAT_EQ(VRXMath::gaussAt(3.0f, 2.0f, 5.0f), 0.12098536f);
    EXPECT_FLOAT_EQ(VRXMath::gaussAt(3.0f, 2.0f, 1.0f), 0.12098536f);
}

} // namespace
