// Golden files of the built-in passes: each tests/data/passes/<case>.in is an LP text whose
// comment lines "\ pass: NAME [ARGS]" list, in order, the passes that a pass manager runs on the
// model the text describes; <case>.out is the LP text of the resulting model followed by one
// line per executed step, "\ step NAME: ACTION" and the debug form of the value the step stored,
// if any (for an analysis: the value cached under its name at the end of the run); or "error: " and
// the message when the run (or the LP writer) fails. QM_GOLDEN_UPDATE=1 rewrites the outputs
// (review the difference).
//
// Passes and their arguments:
//     specs | max-bias | min-value-for-constraint | ge-to-le-constraints | integer-to-binary
//     check-specs                  (the requirement of the constrained-to-unconstrained pipeline)
//     change-sense Min|Max
//     binary-spin Binary|Spin [PREFIX]
//     le-to-eq-constraints
//     equality-constraints-to-quadratic-penalty SCALING
//     constrained-to-unconstrained FACTOR   (the ready-made pipeline, as one entry)
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <format>
#include <fstream>
#include <sstream>

#include "support/debug_form.hpp"
#include "transform/manager.hpp"
#include "transform/passes/binary_spin.hpp"
#include "transform/passes/change_sense.hpp"
#include "transform/passes/check_specs.hpp"
#include "transform/passes/equality_to_penalty.hpp"
#include "transform/passes/ge_to_le.hpp"
#include "transform/passes/integer_to_binary.hpp"
#include "transform/passes/le_to_eq.hpp"
#include "transform/passes/max_bias.hpp"
#include "transform/passes/min_value_for_constraint.hpp"
#include "transform/passes/specs.hpp"
#include "transform/pipelines/to_unconstrained_binary.hpp"
#include "translate/lp/lp.hpp"

