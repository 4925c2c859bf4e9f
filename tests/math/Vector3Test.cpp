#include "TestSupport.h"

TEST(Vector3, ArithmeticAndProducts)
{
    const Vector3 a(1, 2, 3);
    const Vector3 b(-4, 5, 0.5);
    EXPECT_EQ(a + b, Vector3(-3, 7, 3.5));
    EXPECT_EQ(a - b, Vector3(5, -3, 2.5));
    EXPECT_EQ(2.0 * a, Vector3(2, 4, 6));
    EXPECT_EQ(a * 2.0, Vector3(2, 4, 6));
    EXPECT_DOUBLE_EQ(dot(a, b), -4 + 10 + 1.5);
    // Right-handed: x cross y is z, and the product is perpendicular to both factors.
    EXPECT_EQ(cross(Vector3(1, 0, 0), Vector3(0, 1, 0)), Vector3(0, 0, 1));
    const Vector3 c = cross(a, b);
    EXPECT_EQ(c, Vector3(2 * 0.5 - 3 * 5, 3 * -4 - 1 * 0.5, 1 * 5 - 2 * -4));
    EXPECT_NEAR(dot(c, a), 0.0, 1e-12);
    EXPECT_NEAR(dot(c, b), 0.0, 1e-12);
    EXPECT_DOUBLE_EQ(length(Vector3(3, 4, 12)), 13.0);
}

TEST(Vector3, NormalizedTreatsOnlyExactZeroAsDegenerate)
{
    EXPECT_EQ(normalized(Vector3()), Vector3());
    EXPECT_EQ(normalized(Vector3(0, 0, 1e-100)), Vector3(0, 0, 1));
    EXPECT_VEC_NEAR(normalized(Vector3(3, 0, 4)), Vector3(0.6, 0, 0.8), 1e-15);
    // A squared length that underflows counts as zero.
    EXPECT_EQ(normalized(Vector3(1e-170, 0, 0)), Vector3());
}
