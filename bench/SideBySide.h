#pragma once

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

namespace GAME::Bench {

// Two sides of a comparison, timed round after round until their ratio settles. Each round runs
// both sides once, the first side first in even rounds and the second first in odd ones, so that
// neither always finds the caches and the heap as the other left them; before each side the
// caller's reset runs and the heap gives its free memory back, so that neither side works in
// memory the other just freed. The figure is the ratio of the sides' median times; it has
// settled when the ratio after each of the last rounds lies within 3% of the latest one.
class SideBySide {
public:
    explicit SideBySide(int minRounds = 8, int maxRounds = 200, double maxSeconds = 30.0)
        : minRounds_(minRounds), maxRounds_(maxRounds), maxSeconds_(maxSeconds)
    {
    }

    // Runs rounds until the ratio has settled, or the round or time limit is reached. Each side
    // returns false when it did not do its work, which stops the rounds (Failed() then says so).
    // `reset` runs, untimed, before each side.
    template <class First, class Second, class Reset>
    void Run(First&& first, Second&& second, Reset&& reset)
    {
        const auto start = std::chrono::steady_clock::now();
        while (!failed_ && !Settled() && int(firstSeconds_.size()) < maxRounds_ &&
               Seconds(start, std::chrono::steady_clock::now()) < maxSeconds_) {
            const bool firstLeads = firstSeconds_.size() % 2 == 0;
            double a = 0;
            double b = 0;
            if (firstLeads) {
                failed_ = !Time(first, reset, a) || !Time(second, reset, b);
            } else {
                failed_ = !Time(second, reset, b) || !Time(first, reset, a);
            }
            if (failed_)
                break;
            firstSeconds_.push_back(a);
            secondSeconds_.push_back(b);
            ratios_.push_back(Median(firstSeconds_) / Median(secondSeconds_));
        }
    }

    bool Failed() const { return failed_; }
    bool Settled() const
    {
        constexpr std::size_t kLast = 5;
        if (int(ratios_.size()) < minRounds_ || ratios_.size() < kLast)
            return false;
        const double latest = ratios_.back();
        return std::all_of(ratios_.end() - kLast, ratios_.end(),
                           [&](double ratio) { return std::abs(ratio - latest) <= 0.03 * latest; });
    }
    int Rounds() const { return int(firstSeconds_.size()); }
    double FirstSeconds() const { return Median(firstSeconds_); }
    double SecondSeconds() const { return Median(secondSeconds_); }
    // The first side's median time over the second's: above 1 when the first is slower.
    double Ratio() const { return ratios_.empty() ? 0.0 : ratios_.back(); }

    // The counters "<first>_us", "<second>_us" (medians, per round), "<first>_vs_<second>", the
    // rounds run and whether the ratio settled.
    void Report(benchmark::State& state, const std::string& first, const std::string& second) const
    {
        state.counters[first + "_us"] = 1e6 * FirstSeconds();
        state.counters[second + "_us"] = 1e6 * SecondSeconds();
        state.counters[first + "_vs_" + second] = Ratio();
        state.counters["rounds"] = Rounds();
        state.counters["settled"] = Settled() ? 1 : 0;
    }

private:
    template <class Side, class Reset>
    static bool Time(Side& side, Reset& reset, double& seconds)
    {
        reset();
        malloc_trim(0);
        const auto start = std::chrono::steady_clock::now();
        const bool done = side();
        seconds = Seconds(start, std::chrono::steady_clock::now());
        return done;
    }

    static double Seconds(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
    {
        return std::chrono::duration<double>(to - from).count();
    }

    static double Median(std::vector<double> values)
    {
        if (values.empty())
            return 0.0;
        const auto middle = values.begin() + std::ptrdiff_t(values.size() / 2);
        std::nth_element(values.begin(), middle, values.end());
        return *middle;
    }

    const int minRounds_;
    const int maxRounds_;
    const double maxSeconds_;
    bool failed_ = false;
    std::vector<double> firstSeconds_;
    std::vector<double> secondSeconds_;
    std::vector<double> ratios_;
};

} // namespace GAME::Bench