namespace qm::transform {
namespace {

std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::optional<Vtype> vtype_named(std::string_view word) {
    for (Vtype v : kAllVtypes)
        if (to_text(v) == word) return v;
    return std::nullopt;
}

// The pass of one directive, or nothing for an unknown name or bad arguments.
std::optional<Pass> make_pass(const std::vector<std::string>& words) {
    const std::string& name = words[0];
    const std::size_t args = words.size() - 1;
    if (name == "specs" && args == 0) return Pass(std::make_unique<SpecsAnalysis>());
    if (name == "max-bias" && args == 0) return Pass(std::make_unique<MaxBiasAnalysis>());
    if (name == "min-value-for-constraint" && args == 0)
        return Pass(std::make_unique<MinValueForConstraintAnalysis>());
    if (name == "ge-to-le-constraints" && args == 0)
        return Pass(std::make_unique<GeToLeConstraintsPass>());
    if (name == "integer-to-binary" && args == 0)
        return Pass(std::make_unique<IntegerToBinaryPass>());
    if (name == "le-to-eq-constraints" && args == 0)
        return Pass(std::make_unique<LeToEqConstraintsPass>());
    if (name == "equality-constraints-to-quadratic-penalty" && args == 1)
        return Pass(std::make_unique<EqualityConstraintsToQuadraticPenalty>(std::stod(words[1])));
    if (name == "constrained-to-unconstrained" && args == 1)
        return Pass(std::unique_ptr<PipelinePass>(
            std::make_unique<Pipeline>(to_unconstrained_binary_pipeline(std::stod(words[1])))));
    if (name == "check-specs" && args == 0) {
        ModelSpecs specs;
        specs.max_constraint_degree = 1;
        specs.vtypes = vtype_bits(std::array{Vtype::Binary, Vtype::Spin, Vtype::Integer});
        return Pass(std::make_unique<CheckModelSpecsAnalysis>(specs));
    }
    if (name == "change-sense" && args == 1) {
        if (std::optional<Sense> sense = parse_sense(words[1]))
            return Pass(std::make_unique<ChangeSensePass>(*sense));
    }
    if (name == "binary-spin" && (args == 1 || args == 2)) {
        std::optional<std::string> prefix;
        if (args == 2) prefix = words[2];
        if (std::optional<Vtype> v = vtype_named(words[1]))
            return Pass(std::make_unique<BinarySpinPass>(*v, prefix));
    }
    return std::nullopt;
}

template <class Map, class Fn>
void map_text(std::string& out, const Map& map, Fn value) {
    DebugSequence seq = DebugSequence::map(out);
    for (const auto& [key, v] : map) {
        std::string& item = seq.item();
        append_debug_quoted(item, key);
        item.append(": ");
        value(item, v);
    }
    seq.finish();
}

std::string value_text(const AnalysisValue& value) {
    std::string out;
    auto quoted = [](std::string& o, const std::string& s) { append_debug_quoted(o, s); };
    auto number = [](std::string& o, auto n) { o.append(std::to_string(n)); };
    std::visit(
        [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, IfElseInfo>) {
                DebugRecord(out, "IfElseInfo")
                    .field("fulfilled_condition", debug_bool(v.fulfilled_condition))
                    .finish();
            } else if constexpr (std::is_same_v<V, MaxBias>) {
                DebugRecord(out, "MaxBias").field("val", debug_float_text(v.val)).finish();
            } else if constexpr (std::is_same_v<V, BinarySpinInfo>) {
                DebugRecord record(out, "BinarySpinInfo");
                map_text(record.field("map"), v.map, quoted);
                record.field("old_vtype", to_text(v.old_vtype));
                record.field("new_vtype", to_text(v.new_vtype));
                record.finish();
            } else if constexpr (std::is_same_v<V, MinConstraintValues>) {
                DebugRecord record(out, "MinConstraintValues");
                map_text(record.field("vals"), v.vals,
                         [](std::string& o, double d) { append_debug_float(o, d); });
                record.finish();
            } else if constexpr (std::is_same_v<V, ModelSpecs>) {
                out = debug_text(v);
            } else if constexpr (std::is_same_v<V, NameList>) {
                DebugSequence seq = DebugSequence::list(out);
                for (const std::string& n : v) append_debug_quoted(seq.item(), n);
                seq.finish();
            } else if constexpr (std::is_same_v<V, IntegerToBinaryInfo>) {
                DebugRecord record(out, "IntegerToBinaryInfo");
                map_text(record.field("varmap"), v.varmap,
                         [&](std::string& o, const auto& inner) { map_text(o, inner, number); });
                map_text(record.field("offsetmap"), v.offsetmap, number);
                record.finish();
            } else {
                out = "HostObject";
            }
        },
        value);
    return out;
}

// The output of one case.
std::string run_case(const std::string& text) {
    std::vector<Pass> passes;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        constexpr std::string_view kDirective = "\\ pass: ";
        if (!line.starts_with(kDirective)) continue;
        std::istringstream words_in(line.substr(kDirective.size()));
        std::vector<std::string> words;
        for (std::string w; words_in >> w;) words.push_back(w);
        std::optional<Pass> pass = words.empty() ? std::nullopt : make_pass(words);
        if (!pass) {
            ADD_FAILURE() << "unknown pass directive: " << line;
            return {};
        }
        passes.push_back(std::move(*pass));
    }
    if (passes.empty()) ADD_FAILURE() << "no pass directive";
    Result<Model> model = translate::translate_lp(text);
    if (!model) return "error: " + model.error().message() + "\n";
    PassResult<IR> ir = PassManager(std::move(passes)).run(std::move(*model));
    if (!ir) {
        const ModelError* e = ir.error().model_error();
        return "error: " + (e ? e->message() : std::string("(host exception)")) + "\n";
    }
    std::string out;
    Result<std::string> lp = translate::back_translate_lp(ir->model);
    out = lp ? *lp : "error: " + lp.error().message();
    out += "\n";
    // The steps of a pipeline follow it, indented by two more blanks.
    auto steps = [&](auto& self, const std::vector<LogElement>& log, std::size_t depth) -> void {
        for (const LogElement& step : log) {
            out += std::format("\\ {}step {}: {}", std::string(depth, ' '), step.pass_name,
                               action_type_name(step.kind));
            // A transformation's value is the step's own record; an analysis's is in the cache.
            const AnalysisValue* value = step.stored.get();
            if (value == nullptr && step.kind == ActionType::DidAnalysis)
                value = ir->cache.get(step.pass_name);
            if (value != nullptr) out += " " + value_text(*value);
            out += "\n";
            if (step.components) self(self, *step.components, depth + 2);
        }
    };
    steps(steps, ir->execution_log, 0);
    return out;
}

TEST(PassGolden, EveryCase) {
    const std::filesystem::path folder = std::filesystem::path(QM_TEST_DATA) / "passes";
    std::vector<std::filesystem::path> inputs;
    for (const auto& file : std::filesystem::directory_iterator(folder))
        if (file.path().extension() == ".in") inputs.push_back(file.path());
    std::ranges::sort(inputs);
    ASSERT_FALSE(inputs.empty());
    const char* update = std::getenv("QM_GOLDEN_UPDATE");
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.filename().string());
        const std::string out = run_case(read(input));
        auto expected_file = std::filesystem::path(input).replace_extension(".out");
        if (update != nullptr && std::string(update) == "1")
            std::ofstream(expected_file, std::ios::binary) << out;
        EXPECT_EQ(out, read(expected_file));
    }
}

}  // namespace
}  // namespace qm::transform
