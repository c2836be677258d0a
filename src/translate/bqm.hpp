#pragma once
// BQM translation: parallel coefficient arrays over a list of variable names of one type, to a
// model and back.
//
// The objective of the arrays is offset + sum_k linears[k] x[linear_indices[k]]
// + sum_k quads[k] x[quads_rows[k]] x[quads_cols[k]], each product by the core's product rules:
// a pair of two variables is a quadratic term, and a variable times itself is the variable
// (Binary), 1 (Spin: the coefficient joins the offset) or a square (Integer, Real). Terms are
// added up in array order, so repeated entries, and a pair given in both orders, sum.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/environment/types.hpp"
#include "core/model/model.hpp"
#include "error/model_error.hpp"
#include "support/block_allocator.hpp"

namespace qm::translate {

// A back-translated BQM: the objective's variables in the model's variable order, a dense linear
// coefficient per variable and the quadratic terms as sparse (coefficient, row, column) triples
// of positions in `names`, in term-walk order (row < column in index order).
struct Bqm {
    double offset = 0.0;
    std::vector<double> linear;
    // The quadratic lists are sized without being zero-filled (a large one mapped on huge pages).
    std::vector<double, DefaultInitAllocator<double>> quadratic;
    std::vector<std::uint64_t, DefaultInitAllocator<std::uint64_t>> rows;
    std::vector<std::uint64_t, DefaultInitAllocator<std::uint64_t>> columns;
    Vtype vtype = Vtype::Binary;
    std::vector<std::string> names;
};

// A new model on a new environment (sense Minimize, named `name` or "unnamed") with one variable
// per name of `vars` (entry k gets index k) of type `vtype` (InvertedBinary is refused with the
// Vtype kind) and the objective of the arrays. `linears` and `linear_indices` have one length,
// as have the three quadratic arrays (a differing length is a broken invariant). Names fail as
// the environment's rules say; then an index not below vars.size() is an InternalFailure
// "index out of bounds: the len is {} but the index is {}" (linear indices first, then each
// quadratic row before its column).
Result<Model> translate_bqm(std::span<const std::string> vars, Vtype vtype, double offset,
                            std::span<const double> linears,
                            std::span<const std::uint64_t> linear_indices,
                            std::span<const double> quads,
                            std::span<const std::uint64_t> quads_rows,
                            std::span<const std::uint64_t> quads_cols,
                            std::optional<std::string> name);

// The BQM of an unconstrained minimisation model of degree at most two over Binary or Spin
// variables (check_quadratic_form with the BQM texts; a constant objective gives Binary and empty
// lists). Only the objective's variables are listed, in the order of Model::variables.
Result<Bqm> back_translate_bqm(const Model& model);

}  // namespace qm::translate
