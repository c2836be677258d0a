#pragma once
// SerSolution: the messages of a solution. Version 1 is written and read, version 0 only read.
//
// Version 1 (fields written in this order; numbers packed, strings one per element):
//    1 num_samples       uint64   rows of the solution (its first column's length, or without
//                                 columns its counts' length)
//    2 variable_names    repeated string   column names in column order
//    3 sense             string   "Minimize" or "Maximize", always written
//    4 timing            optional bytes    SerTiming, present exactly when the solution has one
//    5 sample_types      bytes    one kind number per column: 0 Binary, 1 Spin, 2 Integer, 3 Real
//                                 (4 is read as a column to skip)
//    6 bins, 8 spins     bytes    bit vectors of all Binary (set = 1) and Spin (set = -1) values,
//                                 column after column, num_samples bits each
//    7 n_bins, 9 n_spins uint64   number of Binary and Spin columns
//   10 ints              repeated int64    Integer values, column after column
//   11 reals             repeated double   Real values, column after column
//   12 counts            repeated uint64
//   13 obj_values, 14 raw_energies   repeated double
//   17 constraints, 19 variable_bounds   bytes   bit vectors of the flags, sample after sample,
//                                 n_constraints (n_variable_bounds) bits per sample
//   18 n_constraints, 20 n_variable_bounds   uint64
//   21 constraint_names, 22 variable_bound_names   repeated string   in flag order
// A bit vector keeps bit i in byte i / 8 at the bit of value 1 << (i % 8).
//
// Extension fields, which readers of the fields above skip and this reader restores; written only
// where those fields alone would not give the solution back:
//   23 feasible           optional bytes  bit vector of the feasibility flags, written when the
//                                         solution has feasibility flags that differ from the AND
//                                         of its flag lists (or it has no flag lists at all)
//   24 feasible_absent    bool            the solution has no feasibility flags although it has
//                                         flag lists (whose AND a reader would take)
//   25 obj_values_present, 26 raw_energies_present   bool   present but empty lists
//
// Version 0 (read only): per-sample layouts, one byte or varint per value, flag rows as nested
// OptBoolVec { optional BoolVec vector = 1 } / BoolVec { repeated bool values = 1 } messages,
// presence lists for the objective values and raw energies, and a best-sample index from which a
// missing sense is inferred.
//
// Reading never builds a ragged solution: a message whose lists do not give every column, count,
// optional list and flag list one entry per row is a Decoding error. Counts in the message never
// size an allocation beyond what its data holds.
#include <cstdint>
#include <span>
#include <vector>

#include "core/solution/solution.hpp"
#include "error/model_error.hpp"
#include "serialize/wire.hpp"

namespace qm {

// The version-1 message of a solution. A timing instant before the epoch is an InternalFailure.
ByteBuffer encode_solution_bytes(const Solution& solution);

Result<Solution> decode_solution_v1(std::span<const uint8_t> bytes);
Result<Solution> decode_solution_v0(std::span<const uint8_t> bytes);

}  // namespace qm
