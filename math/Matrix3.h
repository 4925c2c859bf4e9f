#pragma once

#include <cmath>
#include <type_traits>

#include "math/Tolerances.h"
#include "math/Vector3.h"

// 3x3 matrix stored column by column: element (i, j) lives at m[i + 3 j].
struct Matrix3 {
    double m[9];

    // The identity.
    constexpr Matrix3() : m{1, 0, 0, 0, 1, 0, 0, 0, 1} {}
    // s on the diagonal; Matrix3(0) is the zero matrix.
    constexpr explicit Matrix3(double s) : m{s, 0, 0, 0, s, 0, 0, 0, s} {}
    // Columns c0, c1, c2.
    constexpr Matrix3(const Vector3& c0, const Vector3& c1, const Vector3& c2)
        : m{c0.x, c0.y, c0.z, c1.x, c1.y, c1.z, c2.x, c2.y, c2.z}
    {
    }
    // Nine values in storage order: m0, m1, m2 form the first column.
    constexpr Matrix3(double m0, double m1, double m2, double m3, double m4, double m5, double m6, double m7, double m8)
        : m{m0, m1, m2, m3, m4, m5, m6, m7, m8}
    {
    }

    double operator()(int row, int column) const { return m[row + 3 * column]; }
    double& operator()(int row, int column) { return m[row + 3 * column]; }
    Vector3 column(int j) const { return {m[3 * j], m[3 * j + 1], m[3 * j + 2]}; }
};

static_assert(std::is_trivially_copyable_v<Matrix3>);

inline Matrix3 transpose(const Matrix3& a)
{
    return {a.m[0], a.m[3], a.m[6], a.m[1], a.m[4], a.m[7], a.m[2], a.m[5], a.m[8]};
}

inline Matrix3 operator*(double s, const Matrix3& a)
{
    Matrix3 r(0.0);
    for (int k = 0; k < 9; ++k) {
        r.m[k] = s * a.m[k];
    }
    return r;
}

inline Matrix3 operator+(const Matrix3& a, const Matrix3& b)
{
    Matrix3 r(0.0);
    for (int k = 0; k < 9; ++k) {
        r.m[k] = a.m[k] + b.m[k];
    }
    return r;
}

inline Matrix3 operator-(const Matrix3& a)
{
    Matrix3 r(0.0);
    for (int k = 0; k < 9; ++k) {
        r.m[k] = -a.m[k];
    }
    return r;
}

inline Matrix3 operator*(const Matrix3& a, const Matrix3& b)
{
    Matrix3 r(0.0);
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) {
            r(i, j) = a(i, 0) * b(0, j) + a(i, 1) * b(1, j) + a(i, 2) * b(2, j);
        }
    }
    return r;
}

inline Vector3 operator*(const Matrix3& a, const Vector3& v)
{
    return {a(0, 0) * v.x + a(0, 1) * v.y + a(0, 2) * v.z, a(1, 0) * v.x + a(1, 1) * v.y + a(1, 2) * v.z,
            a(2, 0) * v.x + a(2, 1) * v.y + a(2, 2) * v.z};
}

inline double determinant(const Matrix3& a)
{
    return a(0, 0) * (a(1, 1) * a(2, 2) - a(1, 2) * a(2, 1)) - a(0, 1) * (a(1, 0) * a(2, 2) - a(1, 2) * a(2, 0)) +
           a(0, 2) * (a(1, 0) * a(2, 1) - a(1, 1) * a(2, 0));
}

// Adjugate over det, the determinant the caller computed. A singular determinant gives the identity and is reported
// nowhere: a caller that must know tests det itself.
inline Matrix3 inverse(const Matrix3& a, double det)
{
    if (std::fabs(det) < tolerance::singularDeterminant) {
        return {};
    }
    // Element (i, j) of the inverse is the cofactor of a(j, i) over det.
    Matrix3 r(0.0);
    r(0, 0) = (a(1, 1) * a(2, 2) - a(1, 2) * a(2, 1)) / det;
    r(0, 1) = -(a(0, 1) * a(2, 2) - a(0, 2) * a(2, 1)) / det;
    r(0, 2) = (a(0, 1) * a(1, 2) - a(0, 2) * a(1, 1)) / det;
    r(1, 0) = -(a(1, 0) * a(2, 2) - a(1, 2) * a(2, 0)) / det;
    r(1, 1) = (a(0, 0) * a(2, 2) - a(0, 2) * a(2, 0)) / det;
    r(1, 2) = -(a(0, 0) * a(1, 2) - a(0, 2) * a(1, 0)) / det;
    r(2, 0) = (a(1, 0) * a(2, 1) - a(1, 1) * a(2, 0)) / det;
    r(2, 1) = -(a(0, 0) * a(2, 1) - a(0, 1) * a(2, 0)) / det;
    r(2, 2) = (a(0, 0) * a(1, 1) - a(0, 1) * a(1, 0)) / det;
    return r;
}

// [v]: the matrix with [v] * w = cross(v, w).
inline Matrix3 crossProductMatrix(const Vector3& v) { return {0.0, v.z, -v.y, -v.z, 0.0, v.x, v.y, -v.x, 0.0}; }

// I - u u^T: removes the component along u (for unit u).
inline Matrix3 projector(const Vector3& u)
{
    return {1.0 - u.x * u.x, -u.y * u.x, -u.z * u.x, -u.x * u.y,     1.0 - u.y * u.y,
            -u.z * u.y,      -u.x * u.z, -u.y * u.z, 1.0 - u.z * u.z};
}
