#pragma once
// Text signatures ("add_constraint($self, constraint, name=None)") parsed at compile time, and
// the sorting of a call's positional and keyword arguments into the parameter slots.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "python/frame/py_err.hpp"

namespace qm::py {

struct Param {
    std::string_view name;
    bool optional = false;  // has a default in the text signature
};

// A parsed text signature as the call frame reads it at run time; its parameters live in an
// array of their own, as long as there are parameters (see compact_signature).
struct Signature {
    enum class Receiver : std::uint8_t { None, Self, Cls };
    static constexpr std::size_t kMaxParams = 24;

    std::string_view name;  // the text before "("
    Receiver receiver = Receiver::None;
    const Param* params = nullptr;  // named parameters, without $self/$cls/*args/**kwargs
    std::size_t count = 0;
    std::size_t positional = 0;  // params[0, positional) may be passed by position
    bool varargs = false;        // "*args"
    bool varkw = false;          // "**kwargs"
};

// The parser's result: the signature with room for every parameter (compile time only).
struct ParsedSignature {
    std::string_view name;
    Signature::Receiver receiver = Signature::Receiver::None;
    std::array<Param, Signature::kMaxParams> params{};
    std::size_t count = 0;
    std::size_t positional = 0;
    bool varargs = false;
    bool varkw = false;
};

namespace detail {
// Plain loops: the library's search functions are not constant expressions under the sanitizers.
constexpr std::size_t index_of(std::string_view s, char c) {
    for (std::size_t i = 0; i < s.size(); ++i)
        if (s[i] == c) return i;
    return s.size();
}
constexpr bool same(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}
constexpr bool begins_with(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && same(s.substr(0, prefix.size()), prefix);
}
constexpr std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\n')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\n')) s.remove_suffix(1);
    return s;
}
}  // namespace detail

// Parses "name(p1, p2=default, *args, **kwargs)"; "$self" / "$cls" first mark the receiver, a bare
// "*" starts keyword-only parameters. Ill-formed text fails the compilation.
consteval ParsedSignature parse_signature(std::string_view text) {
    ParsedSignature sig;
    std::size_t open = detail::index_of(text, '(');
    if (open == text.size() || text.back() != ')') throw "signature needs (...)";
    sig.name = text.substr(0, open);
    std::string_view inner = text.substr(open + 1, text.size() - open - 2);
    bool keyword_only = false;
    bool first = true;
    while (!detail::trim(inner).empty()) {
        // Split at the next comma outside brackets and quotes.
        std::size_t depth = 0, i = 0;
        char quote = 0;
        for (; i < inner.size(); ++i) {
            char c = inner[i];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '\'' || c == '"') {
                quote = c;
            } else if (c == '(' || c == '[' || c == '{') {
                ++depth;
            } else if (c == ')' || c == ']' || c == '}') {
                --depth;
            } else if (c == ',' && depth == 0) {
                break;
            }
        }
        std::string_view part = detail::trim(inner.substr(0, i));
        inner = i < inner.size() ? inner.substr(i + 1) : std::string_view{};
        if (first && detail::same(part, "$self")) {
            sig.receiver = Signature::Receiver::Self;
        } else if (first && detail::same(part, "$cls")) {
            sig.receiver = Signature::Receiver::Cls;
        } else if (detail::same(part, "/")) {
            // positional-only marker: accepted, no effect
        } else if (detail::same(part, "*")) {
            keyword_only = true;
        } else if (detail::begins_with(part, "**")) {
            sig.varkw = true;
        } else if (detail::begins_with(part, "*")) {
            sig.varargs = true;
            keyword_only = true;
        } else {
            if (sig.varkw) throw "no parameter may follow **kwargs";
            if (sig.count == Signature::kMaxParams) throw "too many parameters";
            std::size_t eq = detail::index_of(part, '=');
            Param p{detail::trim(part.substr(0, eq)), eq != part.size()};
            if (p.name.empty()) throw "empty parameter name";
            sig.params[sig.count++] = p;
            if (!keyword_only) sig.positional = sig.count;
        }
        first = false;
    }
    return sig;
}

namespace detail {
// The run-time form of a signature text: its parameters in an array of exactly their number.
template <FixedString Sig>
inline constexpr ParsedSignature parsed_signature = parse_signature(Sig.view());
template <FixedString Sig>
inline constexpr auto signature_params = [] {
    constexpr const ParsedSignature& p = parsed_signature<Sig>;
    std::array<Param, p.count == 0 ? 1 : p.count> out{};
    for (std::size_t i = 0; i < p.count; ++i) out[i] = p.params[i];
    return out;
}();
template <FixedString Sig>
inline constexpr Signature compact_signature = [] {
    constexpr const ParsedSignature& p = parsed_signature<Sig>;
    return Signature{p.name,    p.receiver, signature_params<Sig>.data(), p.count, p.positional,
                     p.varargs, p.varkw};
}();
}  // namespace detail

// Sorts a vectorcall's arguments into `slots` (sig.count entries; null = absent). Surplus
// positional arguments go to *varargs (a tuple), surplus keywords to *varkw (a dict), when the
// signature has them. Fails with the TypeError of a missing, surplus, duplicated or unexpected
// argument, e.g. "f() got an unexpected keyword argument 'x'".
PyResult<void> sort_arguments(const Signature& sig, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames, PyObject** slots, Ref* varargs, Ref* varkw);
// The same for a tuple and a dict (tp_new).
PyResult<void> sort_arguments(const Signature& sig, PyObject* args, PyObject* kwargs,
                              PyObject** slots, Ref* varargs, Ref* varkw);

}  // namespace qm::py
