#pragma once

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace GAME::Bench {

// The two sides of a ratio benchmark, timed in rounds. A round runs each side once, the side that
// goes first alternating from round to round; each side makes, uses and frees its own state inside
// its function, so that neither runs among the other's memory. Rounds go on until the ratio has
// settled (the median ratio is known within the tolerance: see Settled) or the round limit is
// reached. The figures are medians, so that a round the machine slowed down decides nothing.
// The ratio settles from round 6 at the earliest (the first round count with a confidence
// interval for the median), whatever minRounds says below that.
struct PairedOptions {
    int minRounds = 5;
    int maxRounds = 41;
    double tolerance = 0.02;
};

struct PairedResult {
    double aSeconds = 0; // median of the rounds
    double bSeconds = 0;
    double ratio = 0; // median of the rounds' a / b: a's cost over b's
    int rounds = 0;
    bool settled = false;
    bool failed = false; // a side reported that it did not do its work
};

inline double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : 0.5 * (values[middle - 1] + values[middle]);
}

// How many of the sorted rounds lie outside the median's 95% confidence interval at each end:
// the largest k for which fewer than k of n rounds fall below the true median with a chance of
// at most 2.5% (a binomial of n halves, whatever the rounds' distribution). 0 when n rounds are
// too few for such an interval (n < 6).
inline int MedianIntervalTrim(int n)
{
    double below = 0; // the chance that fewer than k rounds fall below
    double exactly = std::ldexp(1.0, -n); // the chance that exactly k do
    int k = 0;
    while (k < n && below + exactly <= 0.025) {
        below += exactly;
        ++k;
        exactly *= static_cast<double>(n - k + 1) / k;
    }
    return k;
}

// Whether the ratios of the rounds so far have settled: at least minRounds rounds, and the 95%
// confidence interval of their median (the order statistics of MedianIntervalTrim) no wider than
// the tolerance on each side of the median. The interval narrows only as rounds agree, so noisy
// rounds cannot pass by chance agreement of two medians: they run on to the round limit.
inline bool Settled(const std::vector<double>& ratios, const PairedOptions& options)
{
    const int n = static_cast<int>(ratios.size());
    if (n < options.minRounds)
        return false;
    const int trim = MedianIntervalTrim(n);
    if (trim == 0)
        return false;
    std::vector<double> sorted = ratios;
    std::sort(sorted.begin(), sorted.end());
    const double low = sorted[static_cast<std::size_t>(trim - 1)];
    const double high = sorted[static_cast<std::size_t>(n - trim)];
    return high - low <= 2 * options.tolerance * Median(sorted);
}

// `a` and `b` each run one round of their side and return its seconds (or its seconds per unit
// of work), or a negative value when the side did not do all of its work; after each round
// `sameWork` says whether the two sides did the same job. Either failing stops the run, failed.
template <class A, class B, class SameWork>
PairedResult RunPaired(A&& a, B&& b, SameWork&& sameWork, const PairedOptions& options)
{
    PairedResult result;
    std::vector<double> aTimes;
    std::vector<double> bTimes;
    std::vector<double> ratios;
    for (int round = 0; round < options.maxRounds; ++round) {
        double aSeconds = 0;
        double bSeconds = 0;
        if (round % 2 == 0) {
            aSeconds = a();
            bSeconds = aSeconds < 0 ? 0 : b();
        } else {
            bSeconds = b();
            aSeconds = bSeconds < 0 ? 0 : a();
        }
        if (aSeconds < 0 || bSeconds < 0 || bSeconds == 0 || !sameWork()) {
            result.failed = true;
            return result;
        }
        aTimes.push_back(aSeconds);
        bTimes.push_back(bSeconds);
        ratios.push_back(aSeconds / bSeconds);
        if (Settled(ratios, options)) {
            result.settled = true;
            break;
        }
    }
    result.aSeconds = Median(aTimes);
    result.bSeconds = Median(bTimes);
    result.ratio = Median(ratios);
    result.rounds = static_cast<int>(ratios.size());
    return result;
}

// The same, for sides whose work is checked inside each side.
template <class A, class B>
PairedResult RunPaired(A&& a, B&& b, const PairedOptions& options = {})
{
    return RunPaired(std::forward<A>(a), std::forward<B>(b), [] { return true; }, options);
}

