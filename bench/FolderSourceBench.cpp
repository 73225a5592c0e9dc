// Opening files of a mounted folder that were written after the folder was attached (as levels
// saved into a mounted folder are), against fopen of the very same paths: 300 opens of
// "levels/row/rNNNNN.lvl" with 10 to 10,000 files in that folder. An open that is not in the
// attach-time listing finds each part of its name on disk; it must cost the same whatever else
// the folder holds ("folder_us_per_open" the same at every size), so "folder_vs_fopen" (the
// folder source's time over fopen's) stays where it is at 10 files. BM_FolderMissingAgainstFopen
// does the same with 300 names of files that are not there, in a folder left alone for the folder
// source's settling time (FolderNameCache): one look-up answers each, at every size.
#include "data/files/File.h"
#include "data/files/FileSourceDirectory.h"
#include "data/files/FolderNameCache.h"

#include "PairedRounds.h"
#include "support/TempFolder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using GAME::TestSupport::TempFolder;

constexpr int kOpens = 300;

// A folder attached with only a readme in "levels/row", then `count` levels written into it.
struct LevelFolder {
    TempFolder folder;
    GAME::FileSourceDirectory source;
    std::vector<std::string> levels;

    bool Make(int count)
    {
        folder.Write("levels/row/readme.txt", "the folder exists before the attach");
        if (!source.Attach(folder.Path().string()))
            return false;
        for (int i = 0; i < count; ++i)
            levels.push_back(Name('r', i));
        for (const std::string& level : levels)
            folder.Write(level, "level");
        return true;
    }

    static std::string Name(char prefix, int i)
    {
        char name[64];
        std::snprintf(name, sizeof(name), "levels/row/%c%05d.lvl", prefix, i);
        return name;
    }
};

// 300 opens of `names` through the folder source against fopen of the same paths; each side
// counts the opens that found a file of 5 bytes and must count `expected`.
void RunOpens(benchmark::State& state, GAME::FileSourceDirectory& source, const std::vector<std::string>& names,
              int expected)
{
    std::vector<std::string> paths;
    for (const std::string& name : names)
        paths.push_back(source.GetRoot() + name);
    const auto throughSource = [&] {
        int found = 0;
        for (const std::string& name : names) {
            GAME::File* file = source.OpenFile(name, GAME::FILE_MODE_READ);
            found += file != nullptr && file->GetLength() == 5 ? 1 : 0;
            source.CloseFile(file);
        }
        return found == expected;
    };
    const auto throughFopen = [&] {
        int found = 0;
        for (const std::string& path : paths) {
            std::FILE* file = std::fopen(path.c_str(), "rb");
            found += file != nullptr ? 1 : 0;
            if (file != nullptr)
                std::fclose(file);
        }
        return found == expected;
    };
    const auto noReset = [] {};
    const auto result = GAME::Bench::RunPairedBenchmark(
        state, "a side did not find what was there", [&] { return GAME::Bench::IsolatedRound(noReset, throughSource); },
        [&] { return GAME::Bench::IsolatedRound(noReset, throughFopen); }, {}, GAME::Bench::kWallTime);
    if (!result)
        return;
    GAME::Bench::ReportPaired(state, *result, "folder", "fopen");
    state.counters["folder_us_per_open"] = 1e6 * result->aSeconds / static_cast<double>(names.size());
    state.counters["fopen_us_per_open"] = 1e6 * result->bSeconds / static_cast<double>(names.size());
}

void BM_FolderOpenAgainstFopen(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    LevelFolder made;
    if (!made.Make(count)) {
        state.SkipWithError("the folder did not attach");
        return;
    }
    // 300 opens spread over the folder, the same names on both sides.
    std::vector<std::string> opened;
    for (int i = 0; i < kOpens; ++i)
        opened.push_back(made.levels[(std::size_t(i) * 7919) % made.levels.size()]);
    RunOpens(state, made.source, opened, kOpens);
    state.counters["files_in_folder"] = count;
}
BENCHMARK(BM_FolderOpenAgainstFopen)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(
    benchmark::kMillisecond);

void BM_FolderMissingAgainstFopen(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    LevelFolder made;
    if (!made.Make(count)) {
        state.SkipWithError("the folder did not attach");
        return;
    }
    // A folder at rest, as a game's data folder is: its listing may be kept.
    std::this_thread::sleep_for(std::chrono::seconds(GAME::FolderNameCache::kSettleSeconds) +
                                std::chrono::milliseconds(200));
    std::vector<std::string> missing;
    for (int i = 0; i < kOpens; ++i)
        missing.push_back(LevelFolder::Name('m', i));
    RunOpens(state, made.source, missing, 0);
    state.counters["files_in_folder"] = count;
}
BENCHMARK(BM_FolderMissingAgainstFopen)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(
    benchmark::kMillisecond);

} // namespace
