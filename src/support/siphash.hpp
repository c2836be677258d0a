#pragma once
// SipHash-c-d (Aumasson and Bernstein), 64-bit output.
//
// `SipHasher<C, D>` hashes a stream of bytes fed in any number of pieces: the result depends only
// on the concatenated bytes, not on how they were split. SipHash-1-3 under two zero keys is the
// stable hash of variable names and models; SipHash-2-4 is the reference setting.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace qm {

template <int C, int D>
class SipHasher {
    static_assert(C > 0 && D > 0, "SipHash needs at least one round of each kind");

public:
    explicit SipHasher(std::uint64_t k0 = 0, std::uint64_t k1 = 0) noexcept
        : v0_(k0 ^ 0x736f6d6570736575ULL),
          v1_(k1 ^ 0x646f72616e646f6dULL),
          v2_(k0 ^ 0x6c7967656e657261ULL),
          v3_(k1 ^ 0x7465646279746573ULL) {}

    void write(const void* data, std::size_t size) noexcept {
        const auto* p = static_cast<const unsigned char*>(data);
        length_ += size;
        if (ntail_ != 0) {
            while (size != 0 && ntail_ < 8) {
                tail_ |= std::uint64_t{*p++} << (8 * ntail_++);
                --size;
            }
            if (ntail_ < 8) return;
            compress(tail_);
            tail_ = 0;
            ntail_ = 0;
        }
        if (size >= 8) {
            // The state lives in locals over the word loop: the input bytes may alias the
            // members, which would otherwise be stored and reloaded for every word.
            State s{v0_, v1_, v2_, v3_};
            for (; size >= 8; p += 8, size -= 8) s.compress(load_le(p));
            v0_ = s.v0;
            v1_ = s.v1;
            v2_ = s.v2;
            v3_ = s.v3;
        }
        for (unsigned i = 0; i < size; ++i) tail_ |= std::uint64_t{p[i]} << (8 * i);
        ntail_ = static_cast<unsigned>(size);
    }
    void write(std::string_view bytes) noexcept { write(bytes.data(), bytes.size()); }
    void write_u8(std::uint8_t byte) noexcept { write(&byte, 1); }
    // Eight bytes, least significant first.
    void write_u64_le(std::uint64_t value) noexcept {
        unsigned char bytes[8];
        for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
        write(bytes, 8);
    }

    // The digest of everything written so far; the hasher may be fed further afterwards.
    [[nodiscard]] std::uint64_t finish() const noexcept {
        State s{v0_, v1_, v2_, v3_};
        s.compress(tail_ | (length_ << 56));
        s.v2 ^= 0xff;
        for (int i = 0; i < D; ++i) s.round();
        return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
    }

private:
    static std::uint64_t load_le(const unsigned char* p) noexcept {
        std::uint64_t v;
        std::memcpy(&v, p, 8);
        if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
        return v;
    }
    // The four state words and the rounds over them.
    struct State {
        std::uint64_t v0, v1, v2, v3;
        void round() noexcept {
            v0 += v1;
            v1 = std::rotl(v1, 13);
            v1 ^= v0;
            v0 = std::rotl(v0, 32);
            v2 += v3;
            v3 = std::rotl(v3, 16);
            v3 ^= v2;
            v0 += v3;
            v3 = std::rotl(v3, 21);
            v3 ^= v0;
            v2 += v1;
            v1 = std::rotl(v1, 17);
            v1 ^= v2;
            v2 = std::rotl(v2, 32);
        }
        void compress(std::uint64_t m) noexcept {
            v3 ^= m;
            for (int i = 0; i < C; ++i) round();
            v0 ^= m;
        }
    };
    void compress(std::uint64_t m) noexcept {
        State s{v0_, v1_, v2_, v3_};
        s.compress(m);
        v0_ = s.v0;
        v1_ = s.v1;
        v2_ = s.v2;
        v3_ = s.v3;
    }

    std::uint64_t v0_, v1_, v2_, v3_;
    std::uint64_t tail_ = 0;    // pending bytes, little-endian
    unsigned ntail_ = 0;        // number of pending bytes (0..7)
    std::uint64_t length_ = 0;  // total bytes written (only its low byte enters the digest)
};

using SipHasher13 = SipHasher<1, 3>;
using SipHasher24 = SipHasher<2, 4>;

// One-shot SipHash-1-3 of `bytes`.
std::uint64_t siphash13(std::string_view bytes, std::uint64_t k0 = 0,
                        std::uint64_t k1 = 0) noexcept;
// One-shot SipHash-2-4 of `bytes`.
std::uint64_t siphash24(std::string_view bytes, std::uint64_t k0 = 0,
                        std::uint64_t k1 = 0) noexcept;

}  // namespace qm
