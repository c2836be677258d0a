// The MPS reader and writer beside HiGHS and GLPK on the same bytes.
//
//   model: 10^5 variables (a third Binary, a third Integer in [-5, 20], a third Real in [0, 100]),
//          5 * 10^4 constraints of 20 terms each (10^6 nonzeros), integer coefficients, an
//          objective over every variable: the generated model of the LP benchmark, written by our
//          MPS writer (about 30 MB).
//   ours:    write_mps (from the model), translate_mps (to a model, from the text in memory);
//   HiGHS:   Highs.readModel and Highs.writeModel (through highspy), timed inside Python;
//   glpsol:  glpsol --freemps FILE --check (reading and checking only), on the same file without
//            its OBJSENSE lines (glpsol refuses them), timed around the process.
// Each side is timed in the same run, on the same file; the ratios are peer time / our time
// (goals: reading >= 5x HiGHS and >= 8x glpsol, writing >= 4x HiGHS).
// Times are in milliseconds: the best of several runs (median and worst beside it).
// Usage: bench_mps [runs] [only]   where `only` (write or read) repeats that one measure, for a
// profiler, and skips the peers (`ours` times both of ours as the full run does, without peers);
// bench_mps --native FILE RUNS prints the native read and write times of FILE.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/model/model.hpp"
#include "translate/mps/mps.hpp"
#include "translate/mps/mps_reader.hpp"
#include "translate/mps/mps_writer.hpp"
#include "translate/text_file.hpp"

