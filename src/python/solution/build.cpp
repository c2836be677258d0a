/*
 * Builds core Solutions from converted Python data: sample dictionaries, a strided float matrix,
 * bit-string counts, or the class constructor's arguments. Each builder gathers per-variable value
 * lists into Columns, using KeyColumns to map sample keys to columns. It checks that every column
 * and per-sample list has one entry per sample, then hands the columns to assemble, which produces
 * the Solution. finish then merges equal samples and, when a model is given, evaluates it. The
 * array builder instead merges with row hashes computed during the read and never evaluates.
 * build_solution adds columns one by one and merges without evaluating. Every failure leaves as a
 * Python exception through into_py_err.
 */
#include "python/solution/build.hpp"

#include <algorithm>
#include <format>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/solution/strided_read.hpp"
#include "python/errors/exceptions.hpp"
#include "support/block_allocator.hpp"
#include "support/internal_failure.hpp"
#include "support/interrupt.hpp"
#include "support/mapped_memory.hpp"

namespace qm::py {

namespace {

// The single exit for core errors: each helper below builds a ModelError and throws its Python
// form.
[[noreturn]] void fail_with(ModelError error) { throw into_py_err(std::move(error)); }

[[noreturn]] void incompatible() { fail_with(ModelError::SampleIncompatibleVtype()); }

[[noreturn]] void missing_value(std::string_view name, std::size_t sample) {
    fail_with(ModelError::SampleIncorrectLength(
        std::format("variable '{}' has no value in sample {}", name, sample)));
}

[[noreturn]] void given_twice(std::string_view name, std::size_t sample) {
    fail_with(ModelError::SampleIncorrectLength(
        std::format("variable '{}' is given twice in sample {}", name, sample)));
}

void check_list_length(std::string_view what, std::size_t have, std::size_t samples) {
    if (have != samples)
        fail_with(ModelError::SampleIncorrectLength(
            std::format("{} has {} entries for {} samples", what, have, samples)));
}

// InvertedBinary maps to no kind, so callers that build columns from it give it no column. The
// trailing return covers values outside the listed enumerators.
std::optional<ColKind> column_kind(Vtype vtype) noexcept {
    switch (vtype) {
        case Vtype::Binary:
            return ColKind::Binary;
        case Vtype::Spin:
            return ColKind::Spin;
        case Vtype::Integer:
            return ColKind::Integer;
        case Vtype::Real:
            return ColKind::Real;
        case Vtype::InvertedBinary:
            return std::nullopt;
    }
    return std::nullopt;
}

// Transparent hashing, together with std::equal_to<>, lets by_name.find take a string_view without
// building a std::string.
struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept {
        return std::hash<std::string_view>{}(s);
    }
};

// Columns under construction: names, kinds and values, found by name.
struct Columns {
    // Parallel containers: index c in names, kinds and values describes one column, and by_name
    // maps that name back to c.
    std::vector<std::string> names;
    std::vector<ColKind> kinds;
    std::vector<CellList> values;
    std::unordered_map<std::string, std::uint32_t, NameHash, std::equal_to<>> by_name;

    void reserve(std::size_t n) {
        names.reserve(n);
        kinds.reserve(n);
        values.reserve(n);
        by_name.reserve(n);
    }
    // Adds a column unless the name has one; its position either way.
    std::uint32_t add(std::string name, ColKind kind) {
        // `name` is copied into the map key before being moved into names. On a repeated name, the
        // earlier column's position is returned and the new kind is ignored.
        const auto [it, added] =
            by_name.try_emplace(name, static_cast<std::uint32_t>(names.size()));
        if (added) {
            names.push_back(std::move(name));
            kinds.push_back(kind);
            values.emplace_back();
        }
        return it->second;
    }
    std::optional<std::uint32_t> find(std::string_view name) const {
        const auto it = by_name.find(name);
        if (it == by_name.end()) return std::nullopt;
        return it->second;
    }
    std::size_t size() const noexcept { return names.size(); }

    // The empty columns of every variable of the environment in creation order; InvertedBinary
    // variables get none.
    static Columns of_environment(const ArcEnv& env) {
        Columns cols;
        const std::vector<VarRef> vars = env.variables();
        cols.reserve(vars.size());
        for (const VarRef& var : vars) {
            std::string name = unwrap(var.name());
            const auto kind = column_kind(unwrap(var.vtype()));
            if (kind) cols.add(std::move(name), *kind);
        }
        return cols;
    }

