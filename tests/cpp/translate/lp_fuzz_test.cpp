// The fuzz target of the LP reader (see tests/cpp/fuzz/fuzz_harness.hpp): every input gives a
// model or an error; a model that the writer accepts is written, and that text reads again.
#include <gtest/gtest.h>

#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "../fuzz/fuzz_harness.hpp"
#include "translate/lp/lp.hpp"

namespace qm::translate {
namespace {

using fuzz::bytes;

TEST(FuzzLp, Reader) {
    std::vector<std::vector<uint8_t>> seeds = {
        bytes(""),
        bytes("\\Problem name: knap\nMaximize\n obj: 3 x + 2 y\nSubject To\n c1: x + y <= 4\n"
              " c2: x\n - y >= -1e-07\nBounds\n -1 <= x <= 1\n y free\n z = 3\nBinaries\n b\n"
              "Generals\n i\nEnd"),
        bytes("Minimize\n [ 4 x ^ 2 + 2 x * y ] / 2 + ( ( a ) + b ) * c - - 2.5E+3 d\nst\n"
              " [ x * y ] + 2 ^ 3 z >= 1\nSOS\nsemi\nEnd"),
        bytes("min\n x\ns.t.\n c: x <=\n 5\nbounds\n x <= inf\ngen\n x\nbin\n y\nend\n"),
    };
    fuzz::run(
        fuzz::with_files(std::move(seeds), std::filesystem::path(QM_TEST_DATA_DIR) / "lp", ".in"),
        [](std::span<const uint8_t> input) {
            const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
            auto model = translate_lp(text);
            if (!model) return false;
            auto written = back_translate_lp(*model);
            if (written) {
                auto again = translate_lp(*written);
                // Names equal to a section header ("end") may cut the list they stand in (as the
                // format has it), but the text still reads.
                EXPECT_TRUE(again) << again.error().message() << "\n" << *written;
            }
            return true;
        });
}

}  // namespace
}  // namespace qm::translate
