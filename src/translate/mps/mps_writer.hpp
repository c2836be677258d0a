#pragma once
// The MPS writer: a model as free MPS text in a fixed layout (fields separated by two blanks),
// built whole in memory, so that an error leaves no partial output.
//
// Layout: NAME; OBJSENSE with MAX or MIN; ROWS with the objective row "OBJ" and one row per
// constraint, named by its key in the collection; COLUMNS in byte order of the variable names,
// Integer columns between marker lines; RHS (every constraint's right-hand side, and minus the
// objective's offset when it is not 0); BOUNDS for the variables the model uses; QUADOBJ (one
// triangle, squares doubled); QCMATRIX per row in byte order of the row names (the full
// symmetric matrix); "ENDATA" without a line feed. A variable that the model uses but that has no
// linear term gets the entry "OBJ 0.0", so that readers find its column.
//
// Refused with a Translation error: a variable of type InvertedBinary or Spin in the
// environment, higher-order terms, a constraint key "OBJ" or one that contains white space, a
// model name that contains a line break, and a variable that the model uses whose name is empty
// or contains white space (only a decoded environment holds such names).
#include <string>

#include "core/model/model.hpp"
#include "error/model_error.hpp"

namespace qm::translate {

// A number of the MPS text: a finite whole number with its exact decimal digits and ".0"
// ("3.0", "-2.0", "99999999999999991611392.0"); any other value in its shortest positional form
// ("0.5", "0.0000001", "0.00000000000000000001", "inf", "-inf", "NaN").
std::string format_mps_number(double value);
void append_mps_number(std::string& out, double value);

// The MPS text of `model`.
Result<std::string> write_mps(const Model& model);

}  // namespace qm::translate
