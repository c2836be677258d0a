/*
 * Serializes an Environment as the SerEnvironment message and reads it back in two format
 * versions. EnvironmentEncoding first walks the variables once to size every field. write then
 * lays out all keys and lengths in ascending field order within exactly that many bytes, and walks
 * the variables a second time to fill each list through its own cursor; both passes must agree or
 * an invariant check fails. Reading parses every field into EnvironmentFields, and build_v0 or
 * build_v1 feeds them to an EnvironmentBuilder. The builder checks indices against a limit, places
 * the entries and links Binary variables with InvertedBinary partners; finish drops links that are
 * not mutual and rejects duplicate names.
 */
#include "serialize/environment_message.hpp"

#include <algorithm>
#include <cstring>
#include <format>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "serialize/message_support.hpp"
#include "support/internal_failure.hpp"

namespace qm {

using wire::varint_size;
using wire::Writer;
using wire::detail::field_size;
using wire::detail::field_size_always;
using wire::detail::varint_field_size;

namespace {

// The message name that every Decoding error of this file carries.
constexpr const char* kMessage = "SerEnvironment";

// The fields of each type's group, in the order of EnvironmentEncoding's groups; Integer and Real
// also have four bound fields from `bounds_field` on (has_lower, has_upper, lower, upper).
struct GroupFields {
    // indices is the packed index list, names the repeated string field, bounds the first of the
    // four bound fields (0 for a group without bounds).
    uint32_t indices, names, bounds;
};
// Rows are Binary, Spin, Integer, Real, InvertedBinary: Integer's bound fields are 11 to 14 and
// Real's 15 to 18, the same numbers that parse switches on.
constexpr GroupFields kGroupFields[] = {{3, 7, 0}, {4, 8, 0}, {5, 9, 11}, {6, 10, 15}, {21, 22, 0}};
// Positions in kGroupFields and in groups_; they must follow the table's row order.
constexpr std::size_t kBinary = 0, kSpin = 1, kInteger = 2, kReal = 3, kInverted = 4;

constexpr std::size_t group_of(Vtype vtype) noexcept {
    switch (vtype) {
        case Vtype::Binary:
            return kBinary;
        case Vtype::Spin:
            return kSpin;
        case Vtype::Integer:
            return kInteger;
        case Vtype::Real:
            return kReal;
        case Vtype::InvertedBinary:
            return kInverted;
    }
    // Reached only by a value outside the enumerators, which is counted with the Binary group.
    return kBinary;
}

// Calls ghost(g) for every index g between two consecutive variables (never index 0).
template <class Ghost>
inline void for_each_gap(uint32_t previous, uint32_t next, Ghost&& ghost) {
    // Example: previous 2 and next 5 give ghosts 3 and 4. Walks start previous at 0, so a first
    // variable at 3 yields ghosts 1 and 2, and one at 0 yields none.
    for (uint32_t g = previous + 1; g < next; ++g) ghost(g);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Writing

EnvironmentEncoding::EnvironmentEncoding(const Environment& env) : env_(&env) {
    // Starts at 0, so index 0 is never counted as a ghost.
    uint32_t previous = 0;
    env.for_each([&](uint32_t i, const VariableEntry& entry) {
        // Ghosts form one packed list of varints, so only their varint sizes add up here.
        for_each_gap(previous, i, [&](uint32_t g) { ghosts_bytes_ += varint_size(g); });
        previous = i;
        ++varcount_;
        const std::size_t k = group_of(entry.vtype);
        Group& group = groups_[k];
        ++group.count;
        group.indices_bytes += varint_size(i);
        // Key, length and bytes for every name, even an empty one, since write puts a key and
        // length before each name.
        group.names_bytes += field_size_always(kGroupFields[k].names, entry.name.size());
        // Counts of set bounds; each takes 8 bytes in its double list, while the has flags take
        // one byte per variable of the group.
        group.lower += entry.lower.is_value() ? 1 : 0;
        group.upper += entry.upper.is_value() ? 1 : 0;
    });
    // Indices come in ascending order: the last one is the highest.
    variables_len_ = uint64_t{previous} + 1;

    // These sizes must match write's rule of leaving out zero scalars and empty lists;
    // check_invariant in write stops any mismatch.
    size_ = varint_field_size(2, varcount_) + varint_field_size(19, variables_len_) +
            field_size(20, ghosts_bytes_);
    for (std::size_t k = 0; k < kGroups; ++k) {
        const Group& g = groups_[k];
        // names_bytes already holds a key per name, so it is added bare; the indices get one key
        // and length around the packed list.
        size_ += field_size(kGroupFields[k].indices, g.indices_bytes) + g.names_bytes;
        // Example for Integer (b = 11): field 11 has count flag bytes, 12 as many, 13 holds 8
        // bytes per set lower bound, 14 per set upper bound.
        if (const uint32_t b = kGroupFields[k].bounds; b != 0)
            size_ += field_size(b, g.count) + field_size(b + 1, g.count) +
                     field_size(b + 2, 8 * g.lower) + field_size(b + 3, 8 * g.upper);
    }
}

void EnvironmentEncoding::write(Writer& out) const {
    // All fields go into this one block through raw pointers with no per-write checks, so the
    // layout must fill exactly size_ bytes.
    uint8_t* const begin = out.grow(size_);
    uint8_t* p = begin;

    // Lay the fields out in ascending order: the keys and lengths of the lists now, a cursor at
    // the start of each list's contents for the walk below.
    struct Cursor {
        uint8_t* at = nullptr;
        uint8_t* end = nullptr;
    };
    // A zero value is left out, matching varint_field_size in the constructor.
    auto scalar = [&](uint32_t field, uint64_t v) {
        if (v == 0) return;
        p = Writer::put_varint(
            p, (uint64_t{field} << 3) | static_cast<uint8_t>(wire::WireType::Varint));
        p = Writer::put_varint(p, v);
    };
    // An empty list writes nothing and returns a cursor whose at equals end, so the fill check
    // below passes for it.
    auto list = [&](uint32_t field, std::size_t bytes) {
        if (bytes == 0) return Cursor{};
        p = Writer::put_varint(
            p, (uint64_t{field} << 3) | static_cast<uint8_t>(wire::WireType::LengthDelimited));
        p = Writer::put_varint(p, bytes);
        const Cursor c{p, p + bytes};
        p += bytes;
        return c;
    };
    // Repeated strings: a key per element, written with each name.
    auto strings = [&](std::size_t bytes) {
        // Only reserves the region; the key and length of each name are written in the walk.
        const Cursor c{p, p + bytes};
        p += bytes;
        return c;
    };
    struct BoundCursors {
        Cursor has_lower, has_upper, lower, upper;
    };
    Cursor indices[kGroups], names[kGroups];
    BoundCursors bounds[kGroups];

    // Ascending field order: 2, indices 3 to 6, names 7 to 10, bounds 11 to 18, then 19, 20, 21
    // and 22.
    scalar(2, varcount_);
    for (std::size_t k : {kBinary, kSpin, kInteger, kReal})
        indices[k] = list(kGroupFields[k].indices, groups_[k].indices_bytes);
    for (std::size_t k : {kBinary, kSpin, kInteger, kReal})
        names[k] = strings(groups_[k].names_bytes);
    // Only Integer and Real have bound fields; the others' BoundCursors stay default.
    for (std::size_t k : {kInteger, kReal}) {
        const uint32_t b = kGroupFields[k].bounds;
        const Group& g = groups_[k];
        bounds[k] = {list(b, g.count), list(b + 1, g.count), list(b + 2, 8 * g.lower),
                     list(b + 3, 8 * g.upper)};
    }
    // variables_len and ghosts come after the bounds because their numbers 19 and 20 are above 18.
    scalar(19, variables_len_);
    Cursor ghosts = list(20, ghosts_bytes_);
    // InvertedBinary comes last because its fields 21 and 22 are the highest.
    indices[kInverted] = list(kGroupFields[kInverted].indices, groups_[kInverted].indices_bytes);
    names[kInverted] = strings(groups_[kInverted].names_bytes);
    // The keys plus the reserved contents must fill exactly the planned block.
    check_invariant(p == begin + size_,
                    "environment encoding: the fields' layout differs from the planned size");

    // One precomputed key per group, written before every name of that group.
    uint64_t name_keys[kGroups];
    for (std::size_t k = 0; k < kGroups; ++k)
        name_keys[k] = (uint64_t{kGroupFields[k].names} << 3) |
                       static_cast<uint8_t>(wire::WireType::LengthDelimited);
    // The second walk sees the same ascending order as the constructor, so the ghosts and
    // per-group bytes land where they were sized.
    uint32_t previous = 0;
    env_->for_each([&](uint32_t i, const VariableEntry& entry) {
        for_each_gap(previous, i,
                     [&](uint32_t g) { ghosts.at = Writer::put_varint(ghosts.at, g); });
        previous = i;
        const std::size_t k = group_of(entry.vtype);
        indices[k].at = Writer::put_varint(indices[k].at, i);
        Cursor& name = names[k];
        // Key, length, then the bytes, as field_size_always counted them.
        name.at = Writer::put_varint(name.at, name_keys[k]);
        name.at = Writer::put_varint(name.at, entry.name.size());
        if (!entry.name.empty()) std::memcpy(name.at, entry.name.data(), entry.name.size());
        name.at += entry.name.size();
        if (k == kInteger || k == kReal) {
            // Each flag is one byte, the varint 0 or 1.
            BoundCursors& b = bounds[k];
            *b.has_lower.at++ = entry.lower.is_value() ? 1 : 0;
            *b.has_upper.at++ = entry.upper.is_value() ? 1 : 0;
            if (entry.lower.is_value()) {
                // value_or is reached only for a set bound; the double's 8 bytes are copied as
                // they lie in memory.
                const double v = entry.lower.value_or(0.0);
                std::memcpy(b.lower.at, &v, 8);
                b.lower.at += 8;
            }
            if (entry.upper.is_value()) {
                const double v = entry.upper.value_or(0.0);
                std::memcpy(b.upper.at, &v, 8);
                b.upper.at += 8;
            }
        }
    });
    // Every cursor must stand at its end; one short of it means the walk wrote fewer bytes than
    // planned.
    bool filled = ghosts.at == ghosts.end;
    for (std::size_t k = 0; k < kGroups; ++k) {
        filled = filled && indices[k].at == indices[k].end && names[k].at == names[k].end;
        // Cursors of groups without bounds are both null, so they compare equal.
        for (const Cursor* c :
             {&bounds[k].has_lower, &bounds[k].has_upper, &bounds[k].lower, &bounds[k].upper})
            filled = filled && c->at == c->end;
    }
    check_invariant(filled, "environment encoding: written size differs from the planned one");
}

// A buffer of its own holding only the message.
ByteBuffer EnvironmentEncoding::bytes() const {
    Writer out(size_);
    write(out);
    return std::move(out).take();
}

// ---------------------------------------------------------------------------------------------
// Reading

namespace {

// The lists of one message as read, before any check of their lengths against each other.
struct EnvironmentFields {
    std::vector<uint32_t> binary, spin, integer, real, ghosts, inverted;
    // Views, so they refer to memory that this struct does not own.
    std::vector<std::string_view> binary_names, spin_names, integer_names, real_names,
        inverted_names;
    std::vector<uint8_t> int_has_lower, int_has_upper, real_has_lower, real_has_upper,
        binary_is_inverted;
    std::vector<double> int_lower, int_upper, real_lower, real_upper;
    // Set only by field 20 of a version 1 message.
    std::optional<uint32_t> next_idx;  // version 1
};

// Appends the next names of a group. The first one reserves room for one name per index of the
// group read so far, never more than the rest of the message holds (two bytes at least each).
void read_name(wire::Reader& r, const char* field, std::vector<std::string_view>& names,
               std::size_t indices) {
    // Example: after 1000 indices with 100 bytes left, room for min(1000, 51) = 51 names is
    // reserved.
    if (names.empty()) reserve_mapped(names, std::min(indices, 1 + r.remaining() / 2));
    r.read_repeated_string(field, names);
}

// v1 decides the meaning of fields 19, 20, 22 and 23; any field not listed is skipped.
EnvironmentFields parse(std::span<const uint8_t> bytes, bool v1) {
    EnvironmentFields f;
    wire::Reader r(bytes, kMessage);
    while (r.next()) {
        switch (r.field()) {
            case 2:
                // The value is dropped: counts come from the index lists.
                r.read_uint32("varcount");
                break;
            case 3:
                r.read_repeated_uint32("binary", f.binary);
                break;
            case 4:
                r.read_repeated_uint32("spin", f.spin);
                break;
            case 5:
                r.read_repeated_uint32("integer", f.integer);
                break;
            case 6:
                r.read_repeated_uint32("real", f.real);
                break;
            case 7:
                read_name(r, "binary_names", f.binary_names, f.binary.size());
                break;
            case 8:
                read_name(r, "spin_names", f.spin_names, f.spin.size());
                break;
            case 9:
                read_name(r, "integer_names", f.integer_names, f.integer.size());
                break;
            case 10:
                read_name(r, "real_names", f.real_names, f.real.size());
                break;
            case 11:
                r.read_repeated_bool("integer_bounds_has_lower", f.int_has_lower);
                break;
            case 12:
                r.read_repeated_bool("integer_bounds_has_upper", f.int_has_upper);
                break;
            case 13:
                r.read_repeated_double("integer_bounds_lower", f.int_lower);
                break;
            case 14:
                r.read_repeated_double("integer_bounds_upper", f.int_upper);
                break;
            case 15:
                r.read_repeated_bool("real_bounds_has_lower", f.real_has_lower);
                break;
            case 16:
                r.read_repeated_bool("real_bounds_has_upper", f.real_has_upper);
                break;
            case 17:
                r.read_repeated_double("real_bounds_lower", f.real_lower);
                break;
            case 18:
                r.read_repeated_double("real_bounds_upper", f.real_upper);
                break;
            case 19:
                // Version 1 ignores variables_len.
                if (v1)
                    r.skip();
                else
                    r.read_uint64("variables_len");
                break;
            case 20:
                // Field 20 is next_idx in version 1 and the ghost list in version 0.
                if (v1)
                    f.next_idx = r.read_uint32("next_idx");
                else
                    r.read_repeated_uint32("ghosts", f.ghosts);
                break;
            case 21:
                r.read_repeated_uint32("inverted_binary", f.inverted);
                break;
            case 22:
                // Version 1 skips stored partner names; build_v1 derives them from the Binary
                // names.
                if (v1)
                    r.skip();
                else
                    read_name(r, "inverted_binary_names", f.inverted_names, f.inverted.size());
                break;
            case 23:
                // binary_is_inverted exists only in version 1.
                if (v1)
                    r.read_repeated_bool("binary_is_inverted", f.binary_is_inverted);
                else
                    r.skip();
                break;
            default:
                r.skip();
        }
    }
    return f;
}

// Builds the environment of a message; every failure is a Decoding error.
class EnvironmentBuilder {
public:
    // `inverted_used`: how many entries of the inverted list become variables.
    EnvironmentBuilder(const EnvironmentFields& f, std::size_t inverted_used, uint64_t index_limit,
                       const char* limit_text)
        : f_(f), limit_(index_limit), limit_text_(limit_text) {
        // Room for every index that can be put; one above the limit fails when it is reached.
        auto expect = [&](std::span<const uint32_t> indices) {
            // Indices above the limit are not expected; check_index rejects them when they are
            // added.
            for (uint32_t i : indices)
                if (i <= limit_) bulk_.expect(i);
        };
        expect(f.binary);
        // Only the first inverted_used entries are expected: in version 1 only those consumed by
        // set flags become variables.
        expect(std::span<const uint32_t>(f.inverted)
                   .first(std::min(inverted_used, f.inverted.size())));
        expect(f.spin);
        expect(f.integer);
        expect(f.real);
    }

    Status check_index(const char* field, uint32_t index) const {
        // The limit is inclusive. Example in version 0: 2 variables and 1 ghost give limit 3, so
        // index 3 passes and 4 fails.
        if (index > limit_)
            return fail(message_fault(
                kMessage, field, std::format("variable index {} is above {}", index, limit_text_)));
        return {};
    }

    // Whether a variable of the type may go under the index.
    Status check_place(const char* field, uint32_t index, Vtype vtype) {
        // Only an InvertedBinary on a Binary is refused; any other collision lets the new entry
        // replace the old one.
        QM_TRY(check_index(field, index));
        // A partner would take the place of the Binary variable it belongs with.
        if (const VariableEntry* old = vtype == Vtype::InvertedBinary ? bulk_.find(index) : nullptr;
            old != nullptr && old->vtype == Vtype::Binary)
            return fail(message_fault(
                kMessage, field,
                std::format("variable index {} holds a Binary variable already", index)));
        return {};
    }

    // The name of position k of an index list.
    Result<std::string_view> name_at(const char* names_field,
                                     const std::vector<std::string_view>& names,
                                     std::size_t indices, std::size_t k) const {
        // Too few names fail; names past the indices are ignored.
        if (k >= names.size())
            return fail(
                message_fault(kMessage, names_field,
                              std::format("{} names for {} indices", names.size(), indices)));
        return names[k];
    }

    // A variable of its type's default range.
    Status add(const char* field, uint32_t index, std::string_view name, Vtype vtype) {
        QM_TRY(check_place(field, index, vtype));
        // Puts the entry with its type's default range.
        bulk_.put(index, name, vtype);
        return {};
    }

    // A variable of the given range.
    Status add(const char* field, uint32_t index, std::string_view name, Vtype vtype,
               const LazyBounds& bounds) {
        QM_TRY(check_place(field, index, vtype));
        // make may refuse the bounds; its detail becomes a Decoding error under the index list's
        // field.
        auto entry = VariableEntry::make(std::string(name), vtype, bounds);
        if (!entry) return fail(message_fault(kMessage, field, entry.error().detail()));
        bulk_.put(index, std::move(*entry));
        return {};
    }

    // Links the variables under two indices both ways (settle_links drops the links that do not
    // end up mutual).
    void link(uint32_t binary, uint32_t inverted) {
        // Both indices must already hold entries, since find's result is used unchecked; both
        // callers add the two entries before linking.
        bulk_.find(inverted)->inverse = binary;
        bulk_.find(binary)->inverse = inverted;
        // An index may be recorded more than once; finish copes with that.
        linked_.push_back(binary);
        linked_.push_back(inverted);
    }

    // The entry under an index, or nullptr.
    const VariableEntry* find(uint32_t index) noexcept { return bulk_.find(index); }

    // Spin, Integer and Real variables (the same in both versions).
    Status add_plain_groups() {
        // The k-th Spin index takes the k-th spin name.
        for (std::size_t k = 0; k < f_.spin.size(); ++k) {
            QM_TRY_ASSIGN(auto name, name_at("spin_names", f_.spin_names, f_.spin.size(), k));
            QM_TRY(add("spin", f_.spin[k], name, Vtype::Spin));
        }
        QM_TRY(add_bounded("integer", f_.integer, f_.integer_names, "integer_names",
                           f_.int_has_lower, f_.int_has_upper, f_.int_lower, f_.int_upper,
                           Vtype::Integer));
        QM_TRY(add_bounded("real", f_.real, f_.real_names, "real_names", f_.real_has_lower,
                           f_.real_has_upper, f_.real_lower, f_.real_upper, Vtype::Real));
        return {};
    }

    // Drops every link that is not mutual between the entries that ended up under their indices
    // (a later entry of the same index replaces an earlier one), or that pairs other types than a
    // Binary and an InvertedBinary variable; then the environment, or a Decoding error when two
    // of its variables bear one name.
    Result<Environment> finish(std::optional<uint32_t> next_index = std::nullopt) && {
        // Broken links are collected first and reset afterwards, so each link is judged against
        // the links as built.
        std::vector<uint32_t> broken;
        for (uint32_t index : linked_) {
            const VariableEntry* entry = bulk_.find(index);
            // Skips an index whose entry was replaced by one without a link.
            if (entry == nullptr || !entry->inverse) continue;
            const VariableEntry* partner = bulk_.find(*entry->inverse);
            const bool ok =
                partner != nullptr && partner->inverse == index &&
                ((entry->vtype == Vtype::Binary && partner->vtype == Vtype::InvertedBinary) ||
                 (entry->vtype == Vtype::InvertedBinary && partner->vtype == Vtype::Binary));
            if (!ok) broken.push_back(index);
        }
        for (uint32_t index : broken) bulk_.find(index)->inverse.reset();
        // Consumes the bulk; next_index is the version 1 next_idx and nullopt in version 0.
        Environment env = std::move(bulk_).finish(next_index);
        // Fewer names than variables means two variables share a name, so the scan runs only then.
        if (env.num_names() != env.num_variables()) QM_TRY(name_twice(env));
        return env;
    }

private:
    // The Decoding error of the first variable whose name the name map gives to another one.
    static Status name_twice(const Environment& env) {
        // Only the first variable found is reported.
        std::optional<ModelError> error;
        env.for_each([&](uint32_t index, const VariableEntry& entry) {
            const auto holder = env.index_of(entry.name);
            // A holder equal to the index means this variable owns its name in the map.
            if (error || holder == index) return;
            error = message_fault(kMessage, names_field(entry.vtype),
                                  std::format("variables {} and {} are both named {}", index,
                                              holder.value_or(index), entry.name));
        });
        if (error) return fail(std::move(*error));
        return {};
    }

    // The names field reported for a duplicate name of the given type.
    static const char* names_field(Vtype vtype) noexcept {
        switch (vtype) {
            case Vtype::Binary:
                return "binary_names";
            case Vtype::Spin:
                return "spin_names";
            case Vtype::Integer:
                return "integer_names";
            case Vtype::Real:
                return "real_names";
            case Vtype::InvertedBinary:
                return "inverted_binary_names";
        }
        // Reached only by a value outside the enumerators.
        return "binary_names";
    }

    Status add_bounded(const char* field, const std::vector<uint32_t>& indices,
                       const std::vector<std::string_view>& names, const char* names_field,
                       const std::vector<uint8_t>& has_lower, const std::vector<uint8_t>& has_upper,
                       const std::vector<double>& lower, const std::vector<double>& upper,
                       Vtype vtype) {
        const bool integer = vtype == Vtype::Integer;
        const char* lower_flags = integer ? "integer_bounds_has_lower" : "real_bounds_has_lower";
        const char* upper_flags = integer ? "integer_bounds_has_upper" : "real_bounds_has_upper";
        const char* lower_values = integer ? "integer_bounds_lower" : "real_bounds_lower";
        const char* upper_values = integer ? "integer_bounds_upper" : "real_bounds_upper";
        // Separate running positions: values are stored only for set flags, so they drift from k.
        std::size_t next_lower = 0, next_upper = 0;
        // One side: the next value when its flag is set, else unbounded.
        auto side = [&](const char* flags_field, const std::vector<uint8_t>& flags,
                        const char* values_field, const std::vector<double>& values,
                        std::size_t& next, std::size_t k) -> Result<Bound> {
            // Too few flags for the indices fail; extra flags are ignored.
            if (k >= flags.size())
                return fail(message_fault(
                    kMessage, flags_field,
                    std::format("{} flags for {} indices", flags.size(), indices.size())));
            // An unset flag consumes no value.
            if (!flags[k]) return Bound::unbounded();
            if (next >= values.size())
                return fail(
                    message_fault(kMessage, values_field,
                                  std::format("{} values for more set flags", values.size())));
            // Example: has_lower [1, 0, 1] with lower [-2, 5] gives lower bounds -2, unbounded, 5.
            return Bound(values[next++]);
        };
        // Index k takes flag k of each side and name k; values, flags or names beyond what the
        // indices use are ignored.
        for (std::size_t k = 0; k < indices.size(); ++k) {
            QM_TRY_ASSIGN(auto lo,
                          side(lower_flags, has_lower, lower_values, lower, next_lower, k));
            QM_TRY_ASSIGN(auto hi,
                          side(upper_flags, has_upper, upper_values, upper, next_upper, k));
            QM_TRY_ASSIGN(auto name, name_at(names_field, names, indices.size(), k));
            QM_TRY(add(field, indices[k], name, vtype, LazyBounds{lo, hi}));
        }
        return {};
    }

    const EnvironmentFields& f_;
    // The highest index accepted, inclusive.
    uint64_t limit_;
    // The words that the above-limit error gives for the limit.
    const char* limit_text_;
    Environment::Bulk bulk_;
    std::vector<uint32_t> linked_;  // indices given a link
};

// The index limit is the number of listed entries plus ghosts.
Result<Environment> build_v0(EnvironmentFields& f) {
    const uint64_t variables =
        f.binary.size() + f.inverted.size() + f.spin.size() + f.integer.size() + f.real.size();
    EnvironmentBuilder b(f, f.inverted.size(), variables + f.ghosts.size(),
                         "the number of variables and ghosts of the message");
    // Binary variables first, so that a partner "~x" finds x.
    std::unordered_map<std::string_view, uint32_t> binaries;
    // The name map is needed only when partners exist.
    if (!f.inverted.empty()) binaries.reserve(std::min(f.binary.size(), f.binary_names.size()));
    for (std::size_t k = 0; k < f.binary.size(); ++k) {
        QM_TRY_ASSIGN(auto name, b.name_at("binary_names", f.binary_names, f.binary.size(), k));
        QM_TRY(b.add("binary", f.binary[k], name, Vtype::Binary));
        // A later Binary of the same name overwrites the entry, so the map holds the last one.
        if (!f.inverted.empty()) binaries[name] = f.binary[k];
    }
    for (std::size_t k = 0; k < f.inverted.size(); ++k) {
        QM_TRY_ASSIGN(auto name,
                      b.name_at("inverted_binary_names", f.inverted_names, f.inverted.size(), k));
        QM_TRY(b.add("inverted_binary", f.inverted[k], name, Vtype::InvertedBinary));
        // Only names starting with '~' link: "~x" looks up "x"; other InvertedBinary variables
        // stay unlinked.
        if (name.starts_with('~')) {
            const auto it = binaries.find(name.substr(1));
            if (it == binaries.end()) continue;
            // The last Binary variable of that name, unless a later entry took its index.
            const VariableEntry* source = b.find(it->second);
            // So far only Binary and InvertedBinary entries exist, and an InvertedBinary cannot
            // replace a Binary, so only another Binary can have taken the index; the name check
            // catches that case.
            if (source != nullptr && source->vtype == Vtype::Binary && source->name == it->first)
                b.link(it->second, f.inverted[k]);
        }
    }
    // Spin, Integer or Real entries placed on a linked index replace it, and finish then drops the
    // link.
    QM_TRY(b.add_plain_groups());
    return std::move(b).finish();
}

Result<Environment> build_v1(EnvironmentFields& f) {
    // The number of variables bounds the indices; count the partners that the flags create.
    uint64_t variables = f.binary.size() + f.spin.size() + f.integer.size() + f.real.size();
    std::size_t partners = 0;
    // Flags beyond the number of binaries are ignored.
    for (std::size_t k = 0; k < std::min(f.binary.size(), f.binary_is_inverted.size()); ++k)
        partners += f.binary_is_inverted[k] != 0;
    variables += partners;
    // Indices may exceed the variable count by up to 2^24.
    const uint64_t limit = variables + (uint64_t{1} << 24);
    EnvironmentBuilder b(f, partners, limit, "the number of variables of the message plus 2^24");
    // next_idx obeys the same inclusive limit as the indices.
    if (f.next_idx && *f.next_idx > limit)
        return fail(message_fault(
            kMessage, "next_idx",
            std::format("{} is above the number of variables of the message plus 2^24",
                        *f.next_idx)));
    // Flags are either absent or cover every binary: 3 binaries with 2 flags fail.
    if (!f.binary_is_inverted.empty() && f.binary_is_inverted.size() < f.binary.size())
        return fail(message_fault(kMessage, "binary_is_inverted",
                                  std::format("{} flags for {} binary indices",
                                              f.binary_is_inverted.size(), f.binary.size())));
    std::size_t next_inverted = 0;
    for (std::size_t k = 0; k < f.binary.size(); ++k) {
        QM_TRY_ASSIGN(auto name, b.name_at("binary_names", f.binary_names, f.binary.size(), k));
        if (!f.binary_is_inverted.empty() && f.binary_is_inverted[k]) {
            // More set flags than inverted entries fail; extra inverted entries stay unused.
            if (next_inverted >= f.inverted.size())
                return fail(
                    message_fault(kMessage, "inverted_binary",
                                  std::format("{} entries for more set flags of binary_is_inverted",
                                              f.inverted.size())));
            const uint32_t j = f.inverted[next_inverted++];
            // The partner goes in first. If j equals the Binary's own index, the Binary then
            // replaces it instead of failing check_place, and finish drops the resulting self-link
            // because both sides are Binary.
            QM_TRY(b.add("inverted_binary", j, inverse_name(name), Vtype::InvertedBinary));
            QM_TRY(b.add("binary", f.binary[k], name, Vtype::Binary));
            // Both indices hold entries here, as link requires.
            b.link(f.binary[k], j);
        } else {
            QM_TRY(b.add("binary", f.binary[k], name, Vtype::Binary));
        }
    }
    QM_TRY(b.add_plain_groups());
    // Version 1 passes its next_idx to the environment.
    return std::move(b).finish(f.next_idx);
}

}  // namespace

// Parsing and building run inside wire::decoding, which returns their Result.
Result<Environment> decode_environment_v0(std::span<const uint8_t> bytes) {
    return wire::decoding([&]() -> Result<Environment> {
        EnvironmentFields f = parse(bytes, false);
        return build_v0(f);
    });
}

// The same as version 0 but with version 1 field meanings and build_v1.
Result<Environment> decode_environment_v1(std::span<const uint8_t> bytes) {
    return wire::decoding([&]() -> Result<Environment> {
        EnvironmentFields f = parse(bytes, true);
        return build_v1(f);
    });
}

}  // namespace qm
