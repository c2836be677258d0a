// Golden files of the pass texts: each tests/data/pass_text/<case>.in describes a pass list, and
// the text form of a manager holding it must be exactly <case>.out. QM_GOLDEN_UPDATE=1 rewrites
// the outputs (review the difference).
//
// The description is one entry per line, nested entries indented by two more blanks:
//     transform NAME | analysis NAME | meta NAME
//     pipeline NAME            (its passes below it)
//     ifelse NAME              (below it exactly: then NAME, otherwise NAME, each with passes)
// Lines starting with "#" are comments.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "fake_passes.hpp"
#include "transform/manager.hpp"

namespace qm::transform {
namespace {

using namespace qm::transform::testing;

struct Line {
    std::size_t depth;
    std::string word;
    std::string name;
};

std::vector<Line> parse_lines(const std::string& text) {
    std::vector<Line> lines;
    std::istringstream in(text);
    for (std::string raw; std::getline(in, raw);) {
        const std::size_t indent = raw.find_first_not_of(' ');
        if (indent == std::string::npos || raw[indent] == '#') continue;
        const std::size_t blank = raw.find(' ', indent);
        Line line{indent / 2, raw.substr(indent, blank - indent), ""};
        if (blank != std::string::npos) line.name = raw.substr(blank + 1);
        lines.push_back(std::move(line));
    }
    return lines;
}

class Builder {
public:
    explicit Builder(std::vector<Line> lines) : lines_(std::move(lines)) {}

    std::vector<Pass> entries(std::size_t depth) {
        std::vector<Pass> out;
        while (pos_ < lines_.size() && lines_[pos_].depth == depth) out.push_back(entry(depth));
        return out;
    }
    bool done() const { return pos_ == lines_.size(); }

private:
    Pass entry(std::size_t depth) {
        const Line line = lines_[pos_++];
        if (line.word == "transform") return transform(line.name);
        if (line.word == "analysis") return analysis(line.name);
        if (line.word == "meta") return meta(line.name);
        if (line.word == "pipeline") return pipeline(entries(depth + 1), line.name);
        if (line.word == "ifelse") {
            auto then = branch_named("then", depth + 1);
            auto otherwise = branch_named("otherwise", depth + 1);
            return Pass(
                IfElsePass({}, always(true), std::move(then), std::move(otherwise), line.name));
        }
        ADD_FAILURE() << "unknown entry: " << line.word;
        return analysis(line.name);
    }
    std::unique_ptr<PipelinePass> branch_named(const std::string& word, std::size_t depth) {
        if (pos_ >= lines_.size() || lines_[pos_].word != word || lines_[pos_].depth != depth) {
            ADD_FAILURE() << "expected '" << word << "' at depth " << depth;
            return branch({}, word);
        }
        const std::string name = lines_[pos_++].name;
        return branch(entries(depth + 1), name);
    }

    std::vector<Line> lines_;
    std::size_t pos_ = 0;
};

std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PassTextGolden, EveryCase) {
    const std::filesystem::path folder = std::filesystem::path(QM_TEST_DATA) / "pass_text";
    std::vector<std::filesystem::path> inputs;
    for (const auto& file : std::filesystem::directory_iterator(folder))
        if (file.path().extension() == ".in") inputs.push_back(file.path());
    ASSERT_FALSE(inputs.empty());
    const char* update = std::getenv("QM_GOLDEN_UPDATE");
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.filename().string());
        Builder builder(parse_lines(read(input)));
        PassManager manager(builder.entries(0));
        ASSERT_TRUE(builder.done()) << "indentation";
        auto text = manager.text();
        ASSERT_TRUE(text.has_value());
        auto expected_file = std::filesystem::path(input).replace_extension(".out");
        if (update != nullptr && std::string(update) == "1")
            std::ofstream(expected_file, std::ios::binary) << *text;
        EXPECT_EQ(*text, read(expected_file));
    }
}

}  // namespace
}  // namespace qm::transform
