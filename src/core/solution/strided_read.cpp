#include "core/solution/strided_read.hpp"

#include <algorithm>
#include <bit>

#include "core/solution/row_groups.hpp"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace qm {

namespace {

// The stored form of a value in a column of the kind, and whether the kind takes it; the same as
// checked_cell for every value taken, but branch-free.
template <ColKind Kind>
[[gnu::always_inline]] inline double stored_cell(double x, bool& ok) noexcept {
    constexpr double kTwo63 = 9223372036854775808.0;
    if constexpr (Kind == ColKind::Binary) {
        ok &= (x > -1.0) & (x < 2.0);
        return x >= 1.0 ? 1.0 : 0.0;
    } else if constexpr (Kind == ColKind::Spin) {
        ok &= ((x > -2.0) & (x <= -1.0)) | ((x >= 1.0) & (x < 2.0));
        return x < 0.0 ? -1.0 : 1.0;
    } else if constexpr (Kind == ColKind::Integer) {
        ok &= (x >= -kTwo63) & (x < kTwo63);
        return __builtin_trunc(x) + 0.0;
    } else {
        return x;
    }
}

// The hash key of a stored cell (cell_key); only a Real cell can be NaN.
template <ColKind Kind>
[[gnu::always_inline]] inline std::uint64_t stored_key(double x) noexcept {
    if constexpr (Kind == ColKind::Real) return cell_key(x);
    return std::bit_cast<std::uint64_t>(x);
}

#if defined(__SSE2__)
// Two cells at once, in the lanes of a vector: usually two rows of one column.

// The stored forms of both lanes, and whether the kind takes both (a lane of all ones in `bad`
// marks a refusal); the same as stored_cell.
template <ColKind Kind>
[[gnu::always_inline]] inline __m128d stored_pair(__m128d x, __m128d& bad) noexcept {
    const __m128d one = _mm_set1_pd(1.0);
    if constexpr (Kind == ColKind::Binary) {
        const __m128d taken =
            _mm_and_pd(_mm_cmpgt_pd(x, _mm_set1_pd(-1.0)), _mm_cmplt_pd(x, _mm_set1_pd(2.0)));
        bad = _mm_or_pd(bad, _mm_cmpeq_pd(taken, _mm_setzero_pd()));
        return _mm_and_pd(_mm_cmpge_pd(x, one), one);
    } else if constexpr (Kind == ColKind::Spin) {
        const __m128d neg =
            _mm_and_pd(_mm_cmpgt_pd(x, _mm_set1_pd(-2.0)), _mm_cmple_pd(x, _mm_set1_pd(-1.0)));
        const __m128d pos = _mm_and_pd(_mm_cmpge_pd(x, one), _mm_cmplt_pd(x, _mm_set1_pd(2.0)));
        bad = _mm_or_pd(bad, _mm_cmpeq_pd(_mm_or_pd(neg, pos), _mm_setzero_pd()));
        return _mm_or_pd(one, _mm_and_pd(_mm_cmplt_pd(x, _mm_setzero_pd()), _mm_set1_pd(-0.0)));
    } else if constexpr (Kind == ColKind::Integer) {
        bool ok = true;
        const double lo = stored_cell<Kind>(_mm_cvtsd_f64(x), ok);
        const double hi = stored_cell<Kind>(_mm_cvtsd_f64(_mm_unpackhi_pd(x, x)), ok);
        if (!ok) bad = _mm_castsi128_pd(_mm_set1_epi32(-1));
        return _mm_set_pd(hi, lo);
    } else {
        return x;
    }
}

// cell_term of both lanes' keys (stored_key) with one column's key in both lanes of `column_key`.
template <ColKind Kind>
[[gnu::always_inline]] inline __m128i term_pair(__m128d stored, __m128i column_key) noexcept {
    __m128d key = stored;
    if constexpr (Kind == ColKind::Real) {
        const __m128d nan = _mm_cmpunord_pd(stored, stored);
        key = _mm_or_pd(
            _mm_andnot_pd(nan, stored),
            _mm_and_pd(nan,
                       _mm_castsi128_pd(_mm_set1_epi64x(static_cast<long long>(kCanonicalNaN)))));
    }
    const __m128i bits = _mm_castpd_si128(key);
    const __m128i t = _mm_add_epi32(bits, column_key);
    return _mm_add_epi64(_mm_mul_epu32(t, _mm_srli_epi64(t, 32)), _mm_xor_si128(bits, column_key));
}
#endif

// Converts n values of one column read from `src` every `stride` bytes into out[0, n) and adds
// each stored value's term to its row's hash sum h[i]; false when the kind refuses any of them
// (what is written then does not matter). The column is written with streaming stores: it is far
// larger than the caches and not read again soon, so no cache line of it is fetched only to be
// overwritten.
template <ColKind Kind>
[[gnu::always_inline]] inline bool convert_run(const char* src, std::ptrdiff_t stride,
                                               std::size_t n, double* out, std::uint64_t* h,
                                               std::uint64_t column_key) noexcept {
    const auto at = [&](std::size_t i) {
        double x;
        __builtin_memcpy(&x, src + static_cast<std::ptrdiff_t>(i) * stride, sizeof x);
        return x;
    };
    bool ok = true;
    const auto put = [&](std::size_t i) {
        out[i] = stored_cell<Kind>(at(i), ok);
        h[i] += cell_term(stored_key<Kind>(out[i]), column_key);
    };
    std::size_t i = 0;
#if defined(__SSE2__)
    if (n > 0 && reinterpret_cast<std::uintptr_t>(out) % 16 != 0) put(i++);
    const __m128i key = _mm_set1_epi64x(static_cast<long long>(column_key));
    __m128d bad = _mm_setzero_pd();
    for (; i + 2 <= n; i += 2) {
        const __m128d stored = stored_pair<Kind>(_mm_set_pd(at(i + 1), at(i)), bad);
        _mm_stream_pd(out + i, stored);
        auto* sum = reinterpret_cast<__m128i*>(h + i);
        _mm_storeu_si128(sum, _mm_add_epi64(_mm_loadu_si128(sum), term_pair<Kind>(stored, key)));
    }
    ok &= _mm_movemask_pd(bad) == 0;
#endif
    for (; i < n; ++i) put(i);
    return ok;
}

// convert_run with the contiguous case apart, where the reads are whole vectors.
template <ColKind Kind>
bool convert_strided(const char* src, std::ptrdiff_t stride, std::size_t n, double* out,
                     std::uint64_t* h, std::uint64_t column_key) noexcept {
    if (stride == static_cast<std::ptrdiff_t>(sizeof(double)))
        return convert_run<Kind>(src, sizeof(double), n, out, h, column_key);
    return convert_run<Kind>(src, stride, n, out, h, column_key);
}

bool convert_column_run(ColKind kind, const char* src, std::ptrdiff_t stride, std::size_t n,
                        double* out, std::uint64_t* h, std::uint64_t column_key) noexcept {
    switch (kind) {
        case ColKind::Binary:
            return convert_strided<ColKind::Binary>(src, stride, n, out, h, column_key);
        case ColKind::Spin:
            return convert_strided<ColKind::Spin>(src, stride, n, out, h, column_key);
        case ColKind::Integer:
            return convert_strided<ColKind::Integer>(src, stride, n, out, h, column_key);
        case ColKind::Real:
            return convert_strided<ColKind::Real>(src, stride, n, out, h, column_key);
    }
    return false;
}

#if defined(__SSE2__)
// Row tiles: where the array's rows are its near dimension (C order, reversed or sliced rows), it
// is read a tile of 8 rows by 2 columns at a time, the rows front to back: every tile is
// transposed in registers and each of its two columns gets one whole cache line, written with
// streaming stores, while the rows' hash sums stay in registers.
constexpr std::size_t kTileRows = 8;

// One column's 8 cells of a tile (pairs of rows in v): converted, written to out (a whole,
// aligned cache line) and added to the rows' sums (pairs of rows in sum).
template <ColKind Kind>
[[gnu::always_inline]] inline void put_tile_column(const __m128d (&v)[4], double* out,
                                                   __m128i column_key, __m128i (&sum)[4],
                                                   __m128d& bad) noexcept {
    for (std::size_t k = 0; k < 4; ++k) {
        const __m128d stored = stored_pair<Kind>(v[k], bad);
        _mm_stream_pd(out + 2 * k, stored);
        sum[k] = _mm_add_epi64(sum[k], term_pair<Kind>(stored, column_key));
    }
}

[[gnu::always_inline]] inline void put_tile_column(ColKind kind, const __m128d (&v)[4], double* out,
                                                   std::size_t column, __m128i (&sum)[4],
                                                   __m128d& bad) noexcept {
    const __m128i key = _mm_set1_epi64x(static_cast<long long>(column_hash_key(column)));
    switch (kind) {
        case ColKind::Binary:
            return put_tile_column<ColKind::Binary>(v, out, key, sum, bad);
        case ColKind::Spin:
            return put_tile_column<ColKind::Spin>(v, out, key, sum, bad);
        case ColKind::Integer:
            return put_tile_column<ColKind::Integer>(v, out, key, sum, bad);
        case ColKind::Real:
            return put_tile_column<ColKind::Real>(v, out, key, sum, bad);
    }
}

// Reads rows [r0, r0 + 8) of the array's first kinds.size() columns into out[j] + r0 and adds
// them to the sums h[0, 8); false when a kind refuses a value. out[j] + r0 must start a cache line.
template <bool kPairAdjacent>
bool convert_row_tile(const StridedMatrix& data, std::size_t r0, std::span<const ColKind> kinds,
                      std::span<double* const> out, std::uint64_t* h) noexcept {
    const char* row[kTileRows];
    for (std::size_t k = 0; k < kTileRows; ++k)
        row[k] = data.data + static_cast<std::ptrdiff_t>(r0 + k) * data.row_stride;
    const auto cell = [&](std::size_t k, std::ptrdiff_t offset) {
        return reinterpret_cast<const double*>(row[k] + offset);
    };
    const auto load_pair = [&](std::size_t k, std::ptrdiff_t offset) {
        if constexpr (kPairAdjacent) return _mm_loadu_pd(cell(k, offset));
        return _mm_loadh_pd(_mm_load_sd(cell(k, offset)), cell(k, offset + data.col_stride));
    };
    __m128i sum[4];
    for (std::size_t k = 0; k < 4; ++k)
        sum[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + 2 * k));
    __m128d bad = _mm_setzero_pd();
    const std::size_t n = kinds.size();
    std::size_t j = 0;
    // The same cells of the next tile's rows are fetched ahead, a tile's time before they are read.
    const std::ptrdiff_t ahead = static_cast<std::ptrdiff_t>(kTileRows) * data.row_stride;
    for (; j + 2 <= n; j += 2) {
        const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(j) * data.col_stride;
        for (std::size_t k = 0; k < kTileRows;
             ++k)  // past the last row too: a prefetch never faults
            _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(row[k]) +
                                                       offset + ahead),
                         _MM_HINT_T0);
        __m128d first[4];
        __m128d second[4];
        for (std::size_t k = 0; k < 4; ++k) {
            const __m128d a = load_pair(2 * k, offset);
            const __m128d b = load_pair(2 * k + 1, offset);
            first[k] = _mm_unpacklo_pd(a, b);
            second[k] = _mm_unpackhi_pd(a, b);
        }
        put_tile_column(kinds[j], first, out[j] + r0, j, sum, bad);
        put_tile_column(kinds[j + 1], second, out[j + 1] + r0, j + 1, sum, bad);
    }
    if (j < n) {
        const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(j) * data.col_stride;
        __m128d only[4];
        for (std::size_t k = 0; k < 4; ++k)
            only[k] = _mm_loadh_pd(_mm_load_sd(cell(2 * k, offset)), cell(2 * k + 1, offset));
        put_tile_column(kinds[j], only, out[j] + r0, j, sum, bad);
    }
    for (std::size_t k = 0; k < 4; ++k)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(h + 2 * k), sum[k]);
    return _mm_movemask_pd(bad) == 0;
}
#endif

