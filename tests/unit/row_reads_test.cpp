// Reads through an interface that delivers whole rows only: blocks of whole rows and of parts of rows.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "convert/row_reads.h"

namespace {

// Values 0, 1, 2, ... of int16 in file order, and a row reader over them that counts its calls.
struct Rows {
    std::vector<int32> dims;
    std::vector<int16> values;
    int calls = 0;
    bool fail = false;
    explicit Rows(std::vector<int32> d) : dims(std::move(d))
    {
        std::size_t n = 1;
        for (int32 x : dims)
            n *= static_cast<std::size_t>(x);
        values.resize(n);
        std::iota(values.begin(), values.end(), int16{0});
    }
    std::size_t row() const { return values.size() / static_cast<std::size_t>(dims[0]); }
    RowsRead reader()
    {
        return [this](int32 first, int32 count, unsigned char* out) {
            ++calls;
            if (fail)
                return false;
            std::memcpy(out, values.data() + static_cast<std::size_t>(first) * row(),
                        static_cast<std::size_t>(count) * row() * sizeof(int16));
            return true;
        };
    }
    // The block's values, index by index.
    std::vector<int16> block(const std::vector<int32>& start, const std::vector<int32>& edge) const
    {
        std::vector<int16> out;
        std::vector<int32> at(dims.size(), 0);
        std::size_t total = 1;
        for (int32 e : edge)
            total *= static_cast<std::size_t>(e);
        for (std::size_t n = 0; n < total; ++n) {
            std::size_t index = 0;
            for (std::size_t k = 0; k < dims.size(); ++k)
                index = index * static_cast<std::size_t>(dims[k]) + static_cast<std::size_t>(start[k] + at[k]);
            out.push_back(values[index]);
            for (std::size_t k = dims.size(); k-- > 0;) {
                if (++at[k] < edge[k])
                    break;
                at[k] = 0;
            }
        }
        return out;
    }
};

struct Case {
    std::vector<int32> dims, start, edge;
};

TEST(RowReads, EveryBlockHoldsTheValuesOfItsIndexes)
{
    const Case cases[] = {
        {{7}, {2}, {4}},                    // rank 1: whole "rows" are single values
        {{6, 5}, {1, 0}, {3, 5}},           // whole rows
        {{6, 5}, {2, 1}, {2, 3}},           // part of each row
        {{5, 4, 3}, {1, 0, 0}, {3, 4, 3}},  // whole rows of rank 3
        {{5, 4, 3}, {1, 1, 0}, {2, 2, 3}},  // part of each row, whole innermost runs
        {{5, 4, 3}, {4, 3, 1}, {1, 1, 2}},  // one piece of one row
    };
    for (const Case& c : cases) {
        Rows rows(c.dims);
        const ReadCall read = read_by_rows(c.dims, sizeof(int16), rows.reader());
        std::vector<int32> start = c.start, edge = c.edge;
        const std::vector<int16> expected = rows.block(c.start, c.edge);
        std::vector<int16> got(expected.size(), -1);
        ASSERT_TRUE(read(start.data(), edge.data(), got.data()));
        EXPECT_EQ(got, expected) << "block at " << c.start[0] << " of rank " << c.dims.size();
        EXPECT_EQ(rows.calls, 1);
    }
}

TEST(RowReads, AFailedRowReadFailsTheBlock)
{
    for (const Case& c : {Case{{6, 5}, {0, 0}, {2, 5}}, Case{{6, 5}, {0, 1}, {2, 2}}}) {
        Rows rows(c.dims);
        rows.fail = true;
        const ReadCall read = read_by_rows(c.dims, sizeof(int16), rows.reader());
        std::vector<int32> start = c.start, edge = c.edge;
        std::vector<int16> got(20);
        EXPECT_FALSE(read(start.data(), edge.data(), got.data()));
    }
}

} // namespace
