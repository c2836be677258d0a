#pragma once
// The Protocol Buffers binary wire format, as the object messages of this folder use it: a writer
// that appends fields in the order the caller gives them (the messages write ascending field
// numbers with proto3 defaults: zero scalars and empty lists are left out, repeated numbers are
// packed), and a reader that walks the fields of one message.
//
// Reading rules (those of the common Protocol Buffers decoders, so the error texts match theirs):
//  - a key is a varint of at most 32 bits; field number 0 and wire types 6 and 7 are refused;
//  - a known field must arrive with its own wire type, except that a repeated number field takes
//    both its packed (length-delimited) and its single-value form, appending every value;
//  - a scalar field that occurs twice keeps its last value (the caller assigns each read);
//  - unknown fields are skipped, groups included, nested at most kRecursionLimit deep;
//  - a string must be valid UTF-8.
// A failure throws DecodeFailure, which holds the (message, field) frames from the innermost out
// and the reason; the message readers catch it at their boundary and return the Decoding error
// "failed to decode Protobuf message: {Msg}.{field}: ...{reason}". Faults in a key, or inside a
// skipped field, carry no frame.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error/model_error.hpp"
#include "support/block_allocator.hpp"
#include "support/internal_failure.hpp"
#include "support/mapped_memory.hpp"

namespace qm {

// The bytes that a message writer hands out: sized without being zero-filled, since the writer
// writes every byte it hands out (a large buffer is mapped on its own, on huge pages).
using ByteBuffer = std::vector<uint8_t, DefaultInitAllocator<uint8_t>>;

}  // namespace qm

namespace qm::wire {

static_assert(std::endian::native == std::endian::little,
              "the wire codec assumes a little-endian host");

enum class WireType : uint8_t {
    Varint = 0,
    SixtyFourBit = 1,
    LengthDelimited = 2,
    StartGroup = 3,
    EndGroup = 4,
    ThirtyTwoBit = 5,
};

// "Varint", "SixtyFourBit", ...
std::string_view wire_type_name(WireType type) noexcept;

// How deep nested messages and skipped groups may go.
inline constexpr int kRecursionLimit = 100;

// A decoding failure inside a reader (see the header comment).
struct DecodeFailure {
    ModelError::DecodeError error;
};

// The Decoding error of a failure.
inline ModelError to_model_error(const DecodeFailure& failure) {
    return ModelError::from_decode_error(failure.error);
}

// Number of bytes of the varint of v (1 to 10).
constexpr std::size_t varint_size(uint64_t v) noexcept {
    // 1 + floor(bit width / 7), computed without a loop; v == 0 takes one byte.
    const int bits = 64 - std::countl_zero(v | 1);
    return static_cast<std::size_t>((bits * 9 + 64) / 64);
}

// Size of a field key.
constexpr std::size_t key_size(uint32_t field) noexcept {
    return varint_size(uint64_t{field} << 3);
}

namespace detail {
// Size of a length-delimited field with `payload` bytes, left out (0) when the payload is empty.
constexpr std::size_t field_size(uint32_t field, std::size_t payload) noexcept {
    return payload == 0 ? 0 : key_size(field) + varint_size(payload) + payload;
}
// The same for a length-delimited field written also when empty.
constexpr std::size_t field_size_always(uint32_t field, std::size_t payload) noexcept {
    return key_size(field) + varint_size(payload) + payload;
}
// Size of a varint field, left out when 0.
constexpr std::size_t varint_field_size(uint32_t field, uint64_t v) noexcept {
    return v == 0 ? 0 : key_size(field) + varint_size(v);
}
}  // namespace detail

// ---------------------------------------------------------------------------------------------
// Writer

class Writer {
public:
    Writer() = default;
    // Room for `reserve` bytes from the start (an exact size, when the caller knows it), not
    // zero-filled: only the bytes written are handed out. A large buffer is mapped at once
    // rather than faulting page by page as it is filled.
    explicit Writer(std::size_t reserve) {
        buf_.reserve(reserve);
        map_for_write(buf_.data(), reserve);
        buf_.resize(reserve);
        data_ = buf_.data();
        cap_ = buf_.size();
    }
    // Writes into caller memory of exactly the size to be written; it never grows (writing past
    // its end is an InternalFailure), and take() is not for it.
    static Writer over(std::span<uint8_t> memory) noexcept {
        Writer w;
        w.data_ = memory.data();
        w.cap_ = memory.size();
        w.external_ = true;
        return w;
    }
    Writer(Writer&&) noexcept = default;
    Writer& operator=(Writer&&) noexcept = default;

    // The bytes written (the room beyond them is dropped unread).
    ByteBuffer take() && {
        buf_.resize(size_);
        size_ = cap_ = 0;
        data_ = nullptr;
        return std::move(buf_);
    }
    std::size_t size() const noexcept { return size_; }

