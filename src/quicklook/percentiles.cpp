#include "quicklook/percentiles.h"

#include <algorithm>
#include <cmath>

namespace {

bool is_prime(std::uint64_t n)
{
    if (n < 2)
        return false;
    for (std::uint64_t d = 2; d * d <= n; ++d)
        if (n % d == 0)
            return false;
    return true;
}

// The rank (n - 1) x p split into its whole part and the fraction towards the next.
void rank_of(std::uint64_t n, double p, std::uint64_t& whole, double& fraction)
{
    const double h = static_cast<double>(n - 1) * std::clamp(p, 0.0, 1.0);
    whole = std::min<std::uint64_t>(static_cast<std::uint64_t>(std::floor(h)), n - 1);
    fraction = h - static_cast<double>(whole);
}

double between(double a, double b, double fraction) { return fraction > 0 ? a + (b - a) * fraction : a; }

} // namespace

// The samples fall on every index of every dimension alike when the stride is a prime that divides
// no dimension (a stride of 104 over MOD35's 10 quality bytes per pixel would see only the even ones).
std::uint64_t sampling_stride(std::uint64_t total, const std::vector<int32>& dims)
{
    if (total <= exact_percentile_values)
        return 1;
    std::uint64_t stride = total >> 18;
    const auto divides_a_dimension = [&dims](std::uint64_t p) {
        return std::any_of(dims.begin(), dims.end(), [p](int32 d) { return d > 0 && static_cast<std::uint64_t>(d) % p == 0; });
    };
    while (!is_prime(stride) || divides_a_dimension(stride))
        ++stride;
    return stride;
}

double counted_percentile(const std::vector<std::uint64_t>& histogram, const std::vector<std::uint8_t>& valid_value,
                          double low, std::uint64_t count, double p)
{
    std::uint64_t whole = 0;
    double fraction = 0;
    rank_of(count, p, whole, fraction);
    // The values of ranks `whole` and `whole` + 1, walking the counts once.
    std::uint64_t passed = 0;
    double at = 0;
    bool found = false;
    for (std::size_t i = 0; i < histogram.size(); ++i) {
        if (histogram[i] == 0 || !valid_value[i])
            continue;
        const double v = low + static_cast<double>(i);
        if (found)
            return between(at, v, fraction);
        passed += histogram[i];
        if (passed > whole) {
            at = v;
            if (passed > whole + 1 || fraction == 0)
                return at;
            found = true;
        }
    }
    return at;
}

double selected_percentile(std::vector<double>& values, double p)
{
    std::uint64_t whole = 0;
    double fraction = 0;
    rank_of(values.size(), p, whole, fraction);
    const auto k = values.begin() + static_cast<std::ptrdiff_t>(whole);
    std::nth_element(values.begin(), k, values.end());
    if (fraction == 0 || k + 1 == values.end())
        return *k;
    return between(*k, *std::min_element(k + 1, values.end()), fraction);
}

void settle_percentiles(Quicklook& q, bool counted)
{
    q.has_percentiles = false;
    if (q.flags || q.valid == 0)
        return;   // bit fields and classes have no order worth a percentile
    if (counted) {
        std::uint64_t n = 0;
        for (std::size_t i = 0; i < q.histogram.size(); ++i)
            n += q.valid_value[i] ? q.histogram[i] : 0;
        if (n == 0)
            return;
        q.percentile_low = counted_percentile(q.histogram, q.valid_value, q.histogram_low, n, 0.02);
        q.percentile_high = counted_percentile(q.histogram, q.valid_value, q.histogram_low, n, 0.98);
        q.percentiles_sampled = q.sample_stride > 1;
        q.has_percentiles = true;
        return;
    }
    if (q.samples.empty())
        return;
    q.percentile_low = selected_percentile(q.samples, 0.02);
    q.percentile_high = selected_percentile(q.samples, 0.98);
    q.percentiles_sampled = q.sample_stride > 1;
    q.has_percentiles = true;
}
