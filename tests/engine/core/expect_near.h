// Vector comparison with a tolerance, for the math and transform tests.
#pragma once

#include <gtest/gtest.h>

#include "platform/math.h"

inline void expectNear(engine::Vector3 a, engine::Vector3 b, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}
