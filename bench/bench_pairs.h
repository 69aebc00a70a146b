// A main for programs whose baseline is a benchmark of its own (a plain
// recv loop beside the TCP client, malloc beside the pool ...): it runs the
// benchmarks as BENCHMARK_MAIN does, then prints one summary line per pair
// measured in this run,
//
//   ratio BM_TcpClientReceive/real_time: now 61700 items_per_second,
//         baseline 64400 (BM_RawSocketReceive/real_time), ratio 0.958
//
// where ratio is now / baseline of the field named. A pair is matched by
// name: the baseline's name is the figure's with the first part (the
// function) replaced, so arguments pair with the same arguments.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace tarsabench {

struct Pair {
    std::string figure;    // the function's name, BM_...
    std::string baseline;  // the baseline's function name
    std::string field;     // "real_time" or a counter (items_per_second ...)
};

class PairReporter : public benchmark::ConsoleReporter {
public:
    // Plain lines as BENCHMARK_MAIN prints them: colour on a terminal only.
    explicit PairReporter(std::vector<Pair> pairs)
        : ConsoleReporter(::isatty(STDOUT_FILENO) != 0 ? OO_Color : OO_None), m_pairs(std::move(pairs))
    {
    }

    void ReportRuns(std::vector<Run> const& runs) override
    {
        for (Run const& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                m_runs[run.benchmark_name()] = run;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (auto const& entry : m_runs) {
            for (Pair const& pair : m_pairs) {
                std::string const& name = entry.first;
                if (name.compare(0, pair.figure.size(), pair.figure) != 0 ||
                    (name.size() > pair.figure.size() && name[pair.figure.size()] != '/')) {
                    continue;
                }
                const std::string baselineName = pair.baseline + name.substr(pair.figure.size());
                auto baseline = m_runs.find(baselineName);
                if (baseline == m_runs.end()) {
                    continue;
                }
                const double now = Value(entry.second, pair.field);
                const double base = Value(baseline->second, pair.field);
                std::printf("ratio %s: now %g %s, baseline %g (%s), ratio %.3f\n", name.c_str(), now,
                            pair.field.c_str(), base, baselineName.c_str(), base != 0 ? now / base : 0.0);
            }
        }
        std::fflush(stdout);
    }

private:
    static double Value(Run const& run, std::string const& field)
    {
        if (field == "real_time") {
            return run.GetAdjustedRealTime();
        }
        auto counter = run.counters.find(field);
        return counter == run.counters.end() ? 0 : counter->second.value;
    }

    std::vector<Pair> m_pairs;
    std::map<std::string, Run> m_runs;
};

inline int PairedMain(int argc, char** argv, std::vector<Pair> pairs)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    PairReporter reporter(std::move(pairs));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace tarsabench

// BENCHMARK_MAIN with the pairs' summary lines.
#define TARSA_BENCHMARK_PAIRED_MAIN(...)                            \
    int main(int argc, char** argv)                                 \
    {                                                               \
        return tarsabench::PairedMain(argc, argv, {__VA_ARGS__});   \
    }
