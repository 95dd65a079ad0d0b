// The vectorised arctangents against the C library's, on every vector unit this processor runs.
#include "convert/vector_atan2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

// Distance in representable values (0: the same bits).
template <typename Float, typename Bits>
std::int64_t ulps(Float a, Float b)
{
    Bits ia, ib;
    std::memcpy(&ia, &a, sizeof a);
    std::memcpy(&ib, &b, sizeof b);
    const auto ordered = [](Bits i) {
        const std::int64_t v = static_cast<std::int64_t>(i);
        return v < 0 ? -(v & std::numeric_limits<Bits>::max()) : v;
    };
    return std::llabs(ordered(ia) - ordered(ib));
}

struct Arguments {
    std::vector<double> y, x;
};

// Random directions as the interpolation makes them, and the edges: axes, signed zeros, tiny and
// huge quotients, lengths far from 1; an odd count, so that every loop has a tail.
Arguments arguments()
{
    Arguments a;
    const double edges[] = {0.0, -0.0, 1.0, -1.0, 1e-300, -1e-300, 1e300, 0.5, -2.0, 3.0};
    for (double y : edges)
        for (double x : edges) {
            a.y.push_back(y);
            a.x.push_back(x);
        }
    std::mt19937_64 random(31);
    std::uniform_real_distribution<double> unit(-1.0, 1.0), scale(-30.0, 30.0);
    for (int i = 0; i < 20001; ++i) {
        const double s = std::exp2(scale(random));
        a.y.push_back(unit(random) * s);
        a.x.push_back(unit(random) * s);
    }
    return a;
}

TEST(VectorAtan2, EveryUnitIsWithinOneFloatUlpOfTheLibraryAndThePlainLoopIsTheLibrary)
{
    const Arguments a = arguments();
    const double degrees = 3.14159265358979323846 / 180.0;
    const std::size_t n = a.y.size();
    for (const VectorUnit unit : vector_units())
        for (const bool root : {false, true}) {
            std::vector<double> x = a.x;
            if (root)
                for (double& v : x)
                    v = std::fabs(v);
            std::vector<double> library(n), got(n);
            for (std::size_t i = 0; i < n; ++i)
                library[i] = std::atan2(a.y[i], root ? std::sqrt(x[i]) : x[i]) / degrees;
            atan2_loop(unit)(a.y.data(), x.data(), root, degrees, got.data(), n);
            std::int64_t worst = 0, worst_double = 0;
            for (std::size_t i = 0; i < n; ++i) {
                worst = std::max(worst, ulps<float, std::uint32_t>(static_cast<float>(got[i]), static_cast<float>(library[i])));
                worst_double = std::max(worst_double, ulps<double, std::uint64_t>(got[i], library[i]));
                // Signs of zero and the quadrants exactly as the C library has them.
                if (library[i] == 0 || std::fabs(library[i]) == 180) {
                    EXPECT_EQ(std::signbit(got[i]), std::signbit(library[i])) << a.y[i] << " " << x[i];
                    EXPECT_EQ(got[i], library[i]) << a.y[i] << " " << x[i];
                }
            }
            EXPECT_LE(worst, 1) << "unit " << static_cast<int>(unit) << " root " << root;
            if (unit == VectorUnit::plain) {
                EXPECT_EQ(worst_double, 0) << "root " << root;
            }
        }
}

TEST(VectorAtan2, TheFastestUnitIsOneThisProcessorRuns)
{
    const std::vector<VectorUnit> units = vector_units();
    ASSERT_FALSE(units.empty());
    EXPECT_EQ(units.front(), VectorUnit::plain);
    EXPECT_EQ(fastest_atan2_loop(), atan2_loop(units.back()));
}

} // namespace
