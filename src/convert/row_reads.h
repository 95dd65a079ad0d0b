// Reads of values that an interface delivers only by whole rows of their first dimension.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "convert/slice_writer.h"

/// Reads rows [first, first + count) of the values, each whole and in file order, into `out`.
using RowsRead = std::function<bool(int32 first, int32 count, unsigned char* out)>;

/// A read call over `rows` for values of `dims`: a block of whole rows is read straight into the
/// caller's buffer, a block of part of each row through whole rows, of which it keeps the part.
ReadCall read_by_rows(const std::vector<int32>& dims, std::size_t element_size, RowsRead rows);

/// Copies the block (start, edge) of `whole` (values of `dims`, in file order) into `out`.
void copy_block(const unsigned char* whole, const std::vector<int32>& dims, const int32* start, const int32* edge,
                std::size_t element_size, unsigned char* out);
