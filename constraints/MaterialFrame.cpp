#include "constraints/MaterialFrame.h"

#include "math/Tolerances.h"

Matrix3 materialFrame(const Vector3& p0, const Vector3& p1, const Vector3& pg)
{
    const Vector3 d3 = normalized(p1 - p0);
    const Vector3 d2 = normalized(cross(d3, pg - p0));
    const Vector3 d1 = cross(d2, d3);
    return {d1, d2, d3};
}

// With e = p1 - p0 and q = e x (pg - p0):
//   d3 = e / |e|      =>  dd3 = P(d3) / |e| de,      de/dp0 = -I, de/dp1 = I;
//   d2 = q / |q|      =>  dd2 = P(d2) / |q| dq,      dq/dp0 = [pg - p1], dq/dp1 = [p0 - pg], dq/dpg = [p1 - p0];
//   d1 = d2 x d3      =>  dd1 = -[d3] dd2 + [d2] dd3,
// with P(u) = I - u u^T and [v] the cross-product matrix of v.
void materialFrameDerivative(const Vector3& p0, const Vector3& p1, const Vector3& pg, const Matrix3& frame,
                             Matrix3 d3p[2], Matrix3 d2p[3], Matrix3 d1p[3])
{
    const Vector3 d2 = frame.column(1);
    const Vector3 d3 = frame.column(2);

    const Vector3 e = p1 - p0;
    const double el = length(e);
    const double ie = el < tolerance::degenerateLength ? 0.0 : 1.0 / el;
    const Matrix3 p3 = projector(d3);
    d3p[0] = -ie * p3;
    d3p[1] = ie * p3;

    const Vector3 q = cross(e, pg - p0);
    const double ql = length(q);
    const double iq = ql < tolerance::degenerateLength ? 0.0 : 1.0 / ql;
    const Matrix3 p2 = projector(d2);
    d2p[0] = iq * (p2 * crossProductMatrix(pg - p1));
    d2p[1] = iq * (p2 * crossProductMatrix(p0 - pg));
    d2p[2] = iq * (p2 * crossProductMatrix(p1 - p0));

    const Matrix3 minusD3 = -crossProductMatrix(d3);
    const Matrix3 crossD2 = crossProductMatrix(d2);
    d1p[0] = minusD3 * d2p[0] + crossD2 * d3p[0];
    d1p[1] = minusD3 * d2p[1] + crossD2 * d3p[1];
    d1p[2] = minusD3 * d2p[2];
}
