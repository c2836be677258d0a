/*
 * Turns constraint collections and models into their wire messages and reads them back. Writing is
 * planned before it happens: the ConstraintsEncoding and ModelEncoding constructors build the
 * nested encodings and add up the exact byte count. write() then emits the fields and checks that
 * it wrote exactly that count, so bytes() can size its Writer once. Reading first splits a message
 * into views of the input and then builds the objects. decode_model decodes the environment before
 * the objective and the constraints, which are read against it, and both readers run their work
 * inside wire::decoding.
 */
#include "serialize/model_message.hpp"

#include <format>
#include <string>
#include <utility>

#include "serialize/environment_message.hpp"
#include "serialize/message_support.hpp"
#include "support/internal_failure.hpp"
#include "support/interrupt.hpp"

namespace qm {

using wire::Writer;
using wire::detail::field_size;
using wire::detail::field_size_always;

// A value outside the three named comparators falls through the switch and gets 0, the number of
// Le.
uint8_t comparator_wire_value(Comparator c) noexcept {
    switch (c) {
        case Comparator::Le:
            return 0;
        case Comparator::Eq:
            return 1;
        case Comparator::Ge:
            return 2;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Constraint collection

ConstraintsEncoding::ConstraintsEncoding(const ConstraintCollection& constraints,
                                         const Environment* held)
    : constraints_(&constraints) {
    reserve_mapped(lhs_, constraints.size());  // large records, filled right away
    for (const auto& [key, c] : constraints) {
        interrupt_point();  // the terms of each left side poll on their own
        // Each left side's encoding is built here, so its size is known now. Fields 1 and 4 are
        // counted with the always variant because write() emits one element per constraint even
        // when the left side or the key is empty.
        lhs_.emplace_back(c.lhs(), held);
        size_ += field_size_always(1, lhs_.back().size()) + field_size_always(4, key.size());
    }
    // Comparators: wire values 0 to 2 take one byte each.
    size_ += field_size(2, 8 * constraints.size()) + field_size(3, constraints.size());
}

void ConstraintsEncoding::write(Writer& out) const {
    // Sizes are measured from the writer's position at entry, so the check below also holds when
    // this collection is written inside a larger message, as ModelEncoding does.
    const std::size_t start = out.size();
    for (const ExpressionEncoding& lhs : lhs_) {
        out.key(1, wire::WireType::LengthDelimited);
        out.varint(lhs.size());
        lhs.write(out);
    }
    // The packed right sides (8 bytes each) and comparators (one byte each) are written only for a
    // nonempty collection, in step with the field_size terms of the constructor. They come after
    // every left side rather than interleaved with them.
    if (!lhs_.empty()) {
        out.key(2, wire::WireType::LengthDelimited);
        out.varint(8 * lhs_.size());
        // The collection is walked again for the right sides, comparators and keys in the order
        // lhs_ was filled, so element k of every field belongs to the same constraint.
        for (const auto& [key, c] : *constraints_) out.fixed64(c.rhs());
        out.key(3, wire::WireType::LengthDelimited);
        out.varint(lhs_.size());
        for (const auto& [key, c] : *constraints_)
            out.varint(comparator_wire_value(c.comparator()));
    }
    for (const auto& [key, c] : *constraints_) out.string_field_always(4, key);
    check_invariant(out.size() - start == size_,
                    "constraint encoding: written size differs from the planned one");
}

ByteBuffer ConstraintsEncoding::bytes() const {
    Writer out(size_);
    write(out);
    return std::move(out).take();
}

ByteBuffer encode_constraints_bytes(const ConstraintCollection& constraints) {
    return ConstraintsEncoding(constraints).bytes();
}

namespace {

constexpr const char* kCollection = "SerConstraintCollection";
constexpr const char* kModel = "SerModel";

// The fields hold views into the message bytes and are valid only as long as those bytes are.
struct CollectionFields {
    std::vector<std::span<const uint8_t>> lhs;
    std::vector<double> rhs;
    std::vector<int32_t> comparators;
    std::vector<std::string_view> names;
};

// Repeated fields append on every occurrence, so a list split over several chunks is joined;
// unknown field numbers are skipped.
CollectionFields parse_collection(std::span<const uint8_t> bytes) {
    CollectionFields f;
    wire::Reader r(bytes, kCollection);
    while (r.next()) {
        switch (r.field()) {
            case 1:
                f.lhs.push_back(r.read_bytes("lhsides"));
                break;
            case 2:
                r.read_repeated_double("rhsides", f.rhs);
                break;
            case 3:
                r.read_repeated_int32("comparators", f.comparators);
                break;
            case 4:
                r.read_repeated_string("names", f.names);
                break;
            default:
                r.skip();
        }
    }
    return f;
}

Result<ConstraintCollection> build_collection(const CollectionFields& f, const ArcEnv& env) {
    ConstraintCollection out;
    // Only as many constraints as the shortest of the four lists are built. With 3 left sides but
    // 2 right sides, 2 constraints are read and the third left side is ignored.
    const std::size_t n =
        std::min({f.lhs.size(), f.rhs.size(), f.comparators.size(), f.names.size()});
    out.reserve(n);  // n lists read from the input, so bounded by its size
    ExpressionReader lhs_reader;
    // Each name is stored with one lookup in a table too large for the cache: its slot is
    // fetched a few constraints ahead.
    constexpr std::size_t kAhead = 16;
    for (std::size_t k = 0; k < n; ++k) {
        interrupt_point();  // the terms of each left side poll on their own
        if (k + kAhead < n) out.prefetch(f.names[k + kAhead]);
        // The left side is decoded against env, and its failure ends the whole read with that
        // error.
        QM_TRY_ASSIGN(Expression lhs, lhs_reader.read_v0(f.lhs[k], env));
        Comparator comparator;
        // The inverse of comparator_wire_value; any other number fails the read as a Decoding
        // error.
        switch (f.comparators[k]) {
            case 0:
                comparator = Comparator::Le;
                break;
            case 1:
                comparator = Comparator::Eq;
                break;
            case 2:
                comparator = Comparator::Ge;
                break;
            default:
                return fail(ModelError::Decoding(std::format(
                    "internal error: entered unreachable code: undefined comparator '{}'",
                    f.comparators[k])));
        }
        auto made = Constraint::make(std::move(lhs), comparator, f.rhs[k], std::string(f.names[k]));
        // A constraint that cannot be made is reported as a fault of the names field, carrying the
        // detail of the error.
        if (!made) return fail(message_fault(kCollection, "names", made.error().detail()));
        out.put_named(std::move(*made));
    }
    return out;
}

}  // namespace

Result<ConstraintCollection> decode_constraints_v0(std::span<const uint8_t> bytes,
                                                   const ArcEnv& env) {
    return wire::decoding([&]() -> Result<ConstraintCollection> {
        return build_collection(parse_collection(bytes), env);
    });
}

// ---------------------------------------------------------------------------------------------
// Model

ModelEncoding::ModelEncoding(const Model& model)
    : env_lock_(new ArcEnv::ReadRef(model.environment().read())),
      objective_(model.objective(), env_lock_->get()),
      constraints_(model.constraints(), env_lock_->get()),
      environment_(**env_lock_),
      name_(model.name()),
      sense_(to_text(model.sense())) {
    // Planned to match write(): the objective and the constraints are left out when their
    // encodings are empty, and the name when it is empty, while the environment and the sense are
    // always counted.
    size_ = field_size(1, objective_.size()) + field_size(2, constraints_.size()) +
            field_size_always(3, environment_.size()) + field_size(4, name_.size()) +
            field_size_always(5, sense_.size());
}

void ModelEncoding::write(Writer& out) const {
    const std::size_t start = out.size();
    if (objective_.size() > 0) {
        out.key(1, wire::WireType::LengthDelimited);
        out.varint(objective_.size());
        objective_.write(out);
    }
    if (constraints_.size() > 0) {
        out.key(2, wire::WireType::LengthDelimited);
        out.varint(constraints_.size());
        constraints_.write(out);
    }
    out.key(3, wire::WireType::LengthDelimited);
    out.varint(environment_.size());
    environment_.write(out);
    out.string_field(4, name_);
    out.string_field_always(5, sense_);
    check_invariant(out.size() - start == size_,
                    "model encoding: written size differs from the planned one");
}

ByteBuffer ModelEncoding::bytes() const {
    Writer out(size_);
    write(out);
    return std::move(out).take();
}

ByteBuffer encode_model_bytes(const Model& model) { return ModelEncoding(model).bytes(); }

// Each field keeps its last occurrence. A field missing from the message stays an empty span or
// view and is passed to its decoder as such.
Result<Model> decode_model(std::span<const uint8_t> bytes) {
    return wire::decoding([&]() -> Result<Model> {
        std::span<const uint8_t> objective, constraints, environment;
        std::string_view name, sense;
        wire::Reader r(bytes, kModel);
        while (r.next()) {
            switch (r.field()) {
                case 1:
                    objective = r.read_bytes("objective");
                    break;
                case 2:
                    constraints = r.read_bytes("constraints");
                    break;
                case 3:
                    environment = r.read_bytes("environment");
                    break;
                case 4:
                    name = r.read_string("name");
                    break;
                case 5:
                    sense = r.read_string("sense");
                    break;
                default:
                    r.skip();
            }
        }
        // The sense is checked before anything else is decoded, so a bad sense fails without
        // reading the environment.
        QM_TRY_ASSIGN(const Sense s, sense_from_message(sense));
        QM_TRY_ASSIGN(Environment decoded, decode_environment_v0(environment));
        ArcEnv env(std::move(decoded));
        // The same env is given to the model and to both expression readers below.
        Model model(std::string(name), s, env);
        QM_TRY_ASSIGN(Expression objective_expr, decode_expression_v0(objective, env));
        QM_TRY_ASSIGN(ConstraintCollection collection, decode_constraints_v0(constraints, env));
        // Setting the objective and then the constraints can fail, and either error is returned.
        QM_TRY(model.set_objective(std::move(objective_expr)));
        QM_TRY(model.set_constraints(std::move(collection)));
        return model;
    });
}

}  // namespace qm
