#pragma once

#include <cmath>
#include <cstring>

// The factorisation A = L D L^T (L unit lower triangular, D diagonal) of a symmetric positive
// definite band matrix and the solve with it, for a bandwidth fixed at compile time: Cholesky's
// factorisation without its square roots. The storage is LAPACK's lower band layout: column j's
// entries A(j + k, j), k = 0 .. Bandwidth, at band[j * (Bandwidth + 1) + k]. The factor
// overwrites them: the diagonal slot keeps 1 / D(j), the slots under it E(j + k, j) = L(j + k, j)
// D(j), the entries of Gaussian elimination.
//
// Why not LAPACK's banded Cholesky (dpbtrf, dpbtrs): with a bandwidth of 14 its unblocked
// factorisation makes one BLAS call per column on 14 numbers, and the calls' overhead is most of
// its time (the reference, OpenBLAS, BLIS and ATLAS builds were measured: 0.2 ms or more for a
// 2500-row system, which the rod's solve factors four times a step). Here the loops are straight,
// vectorise, and each column waits on its neighbour for one division rather than a square root
// and a division. The tests hold the solutions to LAPACK's.
template <int Bandwidth> struct BandedCholesky {
    static constexpr int stride = Bandwidth + 1;

    // Factors the n x n matrix in place. Returns false, leaving the factor partial, at the first
    // pivot D(j) that is not positive (or not finite): the matrix is not positive definite.
    static bool factor(double* band, int n)
    {
        // Column by column, each from the columns before it, which leaves the column being built
        // in registers. The columns with the whole band before and under them take the wide form.
        // Each finished column leaves its factors L(j + k, j) = E(j + k, j) / D(j) in a ring of
        // the last ring columns, computed once rather than by each of the columns that use them.
        // The ring is kept twice over, end to end, so that the columns a column reads lie in one
        // run from a single index.
        Lane ring[2 * ringColumns][lanes];
        // L(j, j - 1), the one factor a column waits for, handed on in a register as well: read
        // back from the ring it would wait for the store besides.
        double nearest = 0.0;
        for (int j = 0; j < n; ++j) {
            const int before = j < Bandwidth ? j : Bandwidth;
            const int below = n - 1 - j < Bandwidth ? n - 1 - j : Bandwidth;
            double* scales = reinterpret_cast<double*>(ring);
            const bool ok = before == Bandwidth && below == Bandwidth ? wideColumn(band, j, scales, nearest)
                                                                      : column(band, j, before, below, scales, nearest);
            if (!ok) {
                return false;
            }
        }
        return true;
    }

    // Solves A x = b with the factor from factor(); b becomes x.
    static void solve(const double* band, int n, double* b)
    {
        // L w = b, row by row: w(j) = b(j) - sum over the earlier columns p of E(j, p) w(p) / D(p).
        // (The rows with the whole band before them take a loop of fixed length, unrolled.)
        // b keeps w(p) / D(p) for the rows done; the latest one enters each row's sum last, so that
        // a row waits on the one before it for one product only.
        auto forward = [band, b](int j, int before) {
            double value = b[j];
#pragma GCC unroll 16
            for (int d = before; d >= 1; --d) {
                value -= band[static_cast<long>(j - d) * stride + d] * b[j - d];
            }
            b[j] = value * band[static_cast<long>(j) * stride];
        };
        for (int j = 0; j < n; ++j) {
            if (j >= Bandwidth) {
                forward(j, Bandwidth);
            } else {
                forward(j, j);
            }
        }
        // L^T x = w / D, from the last row: x(j) = w(j) / D(j) - sum over the later rows i of
        // L(i, j) x(i), with L(i, j) = E(i, j) / D(j); each x(i) enters its sums the same way.
        auto backward = [band, b](int j, int below) {
            const double* column = band + static_cast<long>(j) * stride;
            double sum = 0.0;
#pragma GCC unroll 16
            for (int k = below; k >= 1; --k) {
                sum += column[k] * b[j + k];
            }
            b[j] -= sum * column[0];
        };
        for (int j = n - 1; j >= 0; --j) {
            if (n - 1 - j >= Bandwidth) {
                backward(j, Bandwidth);
            } else {
                backward(j, n - 1 - j);
            }
        }
    }

  private:
    // Column j: E(j + k, j) = A(j + k, j) - sum over the earlier columns p of E(j + k, p) L(j, p),
    // with L(j, p) = E(j, p) / D(p); D(j) = E(j, j).
    static bool column(double* band, int j, int before, int below, double* scales, double& nearest)
    {
        double* target = band + static_cast<long>(j) * stride;
        double sum[4 * lanes];
        for (int k = 0; k <= below; ++k) {
            sum[k] = target[k];
        }
        for (int d = before; d >= 1; --d) {
            const double* source = band + static_cast<long>(j - d) * stride;
            const double scale = scaleOf(scales, j - d, d);
            const int reach = below < Bandwidth - d ? below : Bandwidth - d;
            for (int k = 0; k <= reach; ++k) {
                sum[k] -= source[d + k] * scale;
            }
        }
        for (int k = below + 1; k < 4 * lanes; ++k) {
            sum[k] = 0.0;
        }
        return finish(target, sum, below, j, scales, nearest);
    }

    // The ring's slots: the least power of two that holds the Bandwidth columns a column reads.
    static constexpr int ringSize(int size) { return size >= Bandwidth ? size : ringSize(2 * size); }
    static constexpr int ringColumns = ringSize(1);
    static double scaleOf(const double* scales, int column, int k)
    {
        return scales[(column & (ringColumns - 1)) * 4 * lanes + k];
    }

    // sum: the column's 4 * lanes entries (past below, anything: their factors are never read).
    // nearest becomes L(j + 1, j).
    static bool finish(double* target, const double* sum, int below, int j, double* scales, double& nearest)
    {
        const double pivot = sum[0];
        if (!(pivot > 0.0) || !std::isfinite(pivot)) {
            return false;
        }
        const double inverse = 1.0 / pivot;
        nearest = sum[1] * inverse;
        target[0] = inverse;
        for (int k = 1; k <= below; ++k) {
            target[k] = sum[k];
        }
        double* factors = scales + (j & (ringColumns - 1)) * 4 * lanes;
        double* copy = factors + ringColumns * 4 * lanes;
        const Lane inverses = {inverse, inverse, inverse, inverse};
#pragma GCC unroll 4
        for (int l = 0; l < lanes; ++l) {
            Lane entries;
            load(entries, sum + 4 * l);
            entries = entries * inverses;
            std::memcpy(factors + 4 * l, &entries, sizeof entries);
            std::memcpy(copy + 4 * l, &entries, sizeof entries);
        }
        return true;
    }

    // The same column four entries at a time, for a column with the whole band before and under
    // it. Column j - d reaches only Bandwidth - d entries down column j; the lanes past them are
    // masked to zero, so every entry takes exactly the plain form's operations.
    typedef double Lane __attribute__((vector_size(4 * sizeof(double))));
    typedef long long LaneMask __attribute__((vector_size(4 * sizeof(double))));
    static constexpr int lanes = (stride + 3) / 4;

    // By reference: a wide vector passed by value changes the calling convention between the
    // plain and the AVX2 builds of a caller.
    static void load(Lane& lane, const double* from) { std::memcpy(&lane, from, sizeof lane); }

    static bool wideColumn(double* band, int j, double* scales, double& nearest)
    {
        double* target = band + static_cast<long>(j) * stride;
        // The last lane reads past this column's entries into the next column's first ones; they
        // are never stored back.
        Lane sum[lanes];
#pragma GCC unroll 4
        for (int l = 0; l < lanes; ++l) {
            load(sum[l], target + 4 * l);
        }
        const LaneMask index = {0, 1, 2, 3};
        // Column j - Bandwidth's slot in the ring; the later columns follow it in the copy.
        const double* earliest = scales + ((j - Bandwidth) & (ringColumns - 1)) * 4 * lanes;
#pragma GCC unroll 16
        for (int d = Bandwidth; d >= 1; --d) {
            const double* source = band + static_cast<long>(j - d) * stride;
            const double scale = d == 1 ? nearest : earliest[(Bandwidth - d) * 4 * lanes + d];
            const Lane factors = {scale, scale, scale, scale};
#pragma GCC unroll 4
            for (int l = 0; l < lanes; ++l) {
                if (4 * l <= Bandwidth - d) {
                    const LaneMask reached = (index + 4 * l) <= (Bandwidth - d);
                    Lane entries;
                    load(entries, source + d + 4 * l);
                    entries = reinterpret_cast<Lane>(reinterpret_cast<LaneMask>(entries) & reached);
                    sum[l] -= entries * factors;
                }
            }
        }
        double entries[4 * lanes];
        std::memcpy(entries, sum, sizeof sum);
        return finish(target, entries, Bandwidth, j, scales, nearest);
    }
};
