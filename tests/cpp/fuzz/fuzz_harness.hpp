#pragma once
// A seeded mutation fuzzer for byte readers (decoders, parsers), run as an ordinary test so that
// it takes part in every native test run, under AddressSanitizer and UndefinedBehaviorSanitizer
// too.
//
// A target is a callable taking std::span<const uint8_t>; it must return normally for every input
// (a reader reports bad input as an error value) and may check properties of what it read with
// test assertions. The loop starts from the seeds, applies one to four mutations per input (bit
// flips, interesting bytes and varints, insertions, deletions, duplicated ranges, splices with
// other inputs, truncation) and keeps up to kCorpus inputs that the target accepted, so that
// mutations reach deeper. It stops after `iterations` inputs or `seconds` of wall-clock time,
// whichever comes first; the seed makes a run repeatable.
//
// Every input is also checked for a hang (one input may take at most `max_input_seconds`) and,
// in a sanitizer build, for memory: the bytes allocated at the peak of one call may exceed those
// before it by at most memory_factor x the input's size + memory_slack.
//
// Adding a target: a TEST that calls qm::fuzz::run(seeds, target). Longer local runs:
// QM_FUZZ_ITERATIONS=1000000 QM_FUZZ_SECONDS=600 ./test_serialize --gtest_filter='Fuzz*'.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's allocator interface (declared here: its header is not always installed).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                  std::size_t),
                                              void (*free_hook)(const volatile void*));
std::size_t __sanitizer_get_allocated_size(const volatile void* p);
}
#define QM_FUZZ_MEASURES_MEMORY 1
#else
#define QM_FUZZ_MEASURES_MEMORY 0
#endif

namespace qm::fuzz {

struct Options {
    uint64_t seed = 1;
    std::size_t iterations = 4000;
    double seconds = 2.5;
    double max_input_seconds = 2.0;
    std::size_t max_input = 1 << 14;
    std::size_t memory_factor = 64;
    std::size_t memory_slack = std::size_t{4} << 20;

    // The defaults, with QM_FUZZ_ITERATIONS, QM_FUZZ_SECONDS and QM_FUZZ_SEED from the environment.
    static Options from_environment() {
        Options o;
        if (const char* v = std::getenv("QM_FUZZ_ITERATIONS"))
            o.iterations = std::strtoull(v, nullptr, 10);
        if (const char* v = std::getenv("QM_FUZZ_SECONDS")) o.seconds = std::strtod(v, nullptr);
        if (const char* v = std::getenv("QM_FUZZ_SEED")) o.seed = std::strtoull(v, nullptr, 10);
        return o;
    }
};

namespace detail {

#if QM_FUZZ_MEASURES_MEMORY
// Live heap bytes and their peak, kept by the sanitizer's allocation hooks.
inline std::atomic<int64_t> g_live{0};
inline std::atomic<int64_t> g_peak{0};

inline void on_malloc(const volatile void*, std::size_t size) {
    const int64_t now = g_live.fetch_add(static_cast<int64_t>(size), std::memory_order_relaxed) +
                        static_cast<int64_t>(size);
    int64_t peak = g_peak.load(std::memory_order_relaxed);
    while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}
inline void on_free(const volatile void* p) {
    if (p == nullptr) return;
    g_live.fetch_sub(static_cast<int64_t>(__sanitizer_get_allocated_size(p)),
                     std::memory_order_relaxed);
}
inline void install_hooks() {
    static const bool installed = [] {
        __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
        return true;
    }();
    (void)installed;
}
#endif

class Mutator {
public:
    explicit Mutator(uint64_t seed) : rng_(seed) {}

    std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(rng_() % n); }

