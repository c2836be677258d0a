/*
 * Implements the protocol-buffer wire format for the message code: Writer appends into a buffer
 * that grows on demand, and Reader walks a byte range field by field. A caller loops on next(),
 * switches on field() and calls exactly one typed read method or skip() for each field. Each read
 * checks the wire type, advances the cursor and throws DecodeFailure on malformed input. When a
 * field name is given, the error's stack gets a frame of the message and that name. Repeated
 * readers accept both packed lists and single records and append to vectors the caller owns.
 * Returned spans and string views point into the input.
 */
#include "serialize/wire.hpp"

#include <algorithm>
#include <format>

#include "support/internal_failure.hpp"
#include "support/unicode.hpp"

namespace qm::wire {

std::string_view wire_type_name(WireType type) noexcept {
    switch (type) {
        case WireType::Varint:
            return "Varint";
        case WireType::SixtyFourBit:
            return "SixtyFourBit";
        case WireType::LengthDelimited:
            return "LengthDelimited";
        case WireType::StartGroup:
            return "StartGroup";
        case WireType::EndGroup:
            return "EndGroup";
        case WireType::ThirtyTwoBit:
            return "ThirtyTwoBit";
    }
    return "?";
}

// Grows to at least twice the current capacity, so a series of small writes stays amortized
// linear. data_ and cap_ are re-pointed because resizing may move the buffer. A writer over memory
// given from outside may not grow.
void Writer::extend(std::size_t n) {
    check_invariant(!external_, "message writer: the message outgrows the memory given for it");
    buf_.resize(std::max(size_ + n, 2 * cap_));
    data_ = buf_.data();
    cap_ = buf_.size();
}

void Reader::fail(const char* name, std::string reason) const {
    DecodeFailure failure;
    failure.error.stack.emplace_back(message_, name);
    failure.error.reason = std::move(reason);
    throw failure;
}

// For errors that belong to no named field, such as bad keys and skipped fields: the error's stack
// gets no frame.
void Reader::fail_bare(std::string reason) {
    DecodeFailure failure;
    failure.error.reason = std::move(reason);
    throw failure;
}

// Base-128 varint, seven bits per byte with the low group first. Example: 0xAC 0x02 gives 0x2C | 2
// << 7 = 300. It fails when the input ends before a byte below 0x80, when no such byte appears
// within ten bytes, or when the tenth byte holds more than one bit. It is bounded by the input
// end, not the message limit.
uint64_t Reader::varint(const char* name) {
    const uint8_t* p = pos_;
    const std::size_t avail = static_cast<std::size_t>(end_ - p);
    if (avail > 0 && p[0] < 0x80) {
        pos_ = p + 1;
        return p[0];
    }
    uint64_t v = 0;
    const std::size_t n = avail < 10 ? avail : 10;
    for (std::size_t k = 0; k < n; ++k) {
        const uint8_t b = p[k];
        v |= uint64_t{static_cast<uint8_t>(b & 0x7F)} << (7 * k);
        if (b < 0x80) {
            // The tenth byte may only carry the top bit of a 64-bit value.
            if (k == 9 && b > 1) break;
            pos_ = p + k + 1;
            return v;
        }
    }
    if (name) fail(name, "invalid varint");
    fail_bare("invalid varint");
}

// A length is accepted only if that many bytes remain in the input, so callers may advance pos_ by
// it without further checks.
std::size_t Reader::length(const char* name) {
    const uint64_t len = varint(name);
    if (len > static_cast<uint64_t>(end_ - pos_)) {
        if (name) fail(name, "buffer underflow");
        fail_bare("buffer underflow");
    }
    return static_cast<std::size_t>(len);
}

// A cursor past limit_ means the last field ran over the end of the enclosing message. Example:
// key 0x12 gives field 2 and wire type 2 (LengthDelimited). A key must fit in 32 bits, have a wire
// type of at most 5 and a nonzero field number.
bool Reader::next() {
    if (pos_ >= limit_) {
        if (pos_ != limit_) fail_bare("delimited length exceeded");
        return false;
    }
    const uint64_t key = varint(nullptr);
    if (key > 0xFFFFFFFFull) fail_bare(std::format("invalid key value: {}", key));
    const uint64_t type = key & 7;
    if (type > 5) fail_bare(std::format("invalid wire type value: {}", type));
    field_ = static_cast<uint32_t>(key >> 3);
    if (field_ == 0) fail_bare("invalid tag value: 0");
    wire_type_ = static_cast<WireType>(type);
    return true;
}

void Reader::expect(WireType type, const char* name) const {
    if (wire_type_ != type)
        fail(name, std::format("invalid wire type: {} (expected {})", wire_type_name(wire_type_),
                               wire_type_name(type)));
}

uint64_t Reader::read_uint64(const char* name) {
    expect(WireType::Varint, name);
    return varint(name);
}

double Reader::read_double(const char* name) {
    expect(WireType::SixtyFourBit, name);
    if (end_ - pos_ < 8) fail(name, "buffer underflow");
    double v;
    std::memcpy(&v, pos_, 8);
    pos_ += 8;
    return v;
}

std::span<const uint8_t> Reader::read_bytes(const char* name) {
    expect(WireType::LengthDelimited, name);
    const std::size_t len = length(name);
    std::span<const uint8_t> out(pos_, len);
    pos_ += len;
    return out;
}

// The view points into the input. ASCII text skips the full UTF-8 check.
std::string_view Reader::read_string(const char* name) {
    const auto bytes = read_bytes(name);
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // ASCII passes without the full validation.
    bool ascii = true;
    for (uint8_t b : bytes) ascii &= b < 0x80;
    if (!ascii && !is_valid_utf8(text))
        fail(name, "invalid string value: data is not UTF-8 encoded");
    return text;
}

void Reader::read_repeated_string(const char* name, std::vector<std::string_view>& out) {
    out.push_back(read_string(name));
    // The records that follow with the same one-byte key, a one-byte length and ASCII text, inside
    // this message, are read here; anything else is left to next() and read_string().
    const uint64_t key = (uint64_t{field_} << 3) | static_cast<uint8_t>(WireType::LengthDelimited);
    // A field number above 15 needs a two-byte key, which the fast path does not handle.
    if (key >= 0x80) return;
    // This needs two bytes before limit_, the same key byte, a one-byte length, and text that ends
    // at or before limit_.
    while (limit_ - pos_ >= 2 && pos_[0] == key && pos_[1] < 0x80 && pos_[1] <= limit_ - pos_ - 2) {
        const uint8_t* text = pos_ + 2;
        const std::size_t len = pos_[1];
        bool ascii = true;
        for (std::size_t k = 0; k < len; ++k) ascii &= text[k] < 0x80;
        if (!ascii) return;
        out.emplace_back(reinterpret_cast<const char*>(text), len);
        pos_ = text + len;
    }
}

const uint8_t* Reader::packed_limit(const char* name) {
    const std::size_t len = length(name);
    return pos_ + len;
}

void Reader::check_packed_end(const uint8_t* limit, const char* name) const {
    if (pos_ != limit) fail(name, "delimited length exceeded");
}

// Handles the packed form, several values in one length-delimited record, and the single-varint
// form, appending to out in both cases.
template <class T, class Conv>
void Reader::repeated_varints(const char* name, std::vector<T>& out, Conv conv) {
    if (wire_type_ == WireType::LengthDelimited) {
        const uint8_t* limit = packed_limit(name);
        // At least one byte per value: the list cannot hold more values than bytes. Grown
        // geometrically, so many small lists of one field stay linear in all; the room is mapped
        // at once when large (it is about to be filled).
        const std::size_t need = out.size() + static_cast<std::size_t>(limit - pos_);
        if (need > out.capacity())
            reserve_mapped(out, std::max(need, 2 * out.capacity()) - out.size());
        while (pos_ < limit) {
            const uint8_t b0 = pos_[0];
            if (b0 < 0x80) {  // the common one-byte value
                out.push_back(conv(b0));
                ++pos_;
                continue;
            }
            // Two- and three-byte values (indices below 2^21) inline; longer ones, and a value
            // near the end of the input, through varint() and its checks.
            if (end_ - pos_ >= 3) {
                const uint64_t low = b0 & 0x7Fu;
                const uint8_t b1 = pos_[1];
                if (b1 < 0x80) {
                    out.push_back(conv(low | uint64_t{b1} << 7));
                    pos_ += 2;
                    continue;
                }
                const uint8_t b2 = pos_[2];
                if (b2 < 0x80) {
                    out.push_back(conv(low | uint64_t{b1 & 0x7Fu} << 7 | uint64_t{b2} << 14));
                    pos_ += 3;
                    continue;
                }
            }
            out.push_back(conv(varint(name)));
        }
        check_packed_end(limit, name);
        return;
    }
    expect(WireType::Varint, name);
    out.push_back(conv(varint(name)));
}

void Reader::read_repeated_uint32(const char* name, std::vector<uint32_t>& out) {
    repeated_varints(name, out, [](uint64_t v) { return static_cast<uint32_t>(v); });
}
void Reader::read_repeated_uint64(const char* name, std::vector<uint64_t>& out) {
    repeated_varints(name, out, [](uint64_t v) { return v; });
}
// Plain two's complement, not zigzag, so -1 arrives as a ten-byte varint and is restored by the
// cast.
void Reader::read_repeated_int64(const char* name, std::vector<int64_t>& out) {
    repeated_varints(name, out, [](uint64_t v) { return static_cast<int64_t>(v); });
}
void Reader::read_repeated_int32(const char* name, std::vector<int32_t>& out) {
    repeated_varints(name, out,
                     [](uint64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); });
}
// Any nonzero value reads as 1.
void Reader::read_repeated_bool(const char* name, std::vector<uint8_t>& out) {
    repeated_varints(name, out, [](uint64_t v) { return static_cast<uint8_t>(v != 0); });
}

