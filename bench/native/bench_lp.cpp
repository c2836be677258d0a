// The LP reader and writer against HiGHS and GLPK on the same bytes.
//
//   model: 10^5 variables (Real in [0, u], every tenth Integer, every tenth Binary), an objective
//          with a term per variable, 5 * 10^4 rows of 20 terms (10^6 nonzeros), integer
//          coefficients; about 13.5 MB of LP text.
//   ours:  back_translate_lp into a string; read_text_file + translate_lp of the file written;
//          the same file with every row wrapped over 20 lines (linear time per row).
//   peers: HiGHS (highspy: Highs.readModel of the file, Highs.writeModel to LP), glpsol --lp FILE
//          --check. Each runs in its own process; a peer that is absent is left out.
//
// Memory: the reader's peak resident growth, less the model's, against the file's size (the peak
// is reset through /proc/self/clear_refs before reading).
// Times are the best of several runs, in milliseconds; the ratios are peer time / our time.
// Usage: bench_lp [runs] [dir] [write|read]   (the last repeats only that measure, for a profiler)
//        bench_lp --native FILE RUNS           (native read and write times of FILE)
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <format>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/model/model.hpp"
#include "translate/lp/lp.hpp"
#include "translate/lp/lp_reader.hpp"
#include "translate/text_file.hpp"

namespace {

using namespace qm;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kVariables = 100'000;
constexpr std::size_t kRows = 50'000;
constexpr std::size_t kTermsPerRow = 20;

Model make_model() {
    Model m(std::string("bench"), Sense::Minimize, ArcEnv::create());
    const ArcEnv& env = m.environment();
    std::mt19937_64 rng(35);
    for (std::size_t k = 0; k < kVariables; ++k) {
        const std::string name = std::format("x{}", k);
        if (k % 10 == 0)
            env.add_variable(name, Vtype::Binary).value();
        else if (k % 10 == 1)
            env.add_variable(name, Vtype::Integer, LazyBounds{Bound(0.0), Bound(100.0)}).value();
        else
            env.add_variable(name, Vtype::Real, LazyBounds{Bound(0.0), Bound(double(1 + k % 50))})
                .value();
    }
    Expression objective(env);
    for (uint32_t k = 0; k < kVariables; ++k)
        objective.linear_mut().add_term(k, double(1 + rng() % 99));
    (void)m.set_objective(std::move(objective));
    ConstraintCollection rows;
    rows.reserve(kRows);
    for (std::size_t r = 0; r < kRows; ++r) {
        Expression lhs(env);
        for (std::size_t t = 0; t < kTermsPerRow; ++t)
            lhs.linear_mut().add_term(uint32_t(rng() % kVariables),
                                      double(int(rng() % 199) - 99) + (t == 0 ? 0.5 : 0.0));
        (void)rows.add_constraint(*Constraint::make(std::move(lhs),
                                                    r % 2 ? Comparator::Le : Comparator::Ge,
                                                    double(rng() % 1000), std::format("r{}", r)));
    }
    (void)m.set_constraints(std::move(rows));
    return m;
}

double millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double best_of(int runs, const std::function<void()>& f) {
    double best = 1e300;
    for (int k = 0; k < runs; ++k) {
        const auto t0 = Clock::now();
        f();
        best = std::min(best, millis(Clock::now() - t0));
    }
    return best;
}

// Runs a shell command; its wall time in milliseconds, or nothing when it failed.
std::optional<double> timed_command(const std::string& command) {
    const auto t0 = Clock::now();
    const int status = std::system(command.c_str());
    if (status != 0) return std::nullopt;
    return millis(Clock::now() - t0);
}

// The number a command prints (its last line), or nothing.
std::optional<double> command_number(const std::string& command) {
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return std::nullopt;
    std::string out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p)) out = buffer;
    if (::pclose(p) != 0 || out.empty()) return std::nullopt;
    return std::strtod(out.c_str(), nullptr);
}

std::size_t status_kb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0)
            return std::strtoull(line.c_str() + std::strlen(field), nullptr, 10);
    return 0;
}

void print_ratio(const char* what, std::optional<double> peer, double ours, double goal) {
    if (!peer) {
        std::printf("  %-34s  (peer absent)\n", what);
        return;
    }
    std::printf("  %-34s  %9.1f ms vs ours %8.1f ms: %6.1fx (goal >= %.0fx)\n", what, *peer, ours,
                *peer / ours, goal);
}

}  // namespace

// The peak resident growth of reading `file`, against the model's heap and the file's size.
int measure_memory(const std::string& file) {
    std::ofstream("/proc/self/clear_refs") << "5";
    const std::size_t base_kb = status_kb("VmRSS:");
    const std::size_t heap_before = ::mallinfo2().uordblks + ::mallinfo2().hblkhd;
    std::size_t bytes = 0;
    std::optional<Model> model;
    {
        const std::string text = *translate::read_text_file(file);
        bytes = text.size();
        model = *translate::translate_lp(text);
    }
    const double peak_mb = double(status_kb("VmHWM:") - base_kb) / 1024;
    const double model_mb =
        double(::mallinfo2().uordblks + ::mallinfo2().hblkhd - heap_before) / (1 << 20);
    const double file_mb = double(bytes) / (1 << 20);
    std::printf("peak %.1f MB = model %.1f MB + %.2f x the file of %.1f MB (goal <= 3x)\n", peak_mb,
                model_mb, (peak_mb - model_mb) / file_mb, file_mb);
    return 0;
}

