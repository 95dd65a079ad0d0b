// The across interpolation of each vector unit against the formula computed one pixel at a time: the
// same bits, for every row length (so every loop has its tail) and for extreme values.
#include "convert/vector_lerp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

struct Row {
    std::vector<double> rx, ry, rz, w;
    std::vector<std::int64_t> k0, k1;
};

// Builds ties tie points and n pixels. Every seventh tie from the fourth on takes an edge value in
// x, and every fifth from the second on in z. Every third pixel uses one tie for both ends.
// Weights cycle through exactly 0, exactly 1 and two random values in -0.5..1.5, which extrapolate
// past the ties.
Row random_row(std::size_t ties, std::size_t n, std::mt19937_64& random)
{
    std::uniform_real_distribution<double> unit(-1, 1), weight(-0.5, 1.5);
    const double edges[] = {0.0, -0.0, 1.0, -1.0, 1e-300, -1e300, 0.5, 1e17};
    Row r;
    for (std::size_t k = 0; k < ties; ++k) {
        r.rx.push_back(k % 7 == 3 ? edges[k % 8] : unit(random));
        r.ry.push_back(unit(random));
        r.rz.push_back(k % 5 == 1 ? edges[(k + 3) % 8] : unit(random));
    }
    // The range is 0..ties-1, so ties must be at least 1.
    std::uniform_int_distribution<std::int64_t> tie(0, static_cast<std::int64_t>(ties) - 1);
    for (std::size_t d = 0; d < n; ++d) {
        const std::int64_t k = tie(random);
        r.k0.push_back(k);
        r.k1.push_back(d % 3 == 0 ? k : tie(random));
        r.w.push_back(d % 4 == 0 ? 0.0 : d % 4 == 1 ? 1.0 : weight(random));
    }
    return r;
}

TEST(VectorLerp, EveryUnitGivesTheBitsOfThePixelByPixelFormula)
{
    std::mt19937_64 random(38);
    for (bool vector : {false, true})
        for (std::size_t n : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 1354}) {
            const Row r = random_row(270, n, random);
            std::vector<double> lat_y(n), lat_x(n), lon_y(n), lon_x(n);
            across_loop(vector)({r.rx.data(), r.ry.data(), r.rz.data(), r.k0.data(), r.k1.data(), r.w.data(),
                                 lat_y.data(), lat_x.data(), lon_y.data(), lon_x.data()},
                                n);
            for (std::size_t d = 0; d < n; ++d) {
                const std::size_t a = static_cast<std::size_t>(r.k0[d]), b = static_cast<std::size_t>(r.k1[d]);
                // volatile makes each product and sum round to double on its own, so no fused
                // multiply-add or wider intermediate can change the bits compared below.
                volatile double x = r.rx[a] + r.w[d] * (r.rx[b] - r.rx[a]);
                volatile double y = r.ry[a] + r.w[d] * (r.ry[b] - r.ry[a]);
                volatile double z = r.rz[a] + r.w[d] * (r.rz[b] - r.rz[a]);
                volatile double xx = x * x, yy = y * y;
                // In order: z as latitude's y, x squared plus y squared as latitude's x, then y
                // and x as longitude's pair.
                const double expected[4] = {z, xx + yy, y, x}, got[4] = {lat_y[d], lat_x[d], lon_y[d], lon_x[d]};
                // memcmp rather than == makes -0.0 and +0.0 differ and lets NaNs with the same
                // bits match.
                EXPECT_EQ(std::memcmp(expected, got, sizeof got), 0) << "vector " << vector << ", n " << n << ", pixel " << d;
            }
        }
}

} // namespace
