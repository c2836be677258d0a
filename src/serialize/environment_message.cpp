#include "serialize/environment_message.hpp"

#include <algorithm>
#include <cstring>
#include <format>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "support/internal_failure.hpp"
#include "serialize/message_support.hpp"

namespace qm {

using wire::varint_size;
using wire::Writer;
using wire::detail::field_size;
using wire::detail::field_size_always;
using wire::detail::varint_field_size;

namespace {

constexpr const char* kMessage = "SerEnvironment";

std::size_t packed_u32_bytes(std::span<const uint32_t> values) {
    std::size_t n = 0;
    for (uint32_t v : values) n += varint_size(v);
    return n;
}

// Bytes of one repeated string field: one key and one value per element.
std::size_t strings_size(uint32_t field, std::span<const std::string_view> names) {
    std::size_t n = 0;
    for (std::string_view s : names) n += field_size_always(field, s.size());
    return n;
}

// Writes the `bytes` (strings_size) of one repeated string field in one block.
void write_strings(Writer& out, uint32_t field, std::span<const std::string_view> names, std::size_t bytes) {
    const uint64_t key = (uint64_t{field} << 3) | static_cast<uint8_t>(wire::WireType::LengthDelimited);
    uint8_t* p = out.grow(bytes);
    for (std::string_view s : names) {
        p = Writer::put_varint(p, key);
        p = Writer::put_varint(p, s.size());
        if (!s.empty()) std::memcpy(p, s.data(), s.size());
        p += s.size();
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Writing

EnvironmentEncoding::EnvironmentEncoding(const Environment& env) {
    // Every list at its final size from the start: a counting pass costs less than growing them.
    std::size_t binary = 0, inverted = 0, spin = 0, integer = 0, real = 0;
    env.for_each([&](uint32_t, const VariableEntry& entry) {
        switch (entry.vtype) {
            case Vtype::Binary: ++binary; break;
            case Vtype::InvertedBinary: ++inverted; break;
            case Vtype::Spin: ++spin; break;
            case Vtype::Integer: ++integer; break;
            case Vtype::Real: ++real; break;
        }
    });
    for (const auto& [g, n] : {std::pair{&binary_, binary}, std::pair{&inverted_, inverted}, std::pair{&spin_, spin},
                               std::pair{&integer_, integer}, std::pair{&real_, real}}) {
        reserve_mapped(g->indices, n);
        reserve_mapped(g->names, n);
    }
    uint32_t previous = 0, highest = 0;
    env.for_each([&](uint32_t i, const VariableEntry& entry) {
        for (uint32_t g = previous + 1; g < i; ++g) ghosts_.push_back(g);
        previous = i;
        highest = std::max(highest, i);
        ++varcount_;
        auto add_bounds = [&](BoundColumns& b) {
            b.has_lower.push_back(entry.lower.is_value());
            if (entry.lower.is_value()) b.lower.push_back(entry.lower.value_or(0.0));
            b.has_upper.push_back(entry.upper.is_value());
            if (entry.upper.is_value()) b.upper.push_back(entry.upper.value_or(0.0));
        };
        Group* group = nullptr;
        switch (entry.vtype) {
            case Vtype::Binary: group = &binary_; break;
            case Vtype::InvertedBinary: group = &inverted_; break;
            case Vtype::Spin: group = &spin_; break;
            case Vtype::Integer:
                group = &integer_;
                add_bounds(integer_bounds_);
                break;
            case Vtype::Real:
                group = &real_;
                add_bounds(real_bounds_);
                break;
        }
        group->indices.push_back(i);
        group->names.push_back(entry.name);
    });
    variables_len_ = uint64_t{highest} + 1;

    struct Fields {
        Group* group;
        uint32_t index_field, names_field;
    };
    for (const Fields& f : {Fields{&binary_, 3, 7}, Fields{&spin_, 4, 8}, Fields{&integer_, 5, 9}, Fields{&real_, 6, 10},
                            Fields{&inverted_, 21, 22}}) {
        f.group->indices_bytes = packed_u32_bytes(f.group->indices);
        f.group->names_bytes = strings_size(f.names_field, f.group->names);
        size_ += field_size(f.index_field, f.group->indices_bytes) + f.group->names_bytes;
    }
    ghosts_bytes_ = packed_u32_bytes(ghosts_);
    auto bounds_size = [](const BoundColumns& b, uint32_t first_field) {
        return field_size(first_field, b.has_lower.size()) + field_size(first_field + 1, b.has_upper.size()) +
               field_size(first_field + 2, 8 * b.lower.size()) + field_size(first_field + 3, 8 * b.upper.size());
    };
    size_ += varint_field_size(2, varcount_) + bounds_size(integer_bounds_, 11) + bounds_size(real_bounds_, 15) +
             varint_field_size(19, variables_len_) + field_size(20, ghosts_bytes_);
}

void EnvironmentEncoding::write(Writer& out) const {
    const std::size_t start = out.size();
    auto packed = [&](uint32_t field, const std::vector<uint32_t>& values, std::size_t bytes) {
        if (values.empty()) return;
        out.key(field, wire::WireType::LengthDelimited);
        out.varint(bytes);
        uint8_t* p = out.grow(bytes);
        for (uint32_t v : values) p = Writer::put_varint(p, v);
    };
    out.uint_field(2, varcount_);
    packed(3, binary_.indices, binary_.indices_bytes);
    packed(4, spin_.indices, spin_.indices_bytes);
    packed(5, integer_.indices, integer_.indices_bytes);
    packed(6, real_.indices, real_.indices_bytes);
    write_strings(out, 7, binary_.names, binary_.names_bytes);
    write_strings(out, 8, spin_.names, spin_.names_bytes);
    write_strings(out, 9, integer_.names, integer_.names_bytes);
    write_strings(out, 10, real_.names, real_.names_bytes);
    for (const auto& [b, field] : {std::pair{&integer_bounds_, 11u}, std::pair{&real_bounds_, 15u}}) {
        out.packed_flags(field, b->has_lower);
        out.packed_flags(field + 1, b->has_upper);
        out.packed_doubles(field + 2, b->lower);
        out.packed_doubles(field + 3, b->upper);
    }
    out.uint_field(19, variables_len_);
    packed(20, ghosts_, ghosts_bytes_);
    packed(21, inverted_.indices, inverted_.indices_bytes);
    write_strings(out, 22, inverted_.names, inverted_.names_bytes);
    check_invariant(out.size() - start == size_, "environment encoding: written size differs from the planned one");
}

std::vector<uint8_t> EnvironmentEncoding::bytes() const {
    Writer out(size_);
    write(out);
    return std::move(out).take();
}

// ---------------------------------------------------------------------------------------------
// Reading

namespace {

struct EnvironmentFields {
    std::vector<uint32_t> binary, spin, integer, real, ghosts, inverted;
    std::vector<std::string_view> binary_names, spin_names, integer_names, real_names, inverted_names;
    std::vector<uint8_t> int_has_lower, int_has_upper, real_has_lower, real_has_upper, binary_is_inverted;
    std::vector<double> int_lower, int_upper, real_lower, real_upper;
    std::optional<uint32_t> next_idx;  // version 1
};

// Appends the next name of a group. The first one reserves room for one name per index of the
// group read so far, never more than the rest of the message holds (two bytes at least each).
void read_name(wire::Reader& r, const char* field, std::vector<std::string_view>& names, std::size_t indices) {
    if (names.empty()) reserve_mapped(names, std::min(indices, 1 + r.remaining() / 2));
    names.push_back(r.read_string(field));
}

EnvironmentFields parse(std::span<const uint8_t> bytes, bool v1) {
    EnvironmentFields f;
    wire::Reader r(bytes, kMessage);
    while (r.next()) {
        switch (r.field()) {
            case 2: r.read_uint32("varcount"); break;
            case 3: r.read_repeated_uint32("binary", f.binary); break;
            case 4: r.read_repeated_uint32("spin", f.spin); break;
            case 5: r.read_repeated_uint32("integer", f.integer); break;
            case 6: r.read_repeated_uint32("real", f.real); break;
            case 7: read_name(r, "binary_names", f.binary_names, f.binary.size()); break;
            case 8: read_name(r, "spin_names", f.spin_names, f.spin.size()); break;
            case 9: read_name(r, "integer_names", f.integer_names, f.integer.size()); break;
            case 10: read_name(r, "real_names", f.real_names, f.real.size()); break;
            case 11: r.read_repeated_bool("integer_bounds_has_lower", f.int_has_lower); break;
            case 12: r.read_repeated_bool("integer_bounds_has_upper", f.int_has_upper); break;
            case 13: r.read_repeated_double("integer_bounds_lower", f.int_lower); break;
            case 14: r.read_repeated_double("integer_bounds_upper", f.int_upper); break;
            case 15: r.read_repeated_bool("real_bounds_has_lower", f.real_has_lower); break;
            case 16: r.read_repeated_bool("real_bounds_has_upper", f.real_has_upper); break;
            case 17: r.read_repeated_double("real_bounds_lower", f.real_lower); break;
            case 18: r.read_repeated_double("real_bounds_upper", f.real_upper); break;
            case 19:
                if (v1) r.skip();
                else r.read_uint64("variables_len");
                break;
            case 20:
                if (v1) f.next_idx = r.read_uint32("next_idx");
                else r.read_repeated_uint32("ghosts", f.ghosts);
                break;
            case 21: r.read_repeated_uint32("inverted_binary", f.inverted); break;
            case 22:
                if (v1) r.skip();
                else read_name(r, "inverted_binary_names", f.inverted_names, f.inverted.size());
                break;
            case 23:
                if (v1) r.read_repeated_bool("binary_is_inverted", f.binary_is_inverted);
                else r.skip();
                break;
            default: r.skip();
        }
    }
    return f;
}

// Builds the environment of a message; every failure is a Decoding error.
class EnvironmentBuilder {
public:
    // `inverted_used`: how many entries of the inverted list become variables.
    EnvironmentBuilder(const EnvironmentFields& f, std::size_t inverted_used, uint64_t index_limit, const char* limit_text)
        : f_(f), limit_(index_limit), limit_text_(limit_text) {
        // Room for every index that can be put; one above the limit fails when it is reached.
        auto expect = [&](std::span<const uint32_t> indices) {
            for (uint32_t i : indices)
                if (i <= limit_) bulk_.expect(i);
        };
        expect(f.binary);
        expect(std::span<const uint32_t>(f.inverted).first(std::min(inverted_used, f.inverted.size())));
        expect(f.spin);
        expect(f.integer);
        expect(f.real);
    }

    Status check_index(const char* field, uint32_t index) const {
        if (index > limit_)
            return fail(message_fault(kMessage, field, std::format("variable index {} is above {}", index, limit_text_)));
        return {};
    }

    // The name of position k of an index list.
    Result<std::string_view> name_at(const char* names_field, const std::vector<std::string_view>& names,
                                     std::size_t indices, std::size_t k) const {
        if (k >= names.size())
            return fail(message_fault(kMessage, names_field, std::format("{} names for {} indices", names.size(), indices)));
        return names[k];
    }

    Status add(const char* field, uint32_t index, std::string_view name, Vtype vtype,
               std::optional<LazyBounds> bounds = std::nullopt) {
        QM_TRY(check_index(field, index));
        auto entry = VariableEntry::make(std::string(name), vtype, bounds);
        if (!entry) return fail(message_fault(kMessage, field, entry.error().detail()));
        bulk_.put(index, std::move(*entry));
        return {};
    }

    // Links the variables under two indices both ways (settle_links drops the links that do not
    // end up mutual).
    void link(uint32_t binary, uint32_t inverted) {
        bulk_.find(inverted)->inverse = binary;
        bulk_.find(binary)->inverse = inverted;
        linked_.push_back(binary);
        linked_.push_back(inverted);
    }

    // The entry under an index, or nullptr.
    const VariableEntry* find(uint32_t index) noexcept { return bulk_.find(index); }

    // Spin, Integer and Real variables (the same in both versions).
    Status add_plain_groups() {
        for (std::size_t k = 0; k < f_.spin.size(); ++k) {
            QM_TRY_ASSIGN(auto name, name_at("spin_names", f_.spin_names, f_.spin.size(), k));
            QM_TRY(add("spin", f_.spin[k], name, Vtype::Spin));
        }
        QM_TRY(add_bounded("integer", f_.integer, f_.integer_names, "integer_names", f_.int_has_lower, f_.int_has_upper,
                           f_.int_lower, f_.int_upper, Vtype::Integer));
        QM_TRY(add_bounded("real", f_.real, f_.real_names, "real_names", f_.real_has_lower, f_.real_has_upper,
                           f_.real_lower, f_.real_upper, Vtype::Real));
        return {};
    }

    // Drops every link that is not mutual between the entries that ended up under their indices
    // (a later entry of the same index replaces an earlier one), or that pairs other types than a
    // Binary and an InvertedBinary variable; then the environment.
    Environment finish(std::optional<uint32_t> next_index = std::nullopt) && {
        std::vector<uint32_t> broken;
        for (uint32_t index : linked_) {
            const VariableEntry* entry = bulk_.find(index);
            if (entry == nullptr || !entry->inverse) continue;
            const VariableEntry* partner = bulk_.find(*entry->inverse);
            const bool ok = partner != nullptr && partner->inverse == index &&
                            ((entry->vtype == Vtype::Binary && partner->vtype == Vtype::InvertedBinary) ||
                             (entry->vtype == Vtype::InvertedBinary && partner->vtype == Vtype::Binary));
            if (!ok) broken.push_back(index);
        }
        for (uint32_t index : broken) bulk_.find(index)->inverse.reset();
        return std::move(bulk_).finish(next_index);
    }

private:
    Status add_bounded(const char* field, const std::vector<uint32_t>& indices, const std::vector<std::string_view>& names,
                       const char* names_field, const std::vector<uint8_t>& has_lower, const std::vector<uint8_t>& has_upper,
                       const std::vector<double>& lower, const std::vector<double>& upper, Vtype vtype) {
        const bool integer = vtype == Vtype::Integer;
        const char* lower_flags = integer ? "integer_bounds_has_lower" : "real_bounds_has_lower";
        const char* upper_flags = integer ? "integer_bounds_has_upper" : "real_bounds_has_upper";
        const char* lower_values = integer ? "integer_bounds_lower" : "real_bounds_lower";
        const char* upper_values = integer ? "integer_bounds_upper" : "real_bounds_upper";
        std::size_t next_lower = 0, next_upper = 0;
        // One side: the next value when its flag is set, else unbounded.
        auto side = [&](const char* flags_field, const std::vector<uint8_t>& flags, const char* values_field,
                        const std::vector<double>& values, std::size_t& next, std::size_t k) -> Result<Bound> {
            if (k >= flags.size())
                return fail(message_fault(kMessage, flags_field, std::format("{} flags for {} indices", flags.size(), indices.size())));
            if (!flags[k]) return Bound::unbounded();
            if (next >= values.size())
                return fail(message_fault(kMessage, values_field, std::format("{} values for more set flags", values.size())));
            return Bound(values[next++]);
        };
        for (std::size_t k = 0; k < indices.size(); ++k) {
            QM_TRY_ASSIGN(auto lo, side(lower_flags, has_lower, lower_values, lower, next_lower, k));
            QM_TRY_ASSIGN(auto hi, side(upper_flags, has_upper, upper_values, upper, next_upper, k));
            QM_TRY_ASSIGN(auto name, name_at(names_field, names, indices.size(), k));
            QM_TRY(add(field, indices[k], name, vtype, LazyBounds{lo, hi}));
        }
        return {};
    }

    const EnvironmentFields& f_;
    uint64_t limit_;
    const char* limit_text_;
    Environment::Bulk bulk_;
    std::vector<uint32_t> linked_;  // indices given a link
};

Result<Environment> build_v0(EnvironmentFields& f) {
    const uint64_t variables = f.binary.size() + f.inverted.size() + f.spin.size() + f.integer.size() + f.real.size();
    EnvironmentBuilder b(f, f.inverted.size(), variables + f.ghosts.size(), "the number of variables and ghosts of the message");
    // Binary variables first, so that a partner "~x" finds x.
    std::unordered_map<std::string_view, uint32_t> binaries;
    if (!f.inverted.empty()) binaries.reserve(std::min(f.binary.size(), f.binary_names.size()));
    for (std::size_t k = 0; k < f.binary.size(); ++k) {
        QM_TRY_ASSIGN(auto name, b.name_at("binary_names", f.binary_names, f.binary.size(), k));
        QM_TRY(b.add("binary", f.binary[k], name, Vtype::Binary));
        if (!f.inverted.empty()) binaries[name] = f.binary[k];
    }
    for (std::size_t k = 0; k < f.inverted.size(); ++k) {
        QM_TRY_ASSIGN(auto name, b.name_at("inverted_binary_names", f.inverted_names, f.inverted.size(), k));
        QM_TRY(b.add("inverted_binary", f.inverted[k], name, Vtype::InvertedBinary));
        if (name.starts_with('~')) {
            const auto it = binaries.find(name.substr(1));
            if (it == binaries.end()) continue;
            // The last Binary variable of that name, unless a later entry took its index.
            const VariableEntry* source = b.find(it->second);
            if (source != nullptr && source->vtype == Vtype::Binary && source->name == it->first)
                b.link(it->second, f.inverted[k]);
        }
    }
    QM_TRY(b.add_plain_groups());
    return std::move(b).finish();
}

Result<Environment> build_v1(EnvironmentFields& f) {
    // The number of variables bounds the indices; count the partners that the flags create.
    uint64_t variables = f.binary.size() + f.spin.size() + f.integer.size() + f.real.size();
    std::size_t partners = 0;
    for (std::size_t k = 0; k < std::min(f.binary.size(), f.binary_is_inverted.size()); ++k) partners += f.binary_is_inverted[k] != 0;
    variables += partners;
    const uint64_t limit = variables + (uint64_t{1} << 24);
    EnvironmentBuilder b(f, partners, limit, "the number of variables of the message plus 2^24");
    if (f.next_idx && *f.next_idx > limit)
        return fail(message_fault(kMessage, "next_idx",
                                  std::format("{} is above the number of variables of the message plus 2^24", *f.next_idx)));
    if (!f.binary_is_inverted.empty() && f.binary_is_inverted.size() < f.binary.size())
        return fail(message_fault(kMessage, "binary_is_inverted",
                                  std::format("{} flags for {} binary indices", f.binary_is_inverted.size(), f.binary.size())));
    std::size_t next_inverted = 0;
    for (std::size_t k = 0; k < f.binary.size(); ++k) {
        QM_TRY_ASSIGN(auto name, b.name_at("binary_names", f.binary_names, f.binary.size(), k));
        if (!f.binary_is_inverted.empty() && f.binary_is_inverted[k]) {
            if (next_inverted >= f.inverted.size())
                return fail(message_fault(kMessage, "inverted_binary",
                                          std::format("{} entries for more set flags of binary_is_inverted", f.inverted.size())));
            const uint32_t j = f.inverted[next_inverted++];
            QM_TRY(b.add("inverted_binary", j, inverse_name(name), Vtype::InvertedBinary));
            QM_TRY(b.add("binary", f.binary[k], name, Vtype::Binary));
            b.link(f.binary[k], j);
        } else {
            QM_TRY(b.add("binary", f.binary[k], name, Vtype::Binary));
        }
    }
    QM_TRY(b.add_plain_groups());
    return std::move(b).finish(f.next_idx);
}

}  // namespace

Result<Environment> decode_environment_v0(std::span<const uint8_t> bytes) {
    return wire::decoding([&]() -> Result<Environment> {
        EnvironmentFields f = parse(bytes, false);
        return build_v0(f);
    });
}

Result<Environment> decode_environment_v1(std::span<const uint8_t> bytes) {
    return wire::decoding([&]() -> Result<Environment> {
        EnvironmentFields f = parse(bytes, true);
        return build_v1(f);
    });
}

}  // namespace qm