// The native times of reading `file` (read_text_file + translate_lp) and of writing its model
// (back_translate_lp into a string), best of `runs`: "read_ms write_ms" (for bench/translators.py).
int native_times(const std::string& file, int runs) {
    std::optional<Model> model;
    const double read_ms =
        best_of(runs, [&] { model = *translate::translate_lp(*translate::read_text_file(file)); });
    const double write_ms = best_of(runs, [&] { (void)*translate::back_translate_lp(*model); });
    std::printf("%.3f %.3f\n", read_ms, write_ms);
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--memory") return measure_memory(argv[2]);
    if (argc == 4 && std::string(argv[1]) == "--native")
        return native_times(argv[2], std::max(1, std::atoi(argv[3])));
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::string dir = argc > 2 ? argv[2] : "/tmp";
    const std::string only = argc > 3 ? argv[3] : "";
    const std::string file = dir + "/qm_bench_lp.lp";
    const std::string wrapped_file = dir + "/qm_bench_lp_wrapped.lp";
    const std::string peer_out = dir + "/qm_bench_lp_highs_out.lp";

    std::size_t bytes = 0;
    double write_ms = 0;
    {
        const Model model = make_model();
        std::string text;
        write_ms = best_of(runs, [&] { text = *translate::back_translate_lp(model); });
        bytes = text.size();
        (void)translate::write_text_file(file, text);
        if (only == "write") {  // for a profiler
            for (int k = 0; k < 20 * runs; ++k) text = *translate::back_translate_lp(model);
            return 0;
        }
        // Every row over many lines: a line feed before every "+" and "-".
        std::string wrapped;
        wrapped.reserve(text.size() * 11 / 10);
        for (char c : text) {
            if (c == '+' || c == '-') wrapped += "\n ";
            wrapped += c;
        }
        (void)translate::write_text_file(wrapped_file, wrapped);
    }
    auto read = [](const std::string& path) {
        auto text = translate::read_text_file(path);
        auto model = translate::translate_lp(*text);
        if (!model) {
            std::fprintf(stderr, "read failed: %s\n", model.error().message().c_str());
            std::exit(1);
        }
        return std::move(*model);
    };
    if (only == "read") {  // for a profiler
        for (int k = 0; k < 20 * runs; ++k) (void)read(file);
        return 0;
    }
    const double read_ms = best_of(runs, [&] { (void)read(file); });
    {
        // The stages of reading.
        const std::string text = *translate::read_text_file(file);
        std::optional<translate::LpSections> sections;
        const double sections_ms =
            best_of(1, [&] { sections = *translate::parse_lp_sections(text); });
        const double build_ms =
            best_of(1, [&] { (void)*translate::build_lp_model(std::move(*sections)); });
        std::printf("  read stages: sections %.1f ms, model %.1f ms\n", sections_ms, build_ms);
    }
    const double wrapped_ms = best_of(runs, [&] { (void)read(wrapped_file); });

    // Memory of one read, in a fresh process (this one's heap keeps what the writer freed).
    std::string memory = "(not measured)";
    if (FILE* p = ::popen(("/proc/" + std::to_string(::getpid()) + "/exe --memory " + file).c_str(),
                          "r")) {
        char line[256] = {};
        if (std::fgets(line, sizeof line, p)) memory = line;
        ::pclose(p);
    }
    const double file_mb = double(bytes) / (1 << 20);
    std::printf("LP text: %.1f MB, %zu variables, %zu rows, %zu nonzeros\n", file_mb, kVariables,
                kRows, kRows * kTermsPerRow);
    std::printf("  ours: write %.1f ms, read %.1f ms, read with rows over 20 lines %.1f ms\n",
                write_ms, read_ms, wrapped_ms);
    std::printf("  read memory: %s", memory.c_str());

    const std::string py =
        "python3.14 -c 'import sys, time, highspy; h = highspy.Highs(); "
        "h.setOptionValue(\"output_flag\", False); "
        "t = time.perf_counter(); h.readModel(sys.argv[1]); r = time.perf_counter() - t; "
        "t = time.perf_counter(); h.writeModel(sys.argv[2]); w = time.perf_counter() - t; "
        "print(r * 1000 if sys.argv[3] == \"r\" else w * 1000)' ";
    const std::optional<double> highs_read =
        command_number(py + file + " " + peer_out + " r 2>/dev/null");
    const std::optional<double> highs_write =
        command_number(py + file + " " + peer_out + " w 2>/dev/null");
    const std::optional<double> glpk_read =
        timed_command("glpsol --lp " + file + " --check > /dev/null 2>&1");
    print_ratio("HiGHS readModel / our read", highs_read, read_ms, 20);
    print_ratio("glpsol --check / our read", glpk_read, read_ms, 6);
    print_ratio("HiGHS writeModel (LP) / our write", highs_write, write_ms, 5);
    std::remove(file.c_str());
    std::remove(wrapped_file.c_str());
    std::remove(peer_out.c_str());
    return 0;
}