// Seconds of wall time that `work` takes.
template <class Work>
double WallSeconds(Work&& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One round of a side that does not time itself: `reset` runs untimed and the heap gives its free
// memory back before the side starts, so that it never works in memory the other side just freed.
// The side returns whether it did all of its work; the round's seconds, or -1 when it did not.
template <class Reset, class Side>
double IsolatedRound(Reset&& reset, Side&& side)
{
    reset();
    malloc_trim(0);
    bool done = false;
    const double seconds = WallSeconds([&] { done = side(); });
    return done ? seconds : -1.0;
}

// The counters "<a>_us" and "<b>_us" (median seconds of a round), "<a>_vs_<b>" (a's cost over
// b's), the rounds run and whether the ratio settled.
inline void ReportPaired(benchmark::State& state, const PairedResult& result, const std::string& a,
                         const std::string& b)
{
    state.counters[a + "_us"] = 1e6 * result.aSeconds;
    state.counters[b + "_us"] = 1e6 * result.bSeconds;
    state.counters[a + "_vs_" + b] = result.ratio;
    state.counters["rounds"] = result.rounds;
    state.counters["settled"] = result.settled ? 1 : 0;
}

// How a paired benchmark's iteration is timed. Under UseManualTime its time is a's median round
// (b's with `ofB`), times `times` and over `over` where the iteration stands for another amount
// of work than a side's figure (a side that gives one query's seconds; an iteration that is one
// frame of a round of many). A benchmark without manual time keeps its loop's own wall time:
// kWallTime.
struct IterationTime {
    double times = 1;
    double over = 1;
    bool manual = true;
    bool ofB = false;

    double Of(const PairedResult& result) const { return (ofB ? result.bSeconds : result.aSeconds) * times / over; }
};

inline constexpr IterationTime kWallTime{.manual = false};

// Skips the benchmark with `failure`: its text, or a function that gives the text once the run
// has failed (for a text that tells what went wrong).
template <class Failure>
void SkipPaired(benchmark::State& state, Failure& failure)
{
    if constexpr (std::is_invocable_v<Failure&>) {
        const std::string text = failure();
        state.SkipWithError(text.c_str());
    } else {
        state.SkipWithError(failure);
    }
}

// Runs the two sides through RunPaired as the benchmark's iteration, timed as `time` says. A run
// that fails skips the benchmark with `failure` (see SkipPaired). The result, or nothing when the
// run failed.
template <class Failure, class A, class B, class SameWork>
std::optional<PairedResult> RunPairedBenchmark(benchmark::State& state, Failure&& failure, A&& a, B&& b,
                                               SameWork&& sameWork, const PairedOptions& options,
                                               IterationTime time = {})
{
    PairedResult result;
    for (auto _ : state) {
        result = RunPaired(a, b, sameWork, options);
        if (result.failed) {
            SkipPaired(state, failure);
            return std::nullopt;
        }
        if (time.manual)
            state.SetIterationTime(time.Of(result));
    }
    return result;
}

// The same, for sides whose work is checked inside each side.
template <class Failure, class A, class B>
std::optional<PairedResult> RunPairedBenchmark(benchmark::State& state, Failure&& failure, A&& a, B&& b,
                                               const PairedOptions& options = {}, IterationTime time = {})
{
    return RunPairedBenchmark(
        state, std::forward<Failure>(failure), std::forward<A>(a), std::forward<B>(b), [] { return true; }, options,
        time);
}

struct TwoPairings {
    PairedResult first;
    PairedResult second;
};

// Two pairings that share a side (one form against two others, or two against one) as the
// benchmark's iteration: `first` and `second` each run their pairing (RunPaired) and give its
// result; the second runs only when the first did not fail. The iteration is timed by the first
// pairing, as `time` says. A pairing that fails skips the benchmark with `failure` (see
// SkipPaired). Both results, or nothing when either failed.
template <class Failure, class First, class Second>
std::optional<TwoPairings> RunTwoPairingsBenchmark(benchmark::State& state, Failure&& failure, First&& first,
                                                   Second&& second, IterationTime time = {})
{
    TwoPairings results;
    for (auto _ : state) {
        results.first = first();
        results.second = results.first.failed ? results.first : second();
        if (results.first.failed || results.second.failed) {
            SkipPaired(state, failure);
            return std::nullopt;
        }
        if (time.manual)
            state.SetIterationTime(time.Of(results.first));
    }
    return results;
}

} // namespace GAME::Bench
