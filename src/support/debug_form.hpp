#pragma once
// The debug form: the one structured text in which errors, expressions and the pass machinery show
// their values (the Python reprs of passes and pipelines show it too).
//
//   record   "Type { a: v, b: w }"; a record without fields is "Type" alone
//   tuple    "Name(v)", also the optional "Some(v)" beside "None"
//   list     "[a, b]"; set "{a, b}" (in the set's own order); map "{k: v, ...}"
//   string   in double quotes, with \" \\ \t \r \n \0 escaped and other characters that do not
//            print (controls, format characters, separators other than the blank, unassigned and
//            private-use code points, grapheme extenders) as \u{hex}; single quotes unchanged;
//            ill-formed UTF-8 bytes read as U+FFFD
//   float    the shortest round-trip digits laid out positionally, with ".0" after a whole
//            number: "1.0", "-0.0", "0.25", "1e21" is "1000000000000000000000.0"; "inf", "-inf",
//            "NaN"
//   bool     "true" or "false"
//
// Values are appended to one string; a record, list or set is built by a small appender that
// writes the separators. Variant names of the core's enumerations live beside the enumerations
// (core/environment/types.hpp); this header knows no type of the system.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qm {

// --- values ---

void append_debug_quoted(std::string& out, std::string_view text);
std::string debug_quote(std::string_view text);

void append_debug_float(std::string& out, double value);
std::string debug_float_text(double value);

inline std::string_view debug_bool(bool value) noexcept { return value ? "true" : "false"; }

// "Name(" value ")".
std::string debug_tuple(std::string_view name, std::string_view value);
// "None", or "Some(" value ")".
std::string debug_option(const std::optional<std::string>& value);

// --- composites ---

// A record: DebugRecord(out, "T").field("a").append(...); ... .finish(). Each field() writes the
// separator and "name: ", after which the caller appends the field's value to `out`.
class DebugRecord {
public:
    DebugRecord(std::string& out, std::string_view type) : out_(&out) { out.append(type); }
    // Starts a field: the caller appends its value next.
    std::string& field(std::string_view name);
    // A field with a value already in debug form.
    DebugRecord& field(std::string_view name, std::string_view value) {
        field(name).append(value);
        return *this;
    }
    // Closes the record (" }" when it has fields).
    void finish();

private:
    std::string* out_;
    bool any_ = false;
};

// A list "[...]", a set or a map "{...}": item() writes the opening bracket or the separator,
// after which the caller appends the item (for a map: key, ": ", value); finish() closes.
class DebugSequence {
public:
    static DebugSequence list(std::string& out) { return DebugSequence(out, '[', ']'); }
    static DebugSequence set(std::string& out) { return DebugSequence(out, '{', '}'); }
    static DebugSequence map(std::string& out) { return set(out); }

    std::string& item();
    // A map entry with a key and value already in debug form.
    void entry(std::string_view key, std::string_view value) {
        item().append(key).append(": ").append(value);
    }
    void finish() { out_->push_back(close_); }

private:
    DebugSequence(std::string& out, char open, char close) : out_(&out), close_(close) {
        out.push_back(open);
    }
    std::string* out_;
    char close_;
    bool any_ = false;
};

// [form(x) for x in items]: `form(out, item)` appends one item.
template <class Range, class Form>
void append_debug_list(std::string& out, const Range& items, Form&& form) {
    DebugSequence list = DebugSequence::list(out);
    for (const auto& x : items) form(list.item(), x);
    list.finish();
}
// The same in braces (a set, in the range's order).
template <class Range, class Form>
void append_debug_set(std::string& out, const Range& items, Form&& form) {
    DebugSequence set = DebugSequence::set(out);
    for (const auto& x : items) form(set.item(), x);
    set.finish();
}

}  // namespace qm
