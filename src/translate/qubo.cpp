#include "translate/qubo.hpp"

#include <algorithm>
#include <cstdint>
#include <format>
#include <limits>
#include <new>
#include <utility>

#include "core/environment/add_variables.hpp"
#include "support/interrupt.hpp"
#include "translate/quadratic_form.hpp"

namespace qm::translate {

Result<Model> translate_qubo(std::span<const double> matrix, std::size_t n,
                             std::optional<Vtype> vtype, std::optional<double> offset,
                             std::optional<std::vector<std::string>> variable_names,
                             std::optional<std::string> name) {
    const Vtype type = vtype.value_or(Vtype::Binary);
    QM_TRY(check_creatable_vtype(type));
    if (variable_names && variable_names->size() != n)
        return fail(ModelError::VariableNames(std::format(
            "number of variable names does not match number of variables: is {}, expected {}",
            variable_names->size(), n)));
    std::vector<std::string> names;
    if (variable_names) {
        names = std::move(*variable_names);
    } else {
        names.reserve(n);
        for (std::size_t i = 0; i < n; ++i) names.push_back(std::format("x_{}", i));
    }
    Model model = Model::with_new_environment(std::move(name), Sense::Minimize);
    QM_TRY(add_named_variables(names, type, model.environment()));
    QM_TRY_ASSIGN(Expression objective,
                  Expression::from_qubo_matrix(matrix, n, offset, model.environment()));
    QM_TRY(model.set_objective(std::move(objective)));
    return model;
}

Result<Qubo> back_translate_qubo(const Model& model) {
    QM_TRY_ASSIGN(const Vtype vtype, check_quadratic_form(model, kQuboVtypeTexts));
    Qubo out;
    out.name = model.name();
    out.vtype = vtype;

    // Every variable of the environment, in index order, and the row of each index.
    constexpr std::uint32_t kNoRow = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> row_of;
    {
        auto env = model.environment().read();
        row_of.assign(env->next_index(), kNoRow);
        out.variable_names.reserve(env->num_variables());
        env->for_each([&](std::uint32_t index, const VariableEntry& entry) {
            row_of[index] = static_cast<std::uint32_t>(out.variable_names.size());
            out.variable_names.push_back(entry.name);
        });
    }
    const std::size_t n = out.variable_names.size();
    if (n != 0 && n > std::numeric_limits<std::size_t>::max() / sizeof(double) / n)
        throw std::bad_alloc();
    out.size = n;
    // Every entry is written once, none zero-filled ahead: the upper triangle (diagonal
    // included) row by row as the walk first reaches a row, the diagonal's sums at the end, the
    // lower triangle as the mirror of the upper one.
    out.matrix.resize(n * n);
    double* m = out.matrix.data();
    std::vector<double> diagonal(n, 0.0);
    std::size_t zeroed = 0;  // rows [0, zeroed) have their upper triangle zeroed
    auto upper_rows_up_to = [&](std::size_t p) {
        for (; zeroed <= p; ++zeroed) std::fill(m + zeroed * n + zeroed, m + (zeroed + 1) * n, 0.0);
    };

    std::optional<std::uint32_t> missing;
    auto row = [&](std::uint32_t index) -> std::size_t {
        if (index < row_of.size() && row_of[index] != kNoRow) return row_of[index];
        if (!missing) missing = index;
        return n;  // no row: the entry is not written
    };
    // The walk gives a pair's rows in the order of its indices, so its first row is the smaller,
    // and the pairs row after row.
    QM_TRY_ASSIGN(out.offset, walk_quadratic_form(
                                  model.objective(), vtype, model.objective().offset(),
                                  [&](std::uint32_t v, double c) {
                                      const std::size_t p = row(v);
                                      if (p < n) diagonal[p] += c;
                                  },
                                  [&](std::uint32_t u, std::uint32_t v, double c) {
                                      const std::size_t p = row(u);
                                      const std::size_t q = row(v);
                                      if (p == n || q == n) return;
                                      if (p == q) {
                                          diagonal[p] += c;
                                          return;
                                      }
                                      const std::size_t lo = std::min(p, q);
                                      upper_rows_up_to(lo);
                                      m[lo * n + std::max(p, q)] += c * 0.5;
                                  }));
    if (n > 0) upper_rows_up_to(n - 1);
    for (std::size_t p = 0; p < n; ++p) m[p * n + p] = diagonal[p];
    constexpr std::size_t kBlock = 64;
    for (std::size_t i0 = 0; i0 < n; i0 += kBlock) {
        for (std::size_t j0 = i0; j0 < n; j0 += kBlock) {
            for (std::size_t i = i0; i < std::min(n, i0 + kBlock); ++i)
                for (std::size_t j = std::max(j0, i + 1); j < std::min(n, j0 + kBlock); ++j)
                    m[j * n + i] = m[i * n + j];
        }
        interrupt_point();
    }
    if (missing) return fail(ModelError::VariableNotExisting(std::to_string(*missing)));
    return out;
}

}  // namespace qm::translate
