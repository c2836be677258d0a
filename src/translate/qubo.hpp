#pragma once
// QUBO translation: a square matrix of coefficients over n variables of one type, plus an
// offset, to a model and back.
//
// A matrix Q (n x n, row-major: entry (i, j) at i * n + j) and an offset c stand for the
// objective c + sum_i Q[i][i] x_i + sum_{i<j} (Q[i][j] + Q[j][i]) x_i x_j: the diagonal holds the
// linear coefficients (for every type; a Spin variable's entry is no square), and a pair's
// coefficient may lie in either triangle or be split between both.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/environment/types.hpp"
#include "core/model/model.hpp"
#include "error/model_error.hpp"
#include "support/block_allocator.hpp"

namespace qm::translate {

// A back-translated QUBO: the symmetric matrix (each pair's coefficient halved into (i, j) and
// (j, i)) over every variable of the model's environment, in index order.
struct Qubo {
    std::string name;
    std::vector<double, DefaultInitAllocator<double>> matrix;  // size * size entries, row-major
    std::size_t size = 0;
    std::vector<std::string> variable_names;  // one per row
    double offset = 0.0;
    Vtype vtype = Vtype::Binary;
};

// A new model on a new environment (sense Minimize, named `name` or "unnamed") with n variables
// of type `vtype` (Binary when not given; InvertedBinary is refused with the Vtype kind) and
// their type's default bounds, named `variable_names` or "x_{i}", and the objective of the matrix
// (`matrix.size()` must be n * n) with offset `offset` + 0.0. A name count other than n fails
// with VariableNames before any variable exists; names fail as the environment's rules say.
Result<Model> translate_qubo(std::span<const double> matrix, std::size_t n,
                             std::optional<Vtype> vtype, std::optional<double> offset,
                             std::optional<std::vector<std::string>> variable_names,
                             std::optional<std::string> name);

// The QUBO of an unconstrained minimisation model of degree at most two over Binary or Spin
// variables (check_quadratic_form with the QUBO texts). Rows cover every variable of the model's
// environment, used or not, so the matrix grows with the square of the environment's size; a
// matrix that cannot be allocated (or whose size overflows) throws std::bad_alloc. A variable of
// the objective that is not in the environment fails with VariableNotExisting.
Result<Qubo> back_translate_qubo(const Model& model);

}  // namespace qm::translate
