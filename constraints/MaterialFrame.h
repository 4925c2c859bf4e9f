#pragma once

#include "math/Vector3.h"

// The material frame of the edge p0 -> p1 with ghost point pg, with the edge's length that the
// frame's first normalisation measures anyway. computeMaterialFrame and the bend-and-twist
// projection both build frames here, so they agree bit for bit.
struct EdgeFrame {
    Vector3 d1, d2, d3;
    double edgeLength;
};

inline EdgeFrame edgeFrame(const Vector3& p0, const Vector3& p1, const Vector3& pg)
{
    const Vector3 e = p1 - p0;
    EdgeFrame frame;
    frame.edgeLength = length(e);
    // normalized(e), keeping the length it measures.
    frame.d3 = frame.edgeLength == 0.0 ? Vector3() : e / frame.edgeLength;
    frame.d2 = normalized(cross(frame.d3, pg - p0));
    frame.d1 = cross(frame.d2, frame.d3);
    return frame;
}
