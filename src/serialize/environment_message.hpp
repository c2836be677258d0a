#pragma once
// SerEnvironment: the message of one environment: the variables grouped by type, each group as
// a list of indices with a parallel list of names, the bounds of Integer and Real variables, and
// the inverted-binary partners.
//
// Fields (version 0 is written and read; version 1 is only read):
//    2 varcount                  uint32            number of variables
//    3 binary, 4 spin, 5 integer, 6 real            repeated uint32: indices per type
//    7 binary_names, 8 spin_names, 9 integer_names, 10 real_names   repeated string
//   11 integer_bounds_has_lower, 12 integer_bounds_has_upper         repeated bool
//   13 integer_bounds_lower, 14 integer_bounds_upper                 repeated double (one per
//                                                                    true flag)
//   15..18 the same for Real variables
//   19 variables_len             uint64            version 0: highest index + 1 (1 when empty)
//   20 ghosts                    repeated uint32   version 0: indices 1..highest without variable
//   20 next_idx                  optional uint32   version 1: the next free index
//   21 inverted_binary           repeated uint32   InvertedBinary indices
//   22 inverted_binary_names     repeated string   version 0 only
//   23 binary_is_inverted        repeated bool     version 1 only: per Binary, has a partner
//
// The decoded environment is new (fresh id) and keeps every index. Version 0 links a variable
// named "~x" to the Binary variable x; version 1 creates the partner of every flagged Binary.
// Links end up symmetric: a link that a later entry of the same index overrides is dropped.
// Messages that would leave the environment inconsistent are Decoding errors: two variables of
// one name, and an InvertedBinary entry at the index of a Binary one (which would take its
// place). Names are otherwise taken as they are, even where they break the variable-name rules.
//
// Indices never size an allocation beyond what the message can describe: version 0 refuses an
// index above its number of variables plus ghosts (a conforming writer stays below it), version
// 1 an index or next_idx above its number of variables plus 2^24; both as Decoding errors.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/environment/environment.hpp"
#include "error/model_error.hpp"
#include "serialize/wire.hpp"

namespace qm {

// The version-0 encoding of an environment, sized before it is written: making it walks the
// variables once to size every field, write() walks them once more and puts each variable's
// index, name and bounds straight into their fields. The caller holds the environment's read lock
// from construction to the last write().
class EnvironmentEncoding {
public:
    explicit EnvironmentEncoding(const Environment& env);

    std::size_t size() const noexcept { return size_; }
    void write(wire::Writer& out) const;
    ByteBuffer bytes() const;

private:
    // The variables of one type: Binary, Spin, Integer, Real, InvertedBinary.
    struct Group {
        std::size_t count = 0, indices_bytes = 0, names_bytes = 0;
        std::size_t lower = 0, upper = 0;  // bound values (Integer and Real)
    };
    static constexpr std::size_t kGroups = 5;

    const Environment* env_;
    Group groups_[kGroups];
    std::size_t ghosts_bytes_ = 0;
    uint64_t varcount_ = 0;
    uint64_t variables_len_ = 1;
    std::size_t size_ = 0;
};

// The environment of a version-0 (version-1) message: new, with a fresh id.
Result<Environment> decode_environment_v0(std::span<const uint8_t> bytes);
Result<Environment> decode_environment_v1(std::span<const uint8_t> bytes);

}  // namespace qm