// need counts a slot for a partial last value. Example: a 20-byte list gives whole 2 and need at +
// 3. The third value is read from the next 8 input bytes, which leaves pos_ at limit + 4 and fails
// the end check.
void Reader::read_repeated_double(const char* name, std::vector<double>& out) {
    if (wire_type_ == WireType::LengthDelimited) {
        const uint8_t* limit = packed_limit(name);
        const std::size_t bytes = static_cast<std::size_t>(limit - pos_);
        const std::size_t whole = bytes / 8;
        const std::size_t at = out.size();
        const std::size_t need = at + whole + (bytes % 8 != 0 ? 1 : 0);
        if (need > out.capacity()) reserve_mapped(out, std::max(need, 2 * out.capacity()) - at);
        out.resize(need);
        // The bytes are copied as they are, so the values are in host byte order.
        if (whole > 0) std::memcpy(out.data() + at, pos_, whole * 8);
        pos_ += whole * 8;
        if (pos_ < limit) {
            // A last value that crosses the list's end: read it against the input, then the
            // list's end no longer matches.
            if (end_ - pos_ < 8) fail(name, "buffer underflow");
            std::memcpy(out.data() + at + whole, pos_, 8);
            pos_ += 8;
        }
        check_packed_end(limit, name);
        return;
    }
    out.push_back(read_double(name));
}

