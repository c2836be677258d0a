/*
 * Builds the one-line repr of a Solution. It covers the samples, the optional objective and
 * raw-energy lists, counts, per-constraint and per-variable-bound flags, feasibility, runtime,
 * total count, column names and sense. Every list goes through append_list, which checks for an
 * interrupt after each item. Flag lists are read through flag_at, which throws InternalFailure
 * when a list has fewer entries than the sample asked for. Optional lists and values print "None"
 * when absent.
 */
#include "io/solution_repr.hpp"

#include <format>

#include "core/solution/solution.hpp"
#include "support/internal_failure.hpp"
#include "support/interrupt.hpp"
#include "support/number_text.hpp"

namespace qm {

namespace {

// Flags print as True and False, capitalised.
std::string_view flag_text(bool flag) noexcept { return flag ? "True" : "False"; }

// Guards per-sample reads, so a flag list shorter than the number of samples stops with an
// InternalFailure instead of reading past its end.
bool flag_at(const FlagList& flags, std::size_t sample) {
    if (sample >= flags.size()) [[unlikely]]
        throw InternalFailure(std::format("flag list has no entry for sample {}", sample));
    return flags[sample];
}

// "[" + item(0) + ", " + ... + "]" over `n` items.
template <class Item>
void append_list(std::string& out, std::size_t n, Item&& item) {
    // The interrupt check runs after each item is appended, so the partly built text is what an
    // interrupt leaves behind.
    out.push_back('[');
    for (std::size_t i = 0; i < n; ++i) {
        if (i) out.append(", ");
        item(out, i);
        interrupt_point();
    }
    out.push_back(']');
}

// An absent list prints "None", while a present but empty list prints "[]".
template <class T, class Item>
void append_optional_list(std::string& out, const std::optional<std::vector<T>>& list,
                          Item&& item) {
    if (!list) {
        out.append("None");
        return;
    }
    append_list(out, list->size(), [&](std::string& o, std::size_t i) { item(o, (*list)[i]); });
}

void append_float(std::string& out, double value) { append_default_text(out, value); }

}  // namespace

void fmt_solution_repr(const Solution& solution, std::string& out, const FormatOptions&) {
    // The number of samples sets the length of the samples, constraints and variable_bounds lists.
    // Counts and feasible use their own sizes.
    const std::size_t n = solution.num_samples();
    std::string text = "Solution(samples=";
    append_list(text, n, [&](std::string& o, std::size_t i) {
        o.append(SampleView(solution, i).to_text());
    });

    text.append(", obj_values=");
    append_optional_list(text, solution.obj_values(), append_float);
    text.append(", raw_energies=");
    append_optional_list(text, solution.raw_energies(), append_float);
    text.append(", counts=");
    append_list(text, solution.counts().size(), [&](std::string& o, std::size_t i) {
        o.append(std::to_string(solution.counts()[i]));
    });

    text.append(", constraints=");
    // With no constraints the list is "[]", not one empty dict per sample. With constraint c0
    // flagged true then false over two samples, the result is "[{c0: True}, {c0: False}]".
    if (solution.constraints().empty()) {
        text.append("[]");
    } else {
        append_list(text, n, [&](std::string& o, std::size_t i) {
            o.push_back('{');
            bool first = true;
            for (const auto& [name, flags] : solution.constraints()) {
                if (!first) o.append(", ");
                first = false;
                o.append(name);
                o.append(": ");
                o.append(flag_text(flag_at(flags, i)));
            }
            o.push_back('}');
        });
    }

    text.append(", variable_bounds=");
    if (solution.variable_bounds().empty()) {
        text.append("[]");
    } else {
        const auto& bounds = solution.variable_bounds();
        // Gives one list per sample with one entry per column, in column order. A column without
        // an entry in the map prints "None".
        append_list(text, n, [&](std::string& o, std::size_t i) {
            append_list(o, solution.samples().size(), [&](std::string& cell, std::size_t c) {
                const auto found = bounds.find(std::string_view(solution.samples().key_at(c)));
                cell.append(found == bounds.end() ? "None" : flag_text(flag_at(found->second, i)));
            });
        });
    }

    text.append(", feasible=");
    if (!solution.feasible()) {
        text.append("None");
    } else {
        const FlagList& feasible = *solution.feasible();
        append_list(text, feasible.size(),
                    [&](std::string& o, std::size_t i) { o.append(flag_text(feasible[i])); });
    }

    text.append(", runtime=");
    if (!solution.timing()) {
        // When the timing total cannot be computed, its error message is printed in place of the
        // number.
        text.append("None");
    } else if (const auto total = solution.timing()->total()) {
        append_default_text(text, total->as_seconds());
    } else {
        text.append(total.error().message());
    }

    // n_samples is the total count, not the number of unique samples.
    text.append(std::format(", n_samples={}, variable_names=", solution.total_count()));
    append_list(text, solution.samples().size(),
                [&](std::string& o, std::size_t c) { o.append(solution.samples().key_at(c)); });
    text.append(", sense=");
    text.append(to_text(solution.sense()));
    text.push_back(')');
    out.append(text);
}

}  // namespace qm