    // --- raw pieces ---
    void varint(uint64_t v) {
        // Ten bytes of room hold any varint; at the very end of an exactly sized buffer, take
        // only what this one needs, so that the buffer never grows (a copy of all of it).
        if (cap_ - size_ >= 10) {
            size_ = static_cast<std::size_t>(put_varint(data_ + size_, v) - data_);
            return;
        }
        put_varint(grow(varint_size(v)), v);
    }
    void key(uint32_t field, WireType type) {
        varint((uint64_t{field} << 3) | static_cast<uint8_t>(type));
    }
    void raw(std::span<const uint8_t> data) {
        if (!data.empty()) std::memcpy(grow(data.size()), data.data(), data.size());
    }
    void fixed64(double v) { std::memcpy(grow(8), &v, 8); }
    // The next n bytes, counted as written: the caller fills them completely.
    uint8_t* grow(std::size_t n) {
        uint8_t* p = room(n);
        size_ += n;
        return p;
    }

    // --- scalar fields, left out at their proto3 default ---
    void uint_field(uint32_t field, uint64_t v) {
        if (v == 0) return;
        key(field, WireType::Varint);
        varint(v);
    }
    void bool_field(uint32_t field, bool v) { uint_field(field, v ? 1 : 0); }
    // Left out when v == 0.0 (so -0.0 too); NaN is written.
    void double_field(uint32_t field, double v) {
        if (v == 0.0) return;
        double_field_always(field, v);
    }
    void double_field_always(uint32_t field, double v) {
        key(field, WireType::SixtyFourBit);
        fixed64(v);
    }
    void bytes_field(uint32_t field, std::span<const uint8_t> v) {
        if (v.empty()) return;
        bytes_field_always(field, v);
    }
    // Written also when empty (explicit presence, or one element of a repeated field).
    void bytes_field_always(uint32_t field, std::span<const uint8_t> v) {
        key(field, WireType::LengthDelimited);
        varint(v.size());
        raw(v);
    }
    void string_field(uint32_t field, std::string_view v) { bytes_field(field, as_bytes(v)); }
    void string_field_always(uint32_t field, std::string_view v) {
        bytes_field_always(field, as_bytes(v));
    }

    // --- packed repeated fields, left out when empty ---
    template <class T>  // unsigned integers, bool, or int64 (two's complement)
    void packed_varints(uint32_t field, std::span<const T> values) {
        if (values.empty()) return;
        std::size_t len = 0;
        for (T v : values) len += varint_size(static_cast<uint64_t>(v));
        key(field, WireType::LengthDelimited);
        varint(len);
        uint8_t* p = grow(len);
        for (T v : values) p = put_varint(p, static_cast<uint64_t>(v));
    }
    void packed_doubles(uint32_t field, std::span<const double> values) {
        if (values.empty()) return;
        key(field, WireType::LengthDelimited);
        varint(values.size() * 8);
        std::memcpy(grow(values.size() * 8), values.data(), values.size() * 8);
    }
    // A packed field of exactly `bytes` bytes (left out when 0), whose contents fill(cursor)
    // writes through a PackedCursor; writing any other number of bytes is an InternalFailure.
    template <class Fill>
    void packed(uint32_t field, std::size_t bytes, Fill&& fill) {
        if (bytes == 0) return;
        key(field, WireType::LengthDelimited);
        varint(bytes);
        uint8_t* const begin = grow(bytes);
        PackedCursor cursor{begin};
        fill(cursor);
        check_invariant(cursor.at == begin + bytes,
                        "message writer: a packed field differs from its planned size");
    }
    // Flags as single bytes 0 or 1.
    void packed_flags(uint32_t field, std::span<const uint8_t> flags) {
        if (flags.empty()) return;
        key(field, WireType::LengthDelimited);
        varint(flags.size());
        raw(flags);
    }

    // Writes the varint of v at p and returns the position after it (p needs 10 bytes of room,
    // or varint_size(v)).
    static uint8_t* put_varint(uint8_t* p, uint64_t v) noexcept {
        while (v >= 0x80) {
            *p++ = static_cast<uint8_t>(v | 0x80);
            v >>= 7;
        }
        *p++ = static_cast<uint8_t>(v);
        return p;
    }
    static std::span<const uint8_t> as_bytes(std::string_view s) noexcept {
        return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
    }

    // The contents of a packed field, written one value after the other.
    struct PackedCursor {
        uint8_t* at;
        void varint(uint64_t v) noexcept { at = put_varint(at, v); }
        void fixed64(double v) noexcept {
            std::memcpy(at, &v, 8);
            at += 8;
        }
        void doubles(std::span<const double> values) noexcept {
            if (values.empty()) return;
            std::memcpy(at, values.data(), 8 * values.size());
            at += 8 * values.size();
        }
    };

private:
    // Room for n more bytes at the end (geometric growth), not yet counted as written.
    uint8_t* room(std::size_t n) {
        if (cap_ - size_ < n) [[unlikely]]
            extend(n);
        return data_ + size_;
    }
    void extend(std::size_t n);

