// The MPS reader on mutated texts (see tests/cpp/fuzz/fuzz_harness.hpp): it must return a model
// or an error for any bytes, and a model that can be written must read back to the same text.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "../fuzz/fuzz_harness.hpp"
#include "translate/mps/mps.hpp"
#include "translate/mps/mps_writer.hpp"

namespace qm::translate {
namespace {

std::vector<uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(FuzzMps, ReaderAndWriter) {
    std::vector<std::vector<uint8_t>> seeds = {
        bytes(""),
        bytes("NAME m\nOBJSENSE\n MAX\nROWS\n N obj\n L c1\n G c2\n E c3\nCOLUMNS\n"
              " M MARKER INTORG\n x obj 1 c1 2\n x c2 -1\n M MARKER INTEND\n y c3 1.5e2\n"
              "RHS\n r obj 3 c1 4\n r c2 -inf\nBOUNDS\n UP b x 4\n MI b y\n BV b z\n"
              "QUADOBJ\n x y 2\n y y 3\nQCMATRIX c1\n x x 1\n x y 0.5\nENDATA\n"),
        bytes("NAME\nrows\n n o\r\n l r\ncolumns\n\ta\u00a0o 1 r nan\nbounds\n fr b a\n"
              " LI b a -inf\n UI b a 1e400\nendata\n x"),
    };
    // The golden inputs too.
    const std::filesystem::path data = std::filesystem::path(QM_TEST_DATA_DIR) / "mps";
    for (const auto& entry : std::filesystem::directory_iterator(data))
        if (entry.path().extension() == ".in") {
            std::ifstream in(entry.path(), std::ios::binary);
            seeds.push_back(bytes(std::string(std::istreambuf_iterator<char>(in), {})));
        }
    fuzz::run(seeds, [](std::span<const uint8_t> input) {
        const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
        auto model = translate_mps(text);
        if (!model) return false;
        auto written = write_mps(*model);
        if (written) {
            auto again = translate_mps(*written);
            EXPECT_TRUE(again) << again.error().message() << "\n" << *written;
            if (again) {
                EXPECT_EQ(write_mps(*again).value(), *written);
            }
        }
        return true;
    });
}

}  // namespace
}  // namespace qm::translate