// depth bounds how deeply nested groups recurse, and each group level takes one from it. A group
// ends only at an EndGroup key with its own tag.
void Reader::skip_field(WireType type, uint32_t tag, int depth) {
    if (depth == 0) fail_bare("recursion limit reached");
    switch (type) {
        case WireType::Varint:
            varint(nullptr);
            return;
        case WireType::SixtyFourBit:
        case WireType::ThirtyTwoBit: {
            const std::size_t n = type == WireType::SixtyFourBit ? 8 : 4;
            if (static_cast<std::size_t>(end_ - pos_) < n) fail_bare("buffer underflow");
            pos_ += n;
            return;
        }
        case WireType::LengthDelimited:
            // The length is checked only against the input end.
            pos_ += length(nullptr);
            return;
        case WireType::StartGroup:
            for (;;) {
                const uint64_t key = varint(nullptr);
                if (key > 0xFFFFFFFFull) fail_bare(std::format("invalid key value: {}", key));
                const uint64_t inner_type = key & 7;
                if (inner_type > 5)
                    fail_bare(std::format("invalid wire type value: {}", inner_type));
                const auto inner_tag = static_cast<uint32_t>(key >> 3);
                if (inner_tag == 0) fail_bare("invalid tag value: 0");
                if (static_cast<WireType>(inner_type) == WireType::EndGroup) {
                    if (inner_tag != tag) fail_bare("unexpected end group tag");
                    return;
                }
                skip_field(static_cast<WireType>(inner_type), inner_tag, depth - 1);
            }
        // An EndGroup without a matching StartGroup.
        case WireType::EndGroup:
            fail_bare("unexpected end group tag");
    }
}

// Skips the field that next() last read, starting from the reader's depth_.
void Reader::skip() { skip_field(wire_type_, field_, depth_); }

}  // namespace qm::wire
