/*
 * Checks RodModel's material frame and its derivatives, first on edges worked by hand and then
 * against numerical differentiation. The frame is built from an edge p0 to p1 and a ghost point
 * pg, and its columns are d1, d2 and d3. The derivative call takes a frame already computed from
 * the same three points and fills one 3x3 block per point. Central differences rebuild those
 * blocks from the frame alone, which holds the two calls to each other.
 */
#include "TestSupport.h"

#include <random>

#include "rod/RodModel.h"

namespace {

// Central difference of the frame's column `column` by coordinate c of point `point` (0 p0, 1 p1, 2 pg).
Matrix3 frameDifference(Vector3 p[3], int column, int point)
{
    // Truncation error goes with h squared, about 1e-12, and rounding error with 1e-16 / h, about
    // 1e-10. Both stay well below the 1e-7 that the comparison allows.
    const double h = 1e-6;
    Matrix3 d(0.0);
    for (int c = 0; c < 3; ++c) {
        Vector3 plus[3] = {p[0], p[1], p[2]};
        Vector3 minus[3] = {p[0], p[1], p[2]};
        double* up = c == 0 ? &plus[point].x : c == 1 ? &plus[point].y : &plus[point].z;
        double* down = c == 0 ? &minus[point].x : c == 1 ? &minus[point].y : &minus[point].z;
        *up += h;
        *down -= h;
        const Vector3 diff = RodModel::computeMaterialFrame(plus[0], plus[1], plus[2]).column(column) -
                             RodModel::computeMaterialFrame(minus[0], minus[1], minus[2]).column(column);
        // Rows are the components of the frame vector and columns the coordinate that was moved,
        // the same layout as the analytic blocks.
        d(0, c) = diff.x / (2 * h);
        d(1, c) = diff.y / (2 * h);
        d(2, c) = diff.z / (2 * h);
    }
    return d;
}

} // namespace

TEST(MaterialFrame, FollowsTheEdgeAndTheGhost)
{
    struct Case {
        Vector3 p0, p1, pg, d1, d2, d3;
    };
    // In the first case d3 is (2, 0, 0) normalised, d3 x (pg - p0) = (0, 0, 1) gives d2, and d2 x
    // d3 = (0, 1, 0) gives d1. Mirroring the ghost flips d1 and d2 and leaves d3 alone.
    const Case cases[] = {
        {{0, 0, 0}, {2, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
        {{0, 0, 0}, {2, 0, 0}, {1, -1, 0}, {0, -1, 0}, {0, 0, -1}, {1, 0, 0}},
        // Coincident points: all zero; ghost on the edge's line: only the tangent.
        {{1, 1, 1}, {1, 1, 1}, {0, 2, 0}, {}, {}, {}},
        {{0, 0, 0}, {2, 0, 0}, {5, 0, 0}, {}, {}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        const Matrix3 f = RodModel::computeMaterialFrame(c.p0, c.p1, c.pg);
        EXPECT_VEC_NEAR(f.column(0), c.d1, 1e-15);
        EXPECT_VEC_NEAR(f.column(1), c.d2, 1e-15);
        EXPECT_VEC_NEAR(f.column(2), c.d3, 1e-15);
    }
}

TEST(MaterialFrame, DerivativesOfASimpleEdge)
{
    const Vector3 p0(0, 0, 0), p1(2, 0, 0), pg(1, 1, 0);
    Matrix3 d3[2], d2[3], d1[3];
    RodModel::computeMaterialFrameDerivative(p0, p1, pg, RodModel::computeMaterialFrame(p0, p1, pg), d3, d2, d1);
    // A unit tangent changes by (I - d3 d3^T) / |p1 - p0|, so nothing along x and 1 / 2 across it.
    // Moving p0 has the opposite effect.
    EXPECT_MAT_NEAR(d3[1], Matrix3(0, 0, 0, 0, 0.5, 0, 0, 0, 0.5), 1e-15);
    EXPECT_MAT_NEAR(d3[0], -1.0 * Matrix3(0, 0, 0, 0, 0.5, 0, 0, 0, 0.5), 1e-15);

    // Below 1e-9 the tangent's derivatives vanish, while the frame still normalises the edge.
    const Vector3 tiny(1e-10, 0, 0);
    RodModel::computeMaterialFrameDerivative(p0, tiny, pg, RodModel::computeMaterialFrame(p0, tiny, pg), d3, d2, d1);
    EXPECT_MAT_NEAR(d3[0], Matrix3(0.0), 0);
    EXPECT_MAT_NEAR(d3[1], Matrix3(0.0), 0);
    EXPECT_VEC_NEAR(RodModel::computeMaterialFrame(p0, tiny, pg).column(2), Vector3(1, 0, 0), 1e-15);
}

TEST(MaterialFrame, DerivativesMatchCentralDifferences)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> coordinate(-1.0, 1.0);
    for (int trial = 0; trial < 50; ++trial) {
        Vector3 p[3];
        for (Vector3& v : p) {
            v = Vector3(coordinate(random), coordinate(random), coordinate(random));
        }
        // Keep the edge and the ghost's offset well shaped.
        if (length(p[1] - p[0]) < 0.3 || length(cross(normalized(p[1] - p[0]), p[2] - p[0])) < 0.3) {
            // Close to a zero edge, or a ghost on its line, the derivatives grow without bound and
            // the fixed difference step would no longer follow them to 1e-7.
            continue;
        }
        Matrix3 d3[2], d2[3], d1[3];
        RodModel::computeMaterialFrameDerivative(p[0], p[1], p[2], RodModel::computeMaterialFrame(p[0], p[1], p[2]), d3,
                                                 d2, d1);
        for (int point = 0; point < 3; ++point) {
            SCOPED_TRACE(testing::Message() << "trial " << trial << " point " << point);
            EXPECT_MAT_NEAR(d1[point], frameDifference(p, 0, point), 1e-7);
            EXPECT_MAT_NEAR(d2[point], frameDifference(p, 1, point), 1e-7);
            if (point < 2) {
                EXPECT_MAT_NEAR(d3[point], frameDifference(p, 2, point), 1e-7);
            } else {
                // The tangent does not depend on the ghost, which is why d3 has two blocks where
                // d2 and d1 have three.
                EXPECT_MAT_NEAR(frameDifference(p, 2, point), Matrix3(0.0), 1e-9);
            }
        }
    }
}
