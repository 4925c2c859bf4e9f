#pragma once

#include <algorithm>
#include <cstdint>

#include "math/Vector3.h"

// The uniform grid both broad phases sort edge boxes into: cells of one side, hashed into a
// power-of-two count of buckets, each box in the cell of its low corner and at most one further
// along each axis (a cell is at least as wide as any box).

// floor(coordinate / cell) without the library call.
inline int cellOf(double coordinate, double inverseCell)
{
    const double v = coordinate * inverseCell;
    const int i = static_cast<int>(v);
    return v < static_cast<double>(i) ? i - 1 : i;
}

inline unsigned int bucketOf(int ix, int iy, int iz, unsigned int mask)
{
    const std::uint32_t h = (static_cast<std::uint32_t>(ix) * 73856093u) ^
                            (static_cast<std::uint32_t>(iy) * 19349663u) ^ (static_cast<std::uint32_t>(iz) * 83492791u);
    return h & mask;
}

// The box's cells as six numbers: its low cell, then its high one held to one further.
inline void boxCells(const Vector3& low, const Vector3& high, double inverseCell, int cells[6])
{
    cells[0] = cellOf(low.x, inverseCell);
    cells[1] = cellOf(low.y, inverseCell);
    cells[2] = cellOf(low.z, inverseCell);
    cells[3] = std::min(cellOf(high.x, inverseCell), cells[0] + 1);
    cells[4] = std::min(cellOf(high.y, inverseCell), cells[1] + 1);
    cells[5] = std::min(cellOf(high.z, inverseCell), cells[2] + 1);
}

// Calls visit(ix, iy, iz) for each cell of the six numbers boxCells wrote.
template <typename Visit> void forEachCellOf(const int cells[6], Visit visit)
{
    for (int ix = cells[0]; ix <= cells[3]; ++ix) {
        for (int iy = cells[1]; iy <= cells[4]; ++iy) {
            for (int iz = cells[2]; iz <= cells[5]; ++iz) {
                visit(ix, iy, iz);
            }
        }
    }
}
