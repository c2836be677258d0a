// Reading strided float64 arrays into typed columns: every layout and kind gives the cells that
// checked_cell gives one at a time, and the row hashes that row_hashes makes of the result.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "core/solution/row_groups.hpp"
#include "core/solution/strided_read.hpp"

namespace qm {
namespace {

// A quiet NaN for the Real pool and for the refused values tried in AnyRefusedCellFails.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Values each kind takes, and some it refuses.
double taken_value(ColKind kind, std::mt19937_64& rng) {
    // The pools are static, so they are built once and shared by every call;
    // EveryLayoutMatchesCellByCellReading asserts that checked_cell accepts each value drawn from
    // the pool for its kind.
    static const std::vector<double> binary{0.0, 1.0, 0.5, 1.99, -0.5, -0.0};
    static const std::vector<double> spin{-1.0, 1.0, 1.5, -1.5, -1.99};
    static const std::vector<double> integer{0.0, -0.5, 2.9, -2.9, 1e18, -9223372036854775808.0};
    static const std::vector<double> real{
        0.0, -0.0, 1.25, kNaN, -kNaN, std::bit_cast<double>(0x7FF0000000000001ull), 1e300};
    // Any kind other than Binary, Spin or Integer draws from the Real pool.
    const auto& pool = kind == ColKind::Binary    ? binary
                       : kind == ColKind::Spin    ? spin
                       : kind == ColKind::Integer ? integer
                                                  : real;
    return pool[rng() % pool.size()];
}

struct Layout {
    const char* name;
    // When set, the cells of one column are contiguous (Fortran order); otherwise the cells of one
    // row are.
    bool column_major;
    // When set, logical row 0 is stored last, so the matrix is read with a negative row stride.
    bool reversed_rows;
    std::size_t spread;  // array columns per used column
};

// Each case fills a buffer in one layout and keeps checked_cell's result per cell as the expected
// column. It then points a StridedMatrix at the buffer, reads it with read_strided_columns, and
// compares both the cells and the returned row hashes.
TEST(StridedRead, EveryLayoutMatchesCellByCellReading) {
    const std::vector<ColKind> all{ColKind::Binary, ColKind::Spin, ColKind::Integer, ColKind::Real};
    const std::vector<Layout> layouts{{"C order", false, false, 1},
                                      {"Fortran order", true, false, 1},
                                      {"every 2nd column", false, false, 2},
                                      {"reversed rows", false, true, 1},
                                      {"Fortran, reversed", true, true, 1}};
    std::mt19937_64 rng(7);
    for (const Layout& layout : layouts) {
        // Zero rows checks that an empty array still reads successfully; the other counts include
        // values just below, at and above 8, and larger ones.
        for (std::size_t rows : {0u, 1u, 7u, 8u, 9u, 37u, 1000u}) {
            for (std::size_t cols : {1u, 2u, 5u}) {
                std::vector<ColKind> kinds(cols);
                // Kinds are drawn per column, so one call to read_strided_columns often mixes
                // kinds.
                for (ColKind& k : kinds) k = all[rng() % all.size()];
                std::vector<std::vector<double>> want(cols, std::vector<double>(rows));
                // Physical columns per row, counting the unused ones: 5 used columns with spread 2
                // give a width of 10.
                const std::size_t width = cols * layout.spread;
                // The extra element keeps the buffer non-empty when rows is 0, so data() points
                // into real storage.
                std::vector<double> buffer(rows * width + 1);
                // Element (i, j) of the array, in the buffer's layout.
                const auto at = [&](std::size_t i, std::size_t j) -> double& {
                    const std::size_t r = layout.reversed_rows ? rows - 1 - i : i;
                    const std::size_t c = j * layout.spread;
                    // Column-major puts (r, c) at c * rows + r, e.g. rows 7, r 3, c 2 gives 17;
                    // row-major uses r * width + c.
                    return buffer[layout.column_major ? c * rows + r : r * width + c];
                };
                for (std::size_t i = 0; i < rows; ++i)
                    for (std::size_t j = 0; j < cols; ++j) {
                        at(i, j) = taken_value(kinds[j], rng);
                        ASSERT_TRUE(checked_cell(kinds[j], at(i, j), want[j][i]));
                    }
                StridedMatrix m;
                m.rows = rows;
                m.cols = cols;
                const std::ptrdiff_t cell = sizeof(double);
                // Strides are in bytes: row-major rows are width doubles apart, column-major rows
                // are one double apart.
                m.row_stride =
                    layout.column_major ? cell : static_cast<std::ptrdiff_t>(width) * cell;
                // Column-major columns are rows * spread doubles apart, e.g. rows 7 and spread 1
                // give 56 bytes; row-major columns are spread doubles apart.
                m.col_stride = (layout.column_major ? static_cast<std::ptrdiff_t>(rows) : 1) *
                               cell * static_cast<std::ptrdiff_t>(layout.spread);
                // With data at logical row 0, which is the last physical row, a negative row
                // stride walks the buffer backwards.
                if (layout.reversed_rows) m.row_stride = -m.row_stride;
                m.data = reinterpret_cast<const char*>(rows == 0 ? buffer.data() : &at(0, 0));

                // One column starts off its 16-byte boundary.
                std::vector<std::vector<double>> storage(cols, std::vector<double>(rows + 1));
                std::vector<double*> out(cols);
                for (std::size_t j = 0; j < cols; ++j)
                    out[j] = storage[j].data() + (j == 0 ? 1 : 0);
                std::vector<std::uint64_t> hash(rows);
                ASSERT_TRUE(read_strided_columns(m, kinds, out, hash)) << layout.name;

                // row_hashes takes const pointers, so the output pointers are copied into a const
                // view.
                std::vector<const double*> read(out.begin(), out.end());
                for (std::size_t j = 0; j < cols; ++j)
                    for (std::size_t i = 0; i < rows; ++i)
                        ASSERT_EQ(cell_key(out[j][i]), cell_key(want[j][i]))
                            << layout.name << " " << i << "," << j;
                // The hashes written by read_strided_columns must equal those row_hashes computes
                // from the columns it wrote.
                EXPECT_EQ(hash, row_hashes(read, rows))
                    << layout.name << " rows " << rows << " cols " << cols;
            }
        }
    }
}

TEST(StridedRead, AnyRefusedCellFails) {
    // A refused value anywhere in a row-major array, in a tile or in the rows after the tiles.
    const std::size_t rows = 19, cols = 3;
    // Real is left out; only kinds that refuse some value are tried.
    for (ColKind kind : {ColKind::Binary, ColKind::Spin, ColKind::Integer}) {
        for (double bad : {2.0, -2.0, kNaN, 1e19}) {
            double ignored;
            // Bad values that this kind accepts are skipped, so every value placed below is one
            // checked_cell refuses.
            if (checked_cell(kind, bad, ignored)) continue;
            // pos covers each of the 57 cells, at row pos / 3 and column pos % 3.
            for (std::size_t pos = 0; pos < rows * cols; ++pos) {
                // The filler 1.0 is in the Binary, Spin and Integer pools that the first test
                // requires to be accepted, so the only refused cell is at pos.
                std::vector<double> a(rows * cols, 1.0);
                a[pos] = bad;
                // Fields in order: data, rows, cols, row stride (3 doubles, 24 bytes) and column
                // stride (8 bytes), a C-order array.
                const StridedMatrix m{reinterpret_cast<const char*>(a.data()), rows, cols,
                                      cols * sizeof(double), sizeof(double)};
                std::vector<std::vector<double>> storage(cols, std::vector<double>(rows));
                std::vector<double*> out{storage[0].data(), storage[1].data(), storage[2].data()};
                std::vector<ColKind> kinds(cols, kind);
                std::vector<std::uint64_t> hash(rows);
                EXPECT_FALSE(read_strided_columns(m, kinds, out, hash))
                    << static_cast<int>(kind) << " " << bad << " at " << pos;
            }
        }
    }
}

}  // namespace
}  // namespace qm