    // Rvalue-qualified because it moves names and values out, which leaves this Columns unusable.
    // Names are unique through by_name, so each key is inserted once.
    SampleColumns into_samples() && {
        SampleColumns out;
        out.reserve(names.size());
        for (std::size_t c = 0; c < names.size(); ++c)
            out.insert_or_assign(std::move(names[c]),
                                 ColElement::from_stored(kinds[c], std::move(values[c])));
        return out;
    }
};

// A solution from its columns and per-sample lists, every length checked, before merging.
Solution assemble(Columns cols, std::size_t samples, const Setup& setup,
                  std::optional<std::vector<std::uint64_t>> counts,
                  std::optional<std::vector<double>> energies) {
    // Lengths are checked before any column is moved out.
    if (counts) check_list_length("counts", counts->size(), samples);
    if (energies) check_list_length("energies", energies->size(), samples);
    SolutionParts p;
    p.samples = std::move(cols).into_samples();
    // Without counts, each sample counts once; for example, 3 samples give {1, 1, 1}.
    p.counts = counts ? std::move(*counts) : std::vector<std::uint64_t>(samples, 1);
    p.raw_energies = std::move(energies);
    p.timing = setup.timing;
    p.sense = setup.sense;
    return unwrap(Solution::from_parts(std::move(p)));
}

// Resolves the keys of a sample table to columns, each key once, when first met.
class KeyColumns {
public:
    // column_ holds one slot per table key, set to -1 until first use. A 64-bit slot fits every
    // 32-bit column index plus the sentinel.
    KeyColumns(const SampleTable& table, const Columns& cols)
        : table_(table), cols_(cols), column_(table.keys.size(), kUnresolved) {}

    // The column of key `k`; a name without a column fails with `unknown`.
    template <class Unknown>
    std::uint32_t column(std::uint32_t k, Unknown&& unknown) {
        std::int64_t c = column_[k];
        if (c == kUnresolved) {
            const std::string name = unwrap(table_.keys[k].name());
            const auto found = cols_.find(name);
            // Every handler passed by the builders throws, so *found is reached only when the name
            // was found.
            if (!found) unknown(name);
            c = column_[k] = *found;
        }
        return static_cast<std::uint32_t>(c);
    }

private:
    static constexpr std::int64_t kUnresolved = -1;
    const SampleTable& table_;
    const Columns& cols_;
    std::vector<std::int64_t> column_;
};

[[noreturn]] void unexpected_variable(const std::string& name) {
    fail_with(ModelError::SampleUnexpectedVariable(name));
}

}  // namespace

Solution finish(Solution solution, const ModelArg* model) {
    // Equal samples are merged before the model is evaluated on the result.
    unwrap(solution.aggregate());
    if (model != nullptr) return unwrap(model->model.evaluate(std::move(solution)));
    return solution;
}

// --- dictionaries ---

Solution solution_from_dicts(const SampleTable& samples, const Setup& setup,
                             std::optional<std::vector<std::uint64_t>> counts,
                             std::optional<std::vector<double>> energies) {
    Columns cols = Columns::of_environment(setup.env);
    const std::size_t n = samples.num_samples();
    // Every sample must have as many entries as the first one; with no samples, m is 0.
    const std::size_t m = n == 0 ? 0 : samples.size_of(0);
    for (auto& v : cols.values) v.reserve(n);
    KeyColumns keys(samples, cols);
    for (std::size_t i = 0; i < n; ++i) {
        interrupt_point(m);
        if (samples.size_of(i) != m)
            fail_with(ModelError::SampleIncorrectLength(
                std::format("expected {}, is {}", m, samples.size_of(i))));
        // Sample i owns entries starts[i] up to starts[i + 1] of key_of and values.
        for (std::size_t e = samples.starts[i]; e < samples.starts[i + 1]; ++e) {
            const std::uint32_t c = keys.column(samples.key_of[e], unexpected_variable);
            CellList& column = cols.values[c];
            // After sample i-1 every column holds i values, so a column already holding i + 1 got
            // a value earlier in this sample.
            if (column.size() != i) given_twice(cols.names[c], i);
            double stored;
            // checked_cell converts the raw value for the column's kind into `stored` and reports
            // whether the kind accepts it.
            if (!checked_cell(cols.kinds[c], samples.values[e], stored)) incompatible();
            column.push_back(stored);
        }
        // Without a key given twice, every entry filled its own column.
        if (m != cols.size())
            for (std::size_t c = 0; c < cols.size(); ++c)
                if (cols.values[c].size() == i) missing_value(cols.names[c], i);
    }
    return finish(assemble(std::move(cols), n, setup, std::move(counts), std::move(energies)),
                  setup.model);
}