namespace {

using namespace qm;
using Clock = std::chrono::steady_clock;

struct RunTimes {
    double best = 0, median = 0, worst = 0;
};

RunTimes summary(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return {ms.front(), ms[ms.size() / 2], ms.back()};
}

template <class Fn>
RunTimes time_runs(int runs, Fn&& fn) {
    std::vector<double> ms;
    for (int r = 0; r < runs; ++r) {
        const auto t0 = Clock::now();
        fn();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    return summary(std::move(ms));
}

std::string spread(const RunTimes& t) {
    char buf[80];
    std::snprintf(buf, sizeof buf, "%.1f (%.1f, %.1f)", t.best, t.median, t.worst);
    return buf;
}

Model build_model() {
    constexpr int kVars = 100'000, kRows = 50'000, kTerms = 20;
    std::mt19937_64 rng(42);
    Model model = Model::with_new_environment("generated");
    std::vector<std::uint32_t> vars;
    for (int k = 0; k < kVars; ++k) {
        const std::string name = "x" + std::to_string(k);
        switch (k % 3) {
            case 0:
                vars.push_back(model.add_variable(name, Vtype::Binary).value().index);
                break;
            case 1:
                vars.push_back(
                    model.add_variable(name, Vtype::Integer, LazyBounds{Bound(-5.0), Bound(20.0)})
                        .value()
                        .index);
                break;
            default:
                vars.push_back(
                    model.add_variable(name, Vtype::Real, LazyBounds{Bound(0.0), Bound(100.0)})
                        .value()
                        .index);
        }
    }
    Expression objective(model.environment());
    for (const auto v : vars)
        objective.linear_mut().add_term(v, 1.0 + static_cast<double>(rng() % 9));
    if (!model.set_objective(std::move(objective))) std::abort();
    for (int r = 0; r < kRows; ++r) {
        Expression lhs(model.environment());
        for (int t = 0; t < kTerms; ++t)
            lhs.linear_mut().add_term(vars[rng() % kVars], static_cast<double>(rng() % 19) - 9.0);
        auto c = Constraint::make(std::move(lhs), r % 2 ? Comparator::Le : Comparator::Ge,
                                  static_cast<double>(rng() % 100), "r" + std::to_string(r));
        if (!c || !model.constraints_mut().add_constraint(std::move(*c))) std::abort();
    }
    return model;
}

// Runs a shell command; its standard output.
std::string run(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

}  // namespace

// The native times of reading `file` (read_text_file + translate_mps) and of writing its model
// (back_translate_mps into a string), best of `runs`: "read_ms write_ms" (for
// bench/translators.py).
int native_times(const std::string& file, int runs) {
    std::optional<Model> model;
    const RunTimes read = time_runs(
        runs, [&] { model = *translate::translate_mps(*translate::read_text_file(file)); });
    const RunTimes write = time_runs(runs, [&] { (void)*translate::back_translate_mps(*model); });
    std::printf("%.3f %.3f\n", read.best, write.best);
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--native")
        return native_times(argv[2], std::max(1, std::atoi(argv[3])));
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string only = argc > 2 ? argv[2] : "";
    std::size_t checksum = 0;

    const Model model = build_model();
    std::string text = translate::write_mps(model).value();
    if (only == "write") {
        (void)time_runs(runs, [&] { checksum += translate::write_mps(model)->size(); });
        return checksum == 0 ? 1 : 0;
    }
    if (only == "read") {
        (void)time_runs(runs,
                        [&] { checksum += translate::translate_mps(text)->constraints().size(); });
        return checksum == 0 ? 1 : 0;
    }
    const RunTimes write =
        time_runs(runs, [&] { checksum += translate::write_mps(model)->size(); });
    const RunTimes read =
        time_runs(runs, [&] { checksum += translate::translate_mps(text)->constraints().size(); });
    // The stages of reading.
    std::optional<translate::MpsData> data;
    const RunTimes parse = time_runs(1, [&] { data = *translate::parse_mps(text); });
    const RunTimes build =
        time_runs(1, [&] { checksum += translate::build_mps_model(*data)->constraints().size(); });

    const auto dir = std::filesystem::temp_directory_path() / "qm_bench_mps";
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "model.mps").string();
    const std::string stripped_file = (dir / "model_glpk.mps").string();
    if (!translate::write_text_file(file, text)) std::abort();
    {
        std::string stripped;
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line))
            if (line != "OBJSENSE" && line != " MAX" && line != " MIN") stripped += line + "\n";
        if (!translate::write_text_file(stripped_file, stripped)) std::abort();
    }

    std::printf("model: %.1f MB of MPS text, %zu constraints\n", text.size() / 1e6,
                model.constraints().size());
    std::printf("times in ms: best (median, worst) of %d runs; ratio = peer / ours\n", runs);
    std::printf("%-36s %28s %8s\n", "", "ms", "ratio");
    std::printf("%-36s %28s\n", "read, ours (translate_mps)", spread(read).c_str());
    std::printf("%-36s %28s\n", "write, ours (write_mps)", spread(write).c_str());
    std::printf("  read stages: parse %.1f ms, model %.1f ms\n", parse.best, build.best);
    if (only == "ours") return checksum == 0 ? 1 : 0;

    // HiGHS through highspy: each run a fresh Highs object; prints "read_ms write_ms" per run.
    const std::string script =
        "import sys, time, highspy\n"
        "for _ in range(int(sys.argv[2])):\n"
        "    h = highspy.Highs(); h.setOptionValue('output_flag', False)\n"
        "    t0 = time.perf_counter(); h.readModel(sys.argv[1]); t1 = time.perf_counter()\n"
        "    h.writeModel(sys.argv[1] + '.highs.mps'); t2 = time.perf_counter()\n"
        "    print((t1 - t0) * 1e3, (t2 - t1) * 1e3)\n";
    const std::string script_file = (dir / "highs_times.py").string();
    if (!translate::write_text_file(script_file, script)) std::abort();
    std::istringstream highs(run("cd " + dir.string() + " && python3.14 " + script_file + " " +
                                 file + " " + std::to_string(runs) + " 2>/dev/null"));
    std::vector<double> highs_read, highs_write;
    double r = 0, w = 0;
    while (highs >> r >> w) highs_read.push_back(r), highs_write.push_back(w);
    if (!highs_read.empty()) {
        const RunTimes hr = summary(highs_read), hw = summary(highs_write);
        std::printf("%-36s %28s %8.2f  (goal >= 5)\n", "read, HiGHS readModel", spread(hr).c_str(),
                    hr.best / read.best);
        std::printf("%-36s %28s %8.2f  (goal >= 4)\n", "write, HiGHS writeModel",
                    spread(hw).c_str(), hw.best / write.best);
    } else {
        std::printf("HiGHS (highspy) missing: skipped\n");
    }
    if (std::system("command -v glpsol >/dev/null 2>&1") == 0) {
        const RunTimes g = time_runs(std::min(runs, 3), [&] {
            checksum += run("glpsol --freemps " + stripped_file + " --check 2>&1").size();
        });
        std::printf("%-36s %28s %8.2f  (goal >= 8)\n", "read, glpsol --freemps --check",
                    spread(g).c_str(), g.best / read.best);
    } else {
        std::printf("glpsol missing: skipped\n");
    }
    std::filesystem::remove_all(dir);
    return checksum == 0 ? 1 : 0;
}
