// Golden files of the MPS translator: each tests/data/mps/<case>.in, read and written again, gives
// exactly <case>.out (tests/python/test_golden.py runs the same files through the Python classes).
// QM_GOLDEN_UPDATE=1 rewrites the outputs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "translate/mps/mps.hpp"

namespace qm::translate {
namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(MpsGolden, EveryCase) {
    const fs::path dir = fs::path(__FILE__).parent_path() / "../../data/mps";
    ASSERT_TRUE(fs::is_directory(dir)) << dir;
    const char* update = std::getenv("QM_GOLDEN_UPDATE");
    int cases = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() != ".in") continue;
        ++cases;
        auto model = translate_mps(contents(entry.path()));
        ASSERT_TRUE(model) << entry.path() << ": " << model.error().message();
        auto text = back_translate_mps(*model, std::nullopt);
        ASSERT_TRUE(text) << entry.path() << ": " << text.error().message();
        fs::path out = entry.path();
        out.replace_extension(".out");
        if (update != nullptr && std::string(update) == "1")
            std::ofstream(out, std::ios::binary) << **text;
        EXPECT_EQ(**text, contents(out)) << entry.path();
    }
    EXPECT_GT(cases, 0);
}

}  // namespace
}  // namespace qm::translate