// --- arrays ---

Solution solution_from_arrays(const F64Matrix& data, std::optional<std::vector<std::string>> names,
                              const Setup& setup, std::optional<std::vector<std::uint64_t>> counts,
                              std::optional<std::vector<double>> energies) {
    const std::size_t rows = data.rows;
    // Default names are every environment variable in creation order, inverted binaries included.
    // Such a name finds no column and becomes bad_name.
    if (!names) {
        names.emplace();
        for (const VarRef& var : setup.env.variables()) names->push_back(unwrap(var.name()));
    }
    // Extra names beyond the array's columns are allowed and unused; too few names fail at once.
    if (data.cols > names->size())
        throw value_error(std::format("the array has {} columns but only {} variables are named",
                                      data.cols, names->size()));

    Columns cols = Columns::of_environment(setup.env);
    // The column of every array column, up to the first name that cannot take one: no column of
    // that name (or an inverted binary), or a column named before.
    std::vector<std::uint32_t> target;
    target.reserve(data.cols);
    std::vector<std::uint8_t> taken(cols.size(), 0);
    std::optional<ModelError> bad_name;
    // The loop stops at the first bad name. Only the columns before it are read, and its error is
    // raised after the read.
    for (std::size_t j = 0; j < data.cols && !bad_name; ++j) {
        const std::string& name = (*names)[j];
        const auto c = cols.find(name);
        if (!c) {
            bad_name = ModelError::SampleUnexpectedVariable(name);
        } else if (taken[*c] != 0) {
            bad_name = ModelError::SampleIncorrectLength(
                std::format("variable '{}' is named twice", name));
        } else {
            taken[*c] = 1;
            target.push_back(*c);
        }
    }
    std::vector<double*> out(target.size());
    for (std::size_t j = 0; j < target.size(); ++j) {
        CellList& column = cols.values[target[j]];
        // resize puts rows slots in each target column, and the strided read writes through the
        // out pointers.
        column.resize(rows);  // left uninitialised: every cell is written below
        map_for_write(column.data(), rows * sizeof(double));
        out[j] = column.data();
    }

    // Every value refused is the same error, so the order of reading cannot show. The row hashes
    // of the merge are made on the way. The read does not poll for signals: a handler could
    // resize the array under it.
    std::vector<std::uint64_t, DefaultInitAllocator<std::uint64_t>> hash(rows);
    std::vector<ColKind> kinds(target.size());
    for (std::size_t j = 0; j < target.size(); ++j) kinds[j] = cols.kinds[target[j]];
    const StridedMatrix matrix{data.data, data.rows, data.cols, data.row_stride, data.col_stride};
    // A refused value is raised before any bad name, so a type error wins over a naming error.
    if (!read_strided_columns(matrix, kinds, out, hash)) incompatible();
    if (bad_name) fail_with(std::move(*bad_name));
    // With zero rows, no column needs a value, so none is reported missing.
    if (rows > 0)
        for (std::size_t c = 0; c < cols.size(); ++c)
            if (taken[c] == 0) missing_value(cols.names[c], 0);
    // A model only gives the environment and the sense: no evaluation.
    Solution solution =
        assemble(std::move(cols), rows, setup, std::move(counts), std::move(energies));
    // Merges using the row hashes produced by the read instead of hashing the columns again.
    unwrap(solution.aggregate_hashed(hash));
    return solution;
}

// --- bit strings ---

