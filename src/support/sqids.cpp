/*
 * Turns a list of unsigned 64-bit numbers into a short id over a fixed 62-character alphabet, and
 * tests ids against a blocklist compiled into the program. The alphabet is shuffled once at
 * compile time. sqids_encode rotates it by an offset derived from the numbers and writes each
 * number in base 61. A separator goes between numbers and the alphabet is reshuffled, and a
 * blocked result is retried with the next offset.
 */
#include "support/sqids.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "support/internal_failure.hpp"

namespace qm {

namespace {

constexpr std::string_view kDefaultAlphabet =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::size_t kSize = kDefaultAlphabet.size();
using Alphabet = std::array<char, kSize>;

// The deterministic Sqids shuffle.
constexpr void shuffle(Alphabet& a) {
    // i rises and j falls, giving 61 swaps. r depends on the characters currently at i and j, so
    // the order depends on the alphabet's contents and not only its length.
    for (std::size_t i = 0, j = kSize - 1; j > 0; ++i, --j) {
        const std::size_t r =
            (i * j + static_cast<unsigned char>(a[i]) + static_cast<unsigned char>(a[j])) % kSize;
        std::swap(a[i], a[r]);
    }
}

constexpr Alphabet shuffled_default_alphabet() {
    Alphabet a{};
    std::copy(kDefaultAlphabet.begin(), kDefaultAlphabet.end(), a.begin());
    shuffle(a);
    return a;
}

constexpr Alphabet kAlphabet = shuffled_default_alphabet();

constexpr std::string_view kBlocklist[] = {
#include "support/sqids_blocklist.inc"
};

constexpr bool has_digit(std::string_view word) {
    return std::ranges::any_of(word, [](char c) { return c >= '0' && c <= '9'; });
}

// Appends `value` written in the base given by `digits` (most significant digit first).
void append_digits(std::string& out, std::uint64_t value, std::span<const char> digits) {
    // 64 digits are enough for any uint64 even in base 2. The do-while writes one digit for zero.
    // Example: 61 in base 61 gives digits[1] then digits[0].
    char buffer[64];
    std::size_t n = 0;
    do {
        buffer[n++] = digits[value % digits.size()];
        value /= digits.size();
    } while (value > 0);
    while (n > 0) out.push_back(buffer[--n]);
}

}  // namespace

bool sqids_is_blocked(std::string_view id) {
    // Only ASCII letters are lowered, which covers every character sqids_encode emits.
    std::string lower(id);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const std::string_view text = lower;
    for (const std::string_view word : kBlocklist) {
        if (word.size() > text.size()) continue;
        // Short words or short texts block only on an exact match. Words with a digit block only
        // at either end, and other words block anywhere inside.
        if (text.size() <= 3 || word.size() <= 3) {
            if (text == word) return true;
        } else if (has_digit(word)) {
            if (text.starts_with(word) || text.ends_with(word)) return true;
        } else if (text.find(word) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

std::string sqids_encode(std::span<const std::uint64_t> numbers) {
    if (numbers.empty()) return {};

    // Example for {a, b}: offset = (2 + code of kAlphabet[a % 62] + code of kAlphabet[b % 62] + 1)
    // % 62.
    std::size_t offset = numbers.size();
    for (std::size_t i = 0; i < numbers.size(); ++i)
        offset += static_cast<unsigned char>(kAlphabet[numbers[i] % kSize]) + i;
    offset %= kSize;

    // Each blocked candidate moves the starting offset by one; at most kSize + 1 candidates.
    for (std::size_t increment = 0; increment <= kSize; ++increment) {
        Alphabet alphabet;
        std::ranges::rotate_copy(kAlphabet, kAlphabet.begin() + (offset + increment) % kSize,
                                 alphabet.begin());
        std::string id(1, alphabet[0]);
        // After reversing, alphabet[0] is the character just before the prefix in the rotation;
        // the digits use only the rest.
        std::ranges::reverse(alphabet);
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            append_digits(id, numbers[i], std::span<const char>(alphabet).subspan(1));
            if (i + 1 < numbers.size()) {
                // The separator is the alphabet[0] that the number just written could not contain.
                // The shuffle then gives the next number a new digit order.
                id.push_back(alphabet[0]);
                shuffle(alphabet);
            }
        }
        if (!sqids_is_blocked(id)) return id;
    }
    throw InternalFailure("sqids: every candidate id is blocked");
}

}  // namespace qm
