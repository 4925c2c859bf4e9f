/*
 * Checks 3x3 matrix algebra against hand-written entries, explicit sums and identities that tie
 * the matrix functions to the vector ones. Two constant matrices serve the arithmetic and inverse
 * tests, and the rest build their own inputs. The column-first storage order is pinned first,
 * since every literal matrix below is written in that order.
 */
#include "TestSupport.h"

namespace {
// The first three arguments are column 0, so row 0 reads 2, 3, 1. The lack of symmetry makes a
// swapped row and column index show up.
const Matrix3 nonSymmetric(2, -1, 0.5, 3, 4, -2, 1, 0, 5);
const Matrix3 other(1, 2, 3, 0, 1, 4, 5, 6, 0);
} // namespace

TEST(Matrix3, ConstructorsFillColumnByColumn)
{
    const Matrix3 values(1, 2, 3, 4, 5, 6, 7, 8, 9);
    EXPECT_EQ(values(0, 1), 4);
    EXPECT_EQ(values(1, 0), 2);
    EXPECT_EQ(values(2, 2), 9);

    const Matrix3 columns(Vector3(1, 2, 3), Vector3(4, 5, 6), Vector3(7, 8, 9));
    EXPECT_MAT_NEAR(columns, values, 0);
    EXPECT_EQ(columns.column(1), Vector3(4, 5, 6));

    // No argument gives the identity, not zero; a sum that starts empty needs Matrix3(0.0).
    EXPECT_MAT_NEAR(Matrix3(), Matrix3(1, 0, 0, 0, 1, 0, 0, 0, 1), 0);
    EXPECT_MAT_NEAR(Matrix3(2.5), Matrix3(2.5, 0, 0, 0, 2.5, 0, 0, 0, 2.5), 0);
    EXPECT_MAT_NEAR(Matrix3(0.0), Matrix3(0, 0, 0, 0, 0, 0, 0, 0, 0), 0);
}

TEST(Matrix3, Arithmetic)
{
    EXPECT_MAT_NEAR(transpose(nonSymmetric), Matrix3(2, 3, 1, -1, 4, 0, 0.5, -2, 5), 0);
    EXPECT_MAT_NEAR(2.0 * other, Matrix3(2, 4, 6, 0, 2, 8, 10, 12, 0), 0);
    EXPECT_MAT_NEAR(other + other, 2.0 * other, 0);
    EXPECT_MAT_NEAR(-other, -1.0 * other, 0);

    // The product is the ordinary one and does not commute here.
    const Matrix3 ab = nonSymmetric * other;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            double sum = 0;
            for (int k = 0; k < 3; ++k) {
                sum += nonSymmetric(i, k) * other(k, j);
            }
            EXPECT_DOUBLE_EQ(ab(i, j), sum);
        }
    }
    EXPECT_FALSE(matrixNear(ab, other * nonSymmetric, 1e-6));

    // Columns times v is the combination of the columns.
    const Vector3 c0(1, 2, 3), c1(-1, 0, 2), c2(4, -3, 1), v(0.5, -2, 3);
    EXPECT_VEC_NEAR(Matrix3(c0, c1, c2) * v, v.x * c0 + v.y * c1 + v.z * c2, 1e-14);

    // The transpose of a column matrix times itself holds the columns' dot products.
    const Matrix3 gram = transpose(Matrix3(c0, c1, c2)) * Matrix3(c0, c1, c2);
    EXPECT_DOUBLE_EQ(gram(0, 2), dot(c0, c2));
    EXPECT_DOUBLE_EQ(gram(1, 1), dot(c1, c1));
}

TEST(Matrix3, DeterminantAndInverse)
{
    const double det = determinant(nonSymmetric);
    // Expansion along row 0: 2 * 20 - 3 * (-5) + 1 * 0 = 55.
    EXPECT_NEAR(det, 2 * (4 * 5 - 0 * -2) - 3 * (-1 * 5 - 0 * 0.5) + 1 * (-1 * -2 - 4 * 0.5), 1e-12);
    EXPECT_MAT_NEAR(inverse(nonSymmetric, det) * nonSymmetric, Matrix3(), 1e-14);
    EXPECT_MAT_NEAR(nonSymmetric * inverse(nonSymmetric, det), Matrix3(), 1e-14);
}

TEST(Matrix3, InverseBelowThresholdIsIdentity)
{
    struct Case {
        double det;
        bool identity;
    };
    // The determinant passed in decides the branch, not the matrix, which stays the same
    // throughout. A size of exactly 1e-9 still inverts, so the cutoff is strict, and it ignores
    // the sign.
    const Case cases[] = {{0.0, true}, {5e-10, true}, {-5e-10, true}, {1e-9, false}, {-1e-9, false}};
    // diag(1e-9, 1, 1) has determinant 1e-9 and a known inverse.
    const Matrix3 m(1e-9, 0, 0, 0, 1, 0, 0, 0, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.det);
        const Matrix3 inv = inverse(m, c.det);
        if (c.identity) {
            EXPECT_MAT_NEAR(inv, Matrix3(), 0);
        } else {
            // Adjugate over the given det: adj(m) = diag(1, 1e-9, 1e-9).
            EXPECT_MAT_NEAR(inv, Matrix3(1 / c.det, 0, 0, 0, 1e-9 / c.det, 0, 0, 0, 1e-9 / c.det), 1e-6);
        }
    }
}

TEST(Matrix3, CrossProductMatrixAndProjector)
{
    const Vector3 v(1, -2, 3), w(0.5, 4, -1);
    EXPECT_VEC_NEAR(crossProductMatrix(v) * w, cross(v, w), 1e-14);
    const Vector3 u = normalized(Vector3(1, 2, 2));
    // The projector removes the part along u, so u itself goes to zero. This needs a unit u, hence
    // the normalizing.
    EXPECT_VEC_NEAR(projector(u) * u, Vector3(), 1e-15);
    EXPECT_VEC_NEAR(projector(u) * w, w - dot(u, w) * u, 1e-14);
}