Solution solution_from_counts(const BitCounts& data, const Setup& setup,
                              const std::string& bit_order,
                              std::optional<std::vector<double>> energies,
                              std::optional<std::vector<std::string>> var_order) {
    std::vector<std::string> names;
    if (var_order) {
        names = std::move(*var_order);
    } else {
        // Without var_order, names follow the environment's creation order.
        for (const VarRef& var : setup.env.variables()) names.push_back(unwrap(var.name()));
    }
    for (const std::string& name : names)
        if (!setup.env.contains(name)) fail_with(ModelError::VariableNotExisting(name));
    // Columns are created in the order returned by sort_names; `column` below maps name-list
    // positions onto that order.
    const std::vector<std::string> sorted = unwrap(setup.env.sort_names(names));
    Columns cols;
    cols.reserve(sorted.size());
    for (const std::string& name : sorted) {
        const Vtype vtype = unwrap(setup.env.vtype_of(name));
        if (vtype != Vtype::Binary && vtype != Vtype::Spin)
            fail_with(ModelError::Translation(
                "solution contains reference to non-binary or non-spin variables."));
        cols.add(name, *column_kind(vtype));
    }
    // add ignores repeats, so fewer columns than names means some name repeats. The pairwise scan
    // then reports the first repeat found.
    if (cols.size() != names.size())
        for (std::size_t a = 0; a < names.size(); ++a)
            for (std::size_t b = 0; b < a; ++b)
                if (names[a] == names[b])
                    fail_with(ModelError::SampleIncorrectLength(
                        std::format("variable '{}' is named twice", names[a])));
    // With LTR, bit k belongs to name k; with RTL, it is read from the end, so for "110" name 0
    // gets '0'.
    const bool ltr = bit_order == "LTR";
    if (!ltr && bit_order != "RTL")
        fail_with(ModelError::Translation("`bit_order` must be 'RTL' or 'LTR'."));

    // The column of each name, in name-list order.
    std::vector<std::uint32_t> column(names.size());
    for (std::size_t k = 0; k < names.size(); ++k) column[k] = *cols.find(names[k]);
    const std::size_t n = data.entries.size();
    for (auto& v : cols.values) v.reserve(n);
    std::vector<std::uint64_t> counts;
    counts.reserve(n);
    const std::size_t width = names.size();
    for (std::size_t s = 0; s < n; ++s) {
        const std::string_view bits = data.entries[s].bits;
        if (bits.size() != width)
            fail_with(ModelError::SampleIncorrectLength(
                std::format("sample at index '{}' has an unexpected length", s)));
        for (std::size_t k = 0; k < width; ++k) {
            const char ch = ltr ? bits[k] : bits[width - 1 - k];
            if (ch != '0' && ch != '1')
                fail_with(ModelError::Translation("unexpected char in bitstring."));
            const std::uint32_t c = column[k];
            const bool one = ch == '1';
            // Binary stores '1' as 1.0 and '0' as 0.0; Spin stores '1' as -1.0 and '0' as 1.0.
            cols.values[c].push_back(cols.kinds[c] == ColKind::Binary ? (one ? 1.0 : 0.0)
                                                                      : (one ? -1.0 : 1.0));
        }
        // Entries are not merged here; finish merges equal rows and sums their counts.
        counts.push_back(data.entries[s].count);
    }
    return finish(assemble(std::move(cols), n, setup, std::move(counts), std::move(energies)),
                  setup.model);
}

// --- the class constructor ---

