/*
 * Builds a solution by drawing every variable of an environment uniformly from one ChaCha12
 * stream, keyed from the seed when given and from the operating system otherwise. from_random
 * walks the variables in the environment's order, lets draw_column pick a draw per vtype, and
 * stores each column under the variable's name. Columns are drawn one after another from the
 * shared stream, so the same seed and the same variables in the same order give the same values.
 * Each sample gets count 1, then the solution is aggregated and, if the source has an evaluator,
 * evaluated.
 */
#include "core/solution/random_solution.hpp"

#include <algorithm>
#include <format>
#include <utility>
#include <vector>

#include "core/solution/random/chacha12.hpp"
#include "core/solution/random/seed.hpp"
#include "core/solution/random/uniform.hpp"
#include "support/interrupt.hpp"

namespace qm {

namespace {

ModelError sampling_error(random::UniformError e) {
    return ModelError::from_uniform_error(random::uniform_error_text(e));
}

// n cells from draw(), in order, in blocks between which the interrupt hook is polled.
template <class Draw>
CellList drawn(uint64_t n, Draw&& draw) {
    CellList cells;
    cells.resize(n);
    for (std::size_t at = 0; at < cells.size();) {
        const std::size_t end = std::min<std::size_t>(cells.size(), at + kInterruptInterval);
        // Polled before each block with its size; cells filling two and a half blocks poll three
        // times.
        interrupt_point(end - at);
        for (; at < end; ++at) cells[at] = draw();
    }
    return cells;
}

// Draws n values of one variable; nothing for an InvertedBinary variable.
Result<std::optional<ColElement>> draw_column(const VarRef& var, Vtype vtype, uint64_t n,
                                              random::ChaCha12& rng) {
    CellList cells;
    switch (vtype) {
        case Vtype::InvertedBinary:
            // InvertedBinary variables get no column and so are absent from the samples.
            return std::optional<ColElement>();
        case Vtype::Binary:
            // The top bit of a 32-bit word gives 0 or 1.
            cells = drawn(n, [&] { return static_cast<double>(rng.next_u32() >> 31); });
            return std::optional<ColElement>(
                ColElement::from_stored(ColKind::Binary, std::move(cells)));
        case Vtype::Spin:
            // Maps the bit 0 or 1 to -1 or +1.
            cells = drawn(n, [&] { return 2.0 * static_cast<double>(rng.next_u32() >> 31) - 1.0; });
            return std::optional<ColElement>(
                ColElement::from_stored(ColKind::Spin, std::move(cells)));
        case Vtype::Integer: {
            // Bounds are read only for Integer and Real; an empty side widens the range to the
            // limit of the draw type.
            QM_TRY_ASSIGN(const Bounds b, var.bounds());
            auto range =
                random::UniformInt::from_bounds(b.lower.as_optional(), b.upper.as_optional());
            if (!range) return fail(sampling_error(range.error()));
            cells = drawn(n, [&] { return static_cast<double>(range->sample(rng)); });
            return std::optional<ColElement>(
                ColElement::from_stored(ColKind::Integer, std::move(cells)));
        }
        case Vtype::Real: {
            QM_TRY_ASSIGN(const Bounds b, var.bounds());
            auto range =
                random::UniformReal::from_bounds(b.lower.as_optional(), b.upper.as_optional());
            if (!range) return fail(sampling_error(range.error()));
            cells = drawn(n, [&] { return range->sample(rng); });
            return std::optional<ColElement>(
                ColElement::from_stored(ColKind::Real, std::move(cells)));
        }
    }
    return std::optional<ColElement>();
}

}  // namespace

Result<Solution> Solution::from_random(uint64_t n_samples, std::optional<uint64_t> seed,
                                       const RandomSource& source) {
    const Instant start = Timer::now();
    // Checked before any drawing, so an impossible count fails early instead of in resize.
    if (n_samples > std::vector<double>().max_size())
        return fail(ModelError::RandomSampling(std::format("cannot hold {} samples", n_samples)));
    std::optional<random::ChaCha12::Key> key =
        seed ? random::key_from_seed(*seed) : random::key_from_os();
    if (!key)
        return fail(
            ModelError::RandomSampling("the operating system's random source is unavailable"));
    random::ChaCha12 rng(*key);

    SolutionParts p;
    p.sense = source.sense;
    for (const VarRef& var : source.env.variables()) {
        QM_TRY_ASSIGN(std::string name, var.name());
        QM_TRY_ASSIGN(const Vtype vtype, var.vtype());
        QM_TRY_ASSIGN(std::optional<ColElement> column, draw_column(var, vtype, n_samples, rng));
        if (column) p.samples.insert_or_assign(std::move(name), std::move(*column));
    }
    // Every random sample stands for itself, so each count is 1.
    p.counts.assign(n_samples, 1);
    // Timing covers key setup and drawing, not aggregation or evaluation.
    p.timing = Timer::stop(start);

    QM_TRY_ASSIGN(Solution s, from_parts(std::move(p)));
    QM_TRY(s.aggregate());
    if (source.evaluate) return source.evaluate(std::move(s));
    return s;
}

}  // namespace qm