    void mutate(std::vector<uint8_t>& data, const std::vector<std::vector<uint8_t>>& pool,
                std::size_t max_size) {
        const std::size_t rounds = 1 + below(4);
        for (std::size_t r = 0; r < rounds; ++r) step(data, pool);
        if (data.size() > max_size) data.resize(max_size);
    }

private:
    void step(std::vector<uint8_t>& d, const std::vector<std::vector<uint8_t>>& pool) {
        static constexpr uint8_t kBytes[] = {0x00, 0x01, 0x02, 0x7f, 0x80, 0xff, 0x08,
                                             0x0a, 0x12, 0x1a, 0x22, 0x03, 0x04};
        switch (below(9)) {
            case 0:  // flip a bit
                if (!d.empty()) d[below(d.size())] ^= static_cast<uint8_t>(1u << below(8));
                break;
            case 1:  // an interesting byte
                if (!d.empty()) d[below(d.size())] = kBytes[below(sizeof kBytes)];
                break;
            case 2: {  // insert random bytes
                const std::size_t at = below(d.size() + 1), n = 1 + below(4);
                for (std::size_t k = 0; k < n; ++k)
                    d.insert(d.begin() + static_cast<std::ptrdiff_t>(at),
                             static_cast<uint8_t>(rng_()));
                break;
            }
            case 3: {  // insert a large varint (a huge count, length or index)
                static const std::vector<std::vector<uint8_t>> kVarints = {
                    {0xff, 0xff, 0xff, 0xff, 0x0f},
                    {0x80, 0x80, 0x80, 0x08},
                    {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01},
                    {0x80, 0x01}};
                const auto& v = kVarints[below(kVarints.size())];
                d.insert(d.begin() + static_cast<std::ptrdiff_t>(below(d.size() + 1)), v.begin(),
                         v.end());
                break;
            }
            case 4: {  // delete a range
                if (d.empty()) break;
                const std::size_t at = below(d.size()),
                                  n = 1 + below(std::min<std::size_t>(16, d.size() - at));
                d.erase(d.begin() + static_cast<std::ptrdiff_t>(at),
                        d.begin() + static_cast<std::ptrdiff_t>(at + n));
                break;
            }
            case 5: {  // duplicate a range
                if (d.empty()) break;
                const std::size_t at = below(d.size()),
                                  n = 1 + below(std::min<std::size_t>(32, d.size() - at));
                const std::vector<uint8_t> chunk(d.begin() + static_cast<std::ptrdiff_t>(at),
                                                 d.begin() + static_cast<std::ptrdiff_t>(at + n));
                d.insert(d.begin() + static_cast<std::ptrdiff_t>(below(d.size() + 1)),
                         chunk.begin(), chunk.end());
                break;
            }
            case 6: {  // splice with another input
                if (pool.empty()) break;
                const auto& other = pool[below(pool.size())];
                const std::size_t cut = below(d.size() + 1), from = below(other.size() + 1);
                d.resize(cut);
                d.insert(d.end(), other.begin() + static_cast<std::ptrdiff_t>(from), other.end());
                break;
            }
            case 7:  // truncate
                d.resize(below(d.size() + 1));
                break;
            default:  // add or subtract a small number
                if (!d.empty()) d[below(d.size())] += static_cast<uint8_t>(below(7)) - 3;
        }
    }

    std::mt19937_64 rng_;
};

}  // namespace detail

inline constexpr std::size_t kCorpus = 256;

// The input in hexadecimal (the first 512 bytes), for failure messages.
inline std::string describe(std::span<const uint8_t> input) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t k = 0; k < std::min<std::size_t>(input.size(), 512); ++k) {
        if (k) out += ' ';
        out += kDigits[input[k] >> 4];
        out += kDigits[input[k] & 15];
    }
    if (input.size() > 512) out += " ...";
    return out;
}

// The bytes of a text, as a seed.
inline std::vector<uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// `seeds` followed by the contents of every file of `dir` whose extension is `extension` (such as
// the golden inputs of a reader).
inline std::vector<std::vector<uint8_t>> with_files(std::vector<std::vector<uint8_t>> seeds,
                                                    const std::filesystem::path& dir,
                                                    std::string_view extension) {
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().extension() == extension) {
            std::ifstream in(entry.path(), std::ios::binary);
            seeds.emplace_back(std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>());
        }
    return seeds;
}

// Runs the loop; returns the number of inputs tried. `accepted(input)` is called by the target's
// wrapper: a target returns true when it accepted the input (it then joins the corpus).
template <class Target>  // bool target(std::span<const uint8_t>)
std::size_t run(std::vector<std::vector<uint8_t>> seeds, Target&& target,
                Options options = Options::from_environment()) {
#if QM_FUZZ_MEASURES_MEMORY
    detail::install_hooks();
#endif
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    detail::Mutator mutator(options.seed);
    std::vector<std::vector<uint8_t>> corpus = seeds;
    if (corpus.empty()) corpus.emplace_back();
    std::size_t tried = 0;
    auto once = [&](const std::vector<uint8_t>& input) -> bool {
#if QM_FUZZ_MEASURES_MEMORY
        const int64_t before = detail::g_live.load();
        detail::g_peak.store(before);
#endif
        const auto t0 = Clock::now();
        const bool ok = target(std::span<const uint8_t>(input));
        const double took = std::chrono::duration<double>(Clock::now() - t0).count();
        EXPECT_LT(took, options.max_input_seconds) << "slow input: " << describe(input);
#if QM_FUZZ_MEASURES_MEMORY
        const int64_t grown = detail::g_peak.load() - before;
        EXPECT_LE(grown,
                  static_cast<int64_t>(options.memory_factor * input.size() + options.memory_slack))
            << "an input of " << input.size() << " bytes took " << grown
            << " bytes: " << describe(input);
#endif
        ++tried;
        return ok;
    };
    for (const auto& s : seeds) once(s);
    while (tried < options.iterations &&
           std::chrono::duration<double>(Clock::now() - start).count() < options.seconds) {
        std::vector<uint8_t> input = corpus[mutator.below(corpus.size())];
        mutator.mutate(input, corpus, options.max_input);
        if (once(input) && corpus.size() < kCorpus) corpus.push_back(std::move(input));
        if (::testing::Test::HasFailure()) break;  // report the first failing input, not thousands
    }
    return tried;
}

}  // namespace qm::fuzz