Solution build_solution(SolutionArgs args) {
    Solution solution(args.sense.value_or(Sense::Minimize));
    solution.set_timing(args.timing);
    const SampleTable& samples = args.samples;
    const std::size_t n = samples.num_samples();
    // With no samples, the result carries only sense and timing, and every length check is
    // skipped.
    if (n == 0) return solution;
    const std::size_t m = samples.size_of(0);
    if (args.vtypes && args.vtypes->size() != m)
        throw value_error("The number of variables does not match the number of variable types.");
    if (args.counts && args.counts->size() != n)
        throw value_error("counts length does not match number of samples.");
    if (args.raw_energies && args.raw_energies->size() != n)
        throw value_error("energies length does not match number of samples.");
    if (args.obj_values && args.obj_values->size() != n)
        throw value_error("obj_values length does not match number of samples.");
    // Without counts, each sample counts once.
    unwrap(solution.set_counts(args.counts ? std::move(*args.counts)
                                           : std::vector<std::uint64_t>(n, 1)));
    unwrap(solution.set_raw_energies(std::move(args.raw_energies)));
    unwrap(solution.set_obj_values(std::move(args.obj_values)));

    // The key list: the first sample's keys with `vtypes`, else the environment's variables (the
    // first sample's keys when there is no environment, which fails below). Every column takes the
    // Real kind here; the kinds come with the types.
    Columns cols;
    std::vector<std::uint32_t> first_keys;  // column of each entry of the first sample
    // The environment supplies keys only when vtypes is absent and an environment exists.
    const bool keys_from_sample = args.vtypes.has_value() || !args.env.has_value();
    if (keys_from_sample) {
        // A key repeated in the first sample maps to the same column, so first_keys may hold that
        // column twice; the repeat fails as given twice in the fill loop.
        for (std::size_t e = samples.starts[0]; e < samples.starts[1]; ++e)
            first_keys.push_back(
                cols.add(unwrap(samples.keys[samples.key_of[e]].name()), ColKind::Real));
    } else {
        for (const VarRef& var : args.env->variables()) cols.add(unwrap(var.name()), ColKind::Real);
    }
    for (auto& v : cols.values) v.reserve(n);

    // Filling: a key given twice in one sample fails at once; a column left without a value gets a
    // placeholder and fails only if it is kept (an inverted binary's column is dropped).
    std::vector<std::size_t> missing_at(cols.size(), SIZE_MAX);
    KeyColumns keys(samples, cols);
    const auto unknown = [](const std::string& name) {
        fail_with(ModelError::VariableNotExisting(name));
    };
    for (std::size_t i = 0; i < n; ++i) {
        interrupt_point(m);
        if (samples.size_of(i) != m) throw value_error("samples have different lengths.");
        for (std::size_t e = samples.starts[i]; e < samples.starts[i + 1]; ++e) {
            const std::uint32_t c = keys.column(samples.key_of[e], unknown);
            if (cols.values[c].size() != i) given_twice(cols.names[c], i);
            cols.values[c].push_back(samples.values[e]);
        }
        for (std::size_t c = 0; c < cols.size(); ++c) {
            if (cols.values[c].size() == i) {
                // The 0.0 placeholder keeps every column at i + 1 values, so the given-twice test
                // stays valid for the next sample.
                cols.values[c].push_back(0.0);
                if (missing_at[c] == SIZE_MAX) missing_at[c] = i;
            }
        }
    }

    // Types: from `vtypes` paired with the first sample's keys (a later pair for a name wins), or
    // from the environment.
    std::vector<Vtype> types(cols.size(), Vtype::Real);
    if (args.vtypes) {
        for (std::size_t k = 0; k < first_keys.size(); ++k)
            types[first_keys[k]] = (*args.vtypes)[k];
    } else {
        // The stored failure to find an environment is raised only here, where types must come
        // from it.
        if (!args.env) throw std::move(*args.env_error);
        for (std::size_t c = 0; c < cols.size(); ++c)
            types[c] = unwrap(args.env->vtype_of(cols.names[c]));
    }
    for (std::size_t c = 0; c < cols.size(); ++c) {
        // Inverted binaries are skipped before the missing check, so their placeholders never
        // fail.
        if (types[c] == Vtype::InvertedBinary) continue;
        if (missing_at[c] != SIZE_MAX) missing_value(cols.names[c], missing_at[c]);
        unwrap(solution.add_var(std::move(cols.names[c]), cols.values[c], types[c]));
    }

    if (args.feasible) {
        check_list_length("feasible", args.feasible->size(), n);
        unwrap(solution.set_feasible(std::move(*args.feasible)));
    }
    if (args.constraints) {
        if (args.constraints->size() != n)
            throw value_error("constraints length does not match number of samples.");
        FlagMap flags;
        // Flags collect per constraint name across samples. A name missing from some sample leaves
        // its list short, which the length check below rejects.
        for (const NamedFlags& sample : *args.constraints)
            for (const auto& [name, flag] : sample.entries) {
                FlagList* list = flags.get(name);
                if (list == nullptr) {
                    flags.insert_or_assign(name, FlagList{});
                    list = flags.get(name);
                }
                list->push_back(flag);
            }
        for (const auto& [name, list] : flags)
            check_list_length(std::format("constraint '{}'", name), list.size(), n);
        unwrap(solution.set_constraints(std::move(flags)));
    }
    if (args.variables_bounds) {
        FlagMap flags;
        std::size_t i = 0;
        // `i` counts entries only to name the offending index in the error.
        for (auto& [name, list] : args.variables_bounds->entries) {
            if (list.size() != n)
                throw value_error(std::format(
                    "variables_bounds at index '{}' length does not match number of samples.", i));
            flags.insert_or_assign(std::move(name), std::move(list));
            ++i;
        }
        unwrap(solution.set_variable_bounds(std::move(flags)));
    }
    // Equal samples are merged; no model is evaluated here.
    unwrap(solution.aggregate());
    return solution;
}

}  // namespace qm::py
