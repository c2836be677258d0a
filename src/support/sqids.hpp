#pragma once
// Sqids short ids: a list of unsigned numbers encoded as a short text of ASCII letters and digits,
// following the published Sqids algorithm with its default settings (default alphabet, minimum
// length 0, default blocklist). Used to derive unique suffixes for names that are taken.
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>

namespace qm {

// The id of `numbers`; the empty list gives the empty text. Throws InternalFailure only if every
// candidate id is blocked, which no input of a few numbers reaches.
std::string sqids_encode(std::span<const std::uint64_t> numbers);

inline std::string sqids_encode(std::initializer_list<std::uint64_t> numbers) {
    return sqids_encode(std::span<const std::uint64_t>(numbers.begin(), numbers.size()));
}

// Whether the default blocklist refuses `id` (exposed for tests).
bool sqids_is_blocked(std::string_view id);

}  // namespace qm
