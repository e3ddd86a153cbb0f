// Near-comparisons of the frame's value types, with an explicit tolerance.
#pragma once

#include <gtest/gtest.h>

#include <cmath>

#include "frame/QXGeometry.h"

// Each component of actual within tolerance of expected.
inline ::testing::AssertionResult VecNear(const TVector3& actual, const TVector3& expected,
                                          float tolerance) {
    if (std::fabs(actual.x - expected.x) <= tolerance &&
        std::fabs(actual.y - expected.y) <= tolerance &&
        std::fabs(actual.z - expected.z) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "(" << actual.x << ", " << actual.y << ", " << actual.z << ") is not within "
           << tolerance << " of (" << expected.x << ", " << expected.y << ", " << expected.z << ")";
}
#define EXPECT_VEC_NEAR(actual, expected, tolerance)                                               \
    EXPECT_TRUE(VecNear((actual), (expected), (tolerance)))