    uint8_t* data_ = nullptr;  // written bytes are [data_, data_ + size_)
    std::size_t cap_ = 0;
    std::size_t size_ = 0;
    ByteBuffer buf_;  // the memory, unless external
    bool external_ = false;
};

// ---------------------------------------------------------------------------------------------
// Reader

class Reader {
public:
    // A reader over one whole message named `message` (the name used in error frames).
    Reader(std::span<const uint8_t> data, const char* message) noexcept
        : pos_(data.data()), limit_(data.data() + data.size()), end_(limit_), message_(message) {}

    // Reads the next key. False at the end of the message; at the end of a nested message, also
    // checks that its last field ended exactly at its length.
    bool next();
    uint32_t field() const noexcept { return field_; }
    WireType wire_type() const noexcept { return wire_type_; }
    const char* message() const noexcept { return message_; }
    // Bytes left in this message after the current position.
    std::size_t remaining() const noexcept { return static_cast<std::size_t>(limit_ - pos_); }

    // --- single values of the current field (each checks the wire type) ---
    uint64_t read_uint64(const char* name);
    uint32_t read_uint32(const char* name) { return static_cast<uint32_t>(read_uint64(name)); }
    bool read_bool(const char* name) { return read_uint64(name) != 0; }
    double read_double(const char* name);
    // A view into the input, valid as long as the input.
    std::span<const uint8_t> read_bytes(const char* name);
    std::string_view read_string(const char* name);
    // The string of the current field, and those of the records of the same field that follow
    // it directly, appended (a repeated string field is written as such a run).
    void read_repeated_string(const char* name, std::vector<std::string_view>& out);

    // --- repeated numbers of the current field: packed or single, appended ---
    void read_repeated_uint32(const char* name, std::vector<uint32_t>& out);
    void read_repeated_uint64(const char* name, std::vector<uint64_t>& out);
    void read_repeated_int64(const char* name, std::vector<int64_t>& out);
    void read_repeated_int32(const char* name, std::vector<int32_t>& out);
    // Flags: any non-zero varint is true; stored as 0 or 1.
    void read_repeated_bool(const char* name, std::vector<uint8_t>& out);
    void read_repeated_double(const char* name, std::vector<double>& out);

    // A reader over the embedded message of the current field (one nesting level deeper). Its
    // fields are read against the outer input; its next() returns false at its length. Run it
    // with nested_message(), which frames its failures with this field.
    template <class Fn>  // fn(Reader&)
    void nested_message(const char* name, const char* nested_name, Fn&& fn);

    // Skips the current (unknown) field.
    void skip();

    // Throws the failure of the current known field.
    [[noreturn]] void fail(const char* name, std::string reason) const;
    // Throws a failure without a frame (keys, skipped fields).
    [[noreturn]] static void fail_bare(std::string reason);

private:
    Reader(const uint8_t* pos, const uint8_t* limit, const uint8_t* end, const char* message,
           int depth) noexcept
        : pos_(pos), limit_(limit), end_(end), message_(message), depth_(depth) {}

    void expect(WireType type, const char* name) const;
    // Varint at pos_ (bounded by end_); "invalid varint" (framed with `name` when given).
    uint64_t varint(const char* name);
    // Length of a length-delimited value; the value must fit before end_.
    std::size_t length(const char* name);
    // The end of a packed list that begins at pos_.
    const uint8_t* packed_limit(const char* name);
    void check_packed_end(const uint8_t* limit, const char* name) const;
    void skip_field(WireType type, uint32_t tag, int depth);
    template <class T, class Conv>
    void repeated_varints(const char* name, std::vector<T>& out, Conv conv);

    const uint8_t* pos_;
    const uint8_t* limit_;  // end of this message
    const uint8_t* end_;    // end of the whole input: values may not run past it
    const char* message_;
    int depth_ = kRecursionLimit;
    uint32_t field_ = 0;
    WireType wire_type_ = WireType::Varint;
};

template <class Fn>
void Reader::nested_message(const char* name, const char* nested_name, Fn&& fn) {
    expect(WireType::LengthDelimited, name);
    if (depth_ == 0) fail(name, "recursion limit reached");
    const std::size_t len = length(name);
    Reader sub(pos_, pos_ + len, end_, nested_name, depth_ - 1);
    try {
        fn(sub);
    } catch (DecodeFailure& failure) {
        failure.error.stack.emplace_back(message_, name);
        throw;
    }
    pos_ = sub.pos_;
}

// Runs `read` (which parses and builds an object) and turns a DecodeFailure into the Decoding
// error of the message reader.
template <class Fn>
auto decoding(Fn&& read) -> decltype(read()) {
    try {
        return read();
    } catch (const DecodeFailure& failure) {
        return fail(to_model_error(failure));
    }
}

}  // namespace qm::wire
