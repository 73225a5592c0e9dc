// Opening files of a mounted folder that were written after the folder was attached (as levels
// saved into a mounted folder are), against fopen of the very same paths: 300 opens of
// "levels/row/rNNNNN.lvl" with 10 to 10,000 files in that folder. An open that is not in the
// attach-time listing finds each part of its name on disk; it must cost the same whatever else
// the folder holds ("folder_us_per_open" the same at every size), so "folder_vs_fopen" (the
// folder source's time over fopen's) stays where it is at 10 files.
#include "data/files/File.h"
#include "data/files/FileSourceDirectory.h"

#include "PairedRounds.h"
#include "support/TempFolder.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using GAME::TestSupport::TempFolder;

constexpr int kOpens = 300;

void BM_FolderOpenAgainstFopen(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    TempFolder folder;
    folder.Write("levels/row/readme.txt", "the folder exists before the attach");
    GAME::FileSourceDirectory source;
    if (!source.Attach(folder.Path().string())) {
        state.SkipWithError("the folder did not attach");
        return;
    }
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        char name[64];
        std::snprintf(name, sizeof(name), "levels/row/r%05d.lvl", i);
        folder.Write(name, "level");
        names.emplace_back(name);
    }
    // 300 opens spread over the folder, the same names on both sides.
    std::vector<std::string> opened;
    std::vector<std::string> paths;
    for (int i = 0; i < kOpens; ++i) {
        opened.push_back(names[(std::size_t(i) * 7919) % names.size()]);
        paths.push_back(source.GetRoot() + opened.back());
    }

    const auto throughSource = [&] {
        int found = 0;
        for (const std::string& name : opened) {
            GAME::File* file = source.OpenFile(name, GAME::FILE_MODE_READ);
            found += file != nullptr && file->GetLength() == 5 ? 1 : 0;
            source.CloseFile(file);
        }
        return found == kOpens;
    };
    const auto throughFopen = [&] {
        int found = 0;
        for (const std::string& path : paths) {
            std::FILE* file = std::fopen(path.c_str(), "rb");
            found += file != nullptr ? 1 : 0;
            if (file != nullptr)
                std::fclose(file);
        }
        return found == kOpens;
    };
    const auto noReset = [] {};
    GAME::Bench::PairedResult result;
    for (auto _ : state)
        result = GAME::Bench::RunPaired([&] { return GAME::Bench::IsolatedRound(noReset, throughSource); },
                                        [&] { return GAME::Bench::IsolatedRound(noReset, throughFopen); });
    if (result.failed) {
        state.SkipWithError("a side did not open every file");
        return;
    }
    GAME::Bench::ReportPaired(state, result, "folder", "fopen");
    state.counters["files_in_folder"] = count;
    state.counters["folder_us_per_open"] = 1e6 * result.aSeconds / kOpens;
    state.counters["fopen_us_per_open"] = 1e6 * result.bSeconds / kOpens;
}
BENCHMARK(BM_FolderOpenAgainstFopen)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(
    benchmark::kMillisecond);

} // namespace