// Rows per block when an array is read block by block: the block's rows of the array stay in the
// near caches while every column's run of them is read (a blocked transpose), and the block's row
// hashes stay there too. A multiple of 8, so that each run of a column fills whole cache lines.
std::size_t rows_per_block(std::ptrdiff_t row_stride) noexcept {
    constexpr std::size_t kBytes = std::size_t{256} << 10;
    const std::size_t stride = row_stride < 0 ? static_cast<std::size_t>(-row_stride)
                                              : static_cast<std::size_t>(row_stride);
    const std::size_t rows = stride == 0 ? 2048 : kBytes / stride;
    return std::clamp<std::size_t>(rows / 8 * 8, 64, 4096);
}

bool read_all(const StridedMatrix& data, std::span<const ColKind> kinds,
              std::span<double* const> out, std::span<std::uint64_t> hash) noexcept {
    const std::size_t rows = data.rows;
    std::size_t done = 0;
#if defined(__SSE2__)
    const auto magnitude = [](std::ptrdiff_t stride) { return stride < 0 ? -stride : stride; };
    const bool aligned = std::ranges::all_of(
        out, [](const double* p) { return reinterpret_cast<std::uintptr_t>(p) % 16 == 0; });
    if (magnitude(data.col_stride) < magnitude(data.row_stride) && !kinds.empty() && aligned) {
        const bool adjacent = data.col_stride == static_cast<std::ptrdiff_t>(sizeof(double));
        for (; done + kTileRows <= rows; done += kTileRows) {
            std::uint64_t* h = hash.data() + done;
            std::fill(h, h + kTileRows, kRowHashSeed);
            const bool ok = adjacent ? convert_row_tile<true>(data, done, kinds, out, h)
                                     : convert_row_tile<false>(data, done, kinds, out, h);
            if (!ok) return false;
            for (std::size_t k = 0; k < kTileRows; ++k) h[k] = finish_row_hash(h[k]);
        }
    }
#endif
    // Otherwise (and for the last rows of a tiled read) the rows are read a block at a time,
    // every column's run of the block in turn.
    const std::size_t block = rows_per_block(data.row_stride);
    for (std::size_t r0 = done; r0 < rows; r0 += block) {
        const std::size_t r1 = std::min(rows, r0 + block);
        std::uint64_t* h = hash.data() + r0;
        std::fill(h, h + (r1 - r0), kRowHashSeed);
        bool ok = true;
        for (std::size_t j = 0; j < kinds.size(); ++j) {
            const char* src = data.data + static_cast<std::ptrdiff_t>(r0) * data.row_stride +
                              static_cast<std::ptrdiff_t>(j) * data.col_stride;
            ok &= convert_column_run(kinds[j], src, data.row_stride, r1 - r0, out[j] + r0, h,
                                     column_hash_key(j));
        }
        if (!ok) return false;
        for (std::size_t i = r0; i < r1; ++i) hash[i] = finish_row_hash(hash[i]);
    }
    return true;
}

}  // namespace

bool read_strided_columns(const StridedMatrix& m, std::span<const ColKind> kinds,
                          std::span<double* const> out, std::span<std::uint64_t> hash) noexcept {
    const bool ok = read_all(m, kinds, out, hash);
#if defined(__SSE2__)
    _mm_sfence();  // the streaming stores are ordered before anything after the filling
#endif
    return ok;
}

}  // namespace qm
