#include "math/BandedCholesky.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <vector>

// LAPACK's banded Cholesky, the reference the fast factorisation is held to.
extern "C" {
void dpbtrf_(const char* uplo, const int* n, const int* kd, double* ab, const int* ldab, int* info, std::size_t);
void dpbtrs_(const char* uplo, const int* n, const int* kd, const int* nrhs, const double* ab, const int* ldab,
             double* b, const int* ldb, int* info, std::size_t);
}

namespace {

// A random symmetric band matrix in lower band storage, S B S with S a diagonal of scales over six
// orders of magnitude (the rod's rows mix metres, square metres and radians) and B diagonally
// dominant by the margin: positive definite.
template <int Bandwidth> std::vector<double> randomBand(int n, std::mt19937& random, double margin)
{
    constexpr int stride = Bandwidth + 1;
    std::uniform_real_distribution<double> entry(-1.0, 1.0);
    std::uniform_real_distribution<double> exponent(-3.0, 3.0);
    std::vector<double> band(static_cast<std::size_t>(n) * stride, 0.0);
    std::vector<double> rowSum(static_cast<std::size_t>(n), 0.0);
    std::vector<double> scale(static_cast<std::size_t>(n));
    for (double& s : scale) {
        s = std::pow(10.0, exponent(random));
    }
    for (int j = 0; j < n; ++j) {
        for (int k = 1; k <= Bandwidth && j + k < n; ++k) {
            const double e = entry(random);
            band[static_cast<std::size_t>(j) * stride + k] = e * scale[j] * scale[j + k];
            rowSum[j] += std::fabs(e);
            rowSum[j + k] += std::fabs(e);
        }
    }
    for (int j = 0; j < n; ++j) {
        band[static_cast<std::size_t>(j) * stride] = scale[j] * scale[j] * (rowSum[j] * (1.0 + margin) + 1e-3);
    }
    return band;
}

template <int Bandwidth> void expectSolvesAsLapack(int n, std::mt19937& random)
{
    SCOPED_TRACE(testing::Message() << "bandwidth " << Bandwidth << ", " << n << " rows");
    constexpr int stride = Bandwidth + 1;
    const std::vector<double> a = randomBand<Bandwidth>(n, random, 0.1);
    std::uniform_real_distribution<double> entry(-1.0, 1.0);
    std::vector<double> b(static_cast<std::size_t>(n));
    for (double& v : b) {
        v = entry(random);
    }

    std::vector<double> lapackFactor = a, lapackX = b;
    const int kd = Bandwidth, ld = stride, one = 1;
    int info = 0;
    dpbtrf_("L", &n, &kd, lapackFactor.data(), &ld, &info, 1);
    ASSERT_EQ(info, 0);
    dpbtrs_("L", &n, &kd, &one, lapackFactor.data(), &ld, lapackX.data(), &n, &info, 1);
    ASSERT_EQ(info, 0);

    std::vector<double> factor = a, x = b;
    ASSERT_TRUE(BandedCholesky<Bandwidth>::factor(factor.data(), n));
    BandedCholesky<Bandwidth>::solve(factor.data(), n, x.data());

    // The same solution to rounding, and A x = b to rounding in every row (relative to the sizes
    // of the row's terms).
    double largest = 0.0, difference = 0.0, residual = 0.0;
    for (int i = 0; i < n; ++i) {
        largest = std::fmax(largest, std::fabs(lapackX[i]));
        difference = std::fmax(difference, std::fabs(x[i] - lapackX[i]));
        double ax = 0.0, terms = std::fabs(b[i]);
        for (int j = std::max(0, i - Bandwidth); j <= std::min(n - 1, i + Bandwidth); ++j) {
            const int low = std::min(i, j), high = std::max(i, j);
            const double term = a[static_cast<std::size_t>(low) * stride + (high - low)] * x[j];
            ax += term;
            terms += std::fabs(term);
        }
        residual = std::fmax(residual, std::fabs(ax - b[i]) / terms);
    }
    EXPECT_LE(difference, 1e-12 * largest);
    EXPECT_LE(residual, 1e-14);
}

} // namespace

// The rod's bandwidth and a narrow one, on systems shorter than the band, as long as it, and long
// enough for the wide path to carry most columns.
TEST(BandedCholesky, SolvesAsLapacksBandedCholesky)
{
    std::mt19937 random(7);
    for (int n : {1, 2, 14, 15, 16, 29, 30, 31, 200, 2517}) {
        expectSolvesAsLapack<14>(n, random);
    }
    for (int n : {1, 3, 4, 5, 9, 100}) {
        expectSolvesAsLapack<3>(n, random);
    }
}

// A matrix that is not positive definite is refused at the pivot where LAPACK refuses it, on the
// plain and the wide path, and so is one with a value that is not a number in it.
TEST(BandedCholesky, RefusesWhatIsNotPositiveDefinite)
{
    constexpr int bandwidth = 14, stride = bandwidth + 1, n = 60;
    std::mt19937 random(11);
    for (int broken : {0, 5, 30, 59}) {
        SCOPED_TRACE(testing::Message() << "row " << broken);
        std::vector<double> a = randomBand<bandwidth>(n, random, 0.1);
        a[static_cast<std::size_t>(broken) * stride] = -1.0;
        std::vector<double> lapack = a;
        const int kd = bandwidth, ld = stride;
        int info = 0;
        dpbtrf_("L", &n, &kd, lapack.data(), &ld, &info, 1);
        EXPECT_EQ(info, broken + 1);
        EXPECT_FALSE(BandedCholesky<bandwidth>::factor(a.data(), n));

        std::vector<double> notANumber = randomBand<bandwidth>(n, random, 0.1);
        notANumber[static_cast<std::size_t>(broken) * stride] = std::numeric_limits<double>::quiet_NaN();
        EXPECT_FALSE(BandedCholesky<bandwidth>::factor(notANumber.data(), n));
    }
}
