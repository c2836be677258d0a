#pragma once
// The structured debug form of the pass machinery: records "T { a: v, b: w }" (a record without
// fields is its type name), tuple forms "T(v)", lists "[v, w]", sets "{v, w}" and quoted names.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error/model_error.hpp"

namespace qm::transform::debug {

// "{name} { {field}: {value}, ... }", or `name` alone without fields.
inline std::string record(std::string_view name,
                          const std::vector<std::pair<std::string_view, std::string>>& fields) {
    std::string out(name);
    if (fields.empty()) return out;
    out += " { ";
    bool first = true;
    for (const auto& [field, value] : fields) {
        if (!first) out += ", ";
        first = false;
        out += field;
        out += ": ";
        out += value;
    }
    out += " }";
    return out;
}

// "{name}({value})".
inline std::string tuple(std::string_view name, std::string_view value) {
    std::string out(name);
    out += '(';
    out += value;
    out += ')';
    return out;
}

// The items between `open` and `close`, separated by ", ".
template <class Range, class F>
std::string sequence(char open, char close, const Range& items, F&& item_text) {
    std::string out(1, open);
    bool first = true;
    for (const auto& item : items) {
        if (!first) out += ", ";
        first = false;
        out += item_text(item);
    }
    out += close;
    return out;
}

// A list of quoted names "[\"a\", \"b\"]", or a set of them "{\"a\"}".
template <class Range>
std::string quoted_list(const Range& names) {
    return sequence('[', ']', names, [](const std::string& n) { return debug_quote(n); });
}
template <class Range>
std::string quoted_set(const Range& names) {
    return sequence('{', '}', names, [](const std::string& n) { return debug_quote(n); });
}

inline std::string_view boolean(bool value) { return value ? "true" : "false"; }

}  // namespace qm::transform::debug
