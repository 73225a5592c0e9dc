// Archive reading: compressed throughput against plain zlib inflation of the very same blocks,
// name look-up in a large archive, and concurrent readers; and writing: the cost of an added
// entry as the archive grows, and as the holes that removed entries leave grow in number.
#include "data/archive/Archive.h"
#include "support/ArchiveBuilder.h"
#include "support/TempFolder.h"

#include "PairedRounds.h"
#include "ThreadClock.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using GAME::Archive;
using GAME::TestSupport::ArchiveBuilder;
using GAME::TestSupport::TempFolder;

constexpr std::uint32_t kEntrySize = 16 << 20;
constexpr int kEntries = 4;

std::string LevelLikeData(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string data(size, '\0');
    // Runs of small floats and ids: compresses to roughly a third, like level data.
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>((i % 16 < 8) ? (i / 64) & 0x3F : random() % 24);
    return data;
}

// Four compressed 16 MiB entries, built once for every benchmark of this file.
struct CompressedArchive {
    CompressedArchive()
    {
        ArchiveBuilder builder;
        for (int i = 0; i < kEntries; ++i)
            builder.Compressed("levels/level" + std::to_string(i) + ".lvl", LevelLikeData(kEntrySize, i));
        path = folder.Write("bench.arc", builder.Build());
        if (!archive.Open(path, Archive::MODE_READ))
            std::abort();
    }

    TempFolder folder;
    std::string path;
    Archive archive;
};

CompressedArchive& Compressed()
{
    static CompressedArchive instance;
    return instance;
}

// Reads entry 0 whole through the archive, then inflates the same stored blocks (already in
// memory) with zlib alone, in rounds that take turns (PairedRounds.h); "archive_vs_inflate" is
// the ratio of the two times. Each side reads into memory of its own, must read the whole entry,
// and the two must give the same bytes.
void BM_CompressedReadVsInflate(benchmark::State& state)
{
    const Archive& archive = Compressed().archive;
    const Archive::FileEntry* entry = archive.GetFileEntry(0);
    std::vector<std::vector<std::uint8_t>> stored;
    {
        const std::string file = TempFolder::Read(Compressed().path);
        for (const Archive::BlockRecord& block : entry->blocks)
            stored.emplace_back(file.begin() + block.offset, file.begin() + block.offset + block.storedSize);
    }
    const auto checksum = [](const std::vector<std::uint8_t>& bytes) {
        return crc32(0L, bytes.data(), static_cast<uInt>(bytes.size()));
    };
    uLong archiveSum = 0;
    uLong inflateSum = 1;
    const auto archiveSide = [&] {
        std::vector<std::uint8_t> out(entry->realSize);
        Archive::BlockBuffer buffer;
        bool read = false;
        const double seconds =
            GAME::Bench::WallSeconds([&] { read = archive.ReadFromFile(0, out.data(), 0, entry->realSize, &buffer); });
        archiveSum = checksum(out);
        return read ? seconds : -1.0;
    };
    const auto inflateSide = [&] {
        std::vector<std::uint8_t> out(entry->realSize);
        std::size_t produced = 0;
        bool whole = true;
        const double seconds = GAME::Bench::WallSeconds([&] {
            for (std::size_t b = 0; b < stored.size(); ++b) {
                uLongf size = entry->blocks[b].realSize;
                whole = uncompress(out.data() + produced, &size, stored[b].data(), stored[b].size()) == Z_OK && whole;
                produced += size;
            }
        });
        inflateSum = checksum(out);
        return whole && produced == entry->realSize ? seconds : -1.0;
    };
    const auto result = GAME::Bench::RunPairedBenchmark(
        state, "a side did not read the whole entry, or the two read different bytes", archiveSide, inflateSide,
        [&] { return archiveSum == inflateSum; }, GAME::Bench::PairedOptions{});
    if (!result)
        return;
    GAME::Bench::ReportPaired(state, *result, "archive", "inflate");
    state.counters["archive_MBps"] = entry->realSize / result->aSeconds / 1e6;
    state.counters["inflate_MBps"] = entry->realSize / result->bSeconds / 1e6;
}
BENCHMARK(BM_CompressedReadVsInflate)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// Readers of 64 KiB windows at random places, each thread with its own block buffer.
void BM_ConcurrentCompressedReads(benchmark::State& state)
{
    const Archive& archive = Compressed().archive;
    constexpr std::uint32_t kWindow = 64 << 10;
    std::vector<std::uint8_t> out(kWindow);
    std::mt19937 random(static_cast<unsigned>(state.thread_index()));
    Archive::BlockBuffer buffer;
    for (auto _ : state) {
        const std::uint32_t entry = random() % kEntries;
        const std::uint32_t offset = random() % (kEntrySize - kWindow);
        if (!archive.ReadFromFile(entry, out.data(), offset, kWindow, &buffer))
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kWindow);
}
BENCHMARK(BM_ConcurrentCompressedReads)->Threads(1)->Threads(8)->UseRealTime();

// 50,000 entries whose names differ only inside, where the hash looks at few characters.
void BM_FindFileAmong50000(benchmark::State& state)
{
    static TempFolder folder;
    static Archive archive;
    static std::vector<std::string> spellings;
    if (spellings.empty()) {
        ArchiveBuilder builder;
        for (int i = 0; i < 50000; ++i) {
            char name[64];
            std::snprintf(name, sizeof(name), "records/items/loot/item%05d.dbr", i);
            builder.Raw(name, "x");
            std::snprintf(name, sizeof(name), "Records\\Items\\Loot\\ITEM%05d.dbr", (i * 7919) % 50000);
            spellings.push_back(name);
        }
        if (!archive.Open(folder.Write("names.arc", builder.Build()), Archive::MODE_READ))
            std::abort();
    }
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(archive.FindFile(spellings[next]));
        next = next + 1 == spellings.size() ? 0 : next + 1;
    }
    Archive::Stats stats;
    archive.CalcStats(stats);
    state.counters["longest_chain"] = stats.longestChain;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindFileAmong50000);

// Name look-ups over 50,000 numbered names against a std::unordered_map of the same names, in
// paired rounds: each side looks up every name once a round, in a shuffled order, timed in
// processor time. "findfile_vs_map" is the archive's time over the map's (1.0: as fast; the goal
// is at most 2).
void BM_FindFileVsUnorderedMap(benchmark::State& state)
{
    static TempFolder folder;
    static Archive archive;
    static std::vector<std::string> names;
    static std::unordered_map<std::string, int> map;
    if (names.empty()) {
        ArchiveBuilder builder;
        for (int i = 0; i < 50000; ++i) {
            char name[64];
            std::snprintf(name, sizeof(name), "records/items/loot/item%05d.dbr", i);
            builder.Raw(name, "x");
            names.push_back(name);
            map.emplace(name, i);
        }
        if (!archive.Open(folder.Write("numbered.arc", builder.Build()), Archive::MODE_READ))
            std::abort();
        std::shuffle(names.begin(), names.end(), std::mt19937(5));
    }
    // Each side looks every name up once and counts the names it found: both must find them all.
    std::size_t archiveFound = 0;
    std::size_t mapFound = 0;
    const auto archiveSide = [&] {
        archiveFound = 0;
        const double start = GAME::Bench::ThreadSeconds();
        for (const std::string& name : names)
            archiveFound += archive.FindFile(name) >= 0;
        return GAME::Bench::ThreadSeconds() - start;
    };
    const auto mapSide = [&] {
        mapFound = 0;
        const double start = GAME::Bench::ThreadSeconds();
        for (const std::string& name : names)
            mapFound += map.find(name) != map.end();
        return GAME::Bench::ThreadSeconds() - start;
    };
    const auto result = GAME::Bench::RunPairedBenchmark(
        state, "a side did not find every name", archiveSide, mapSide,
        [&] { return archiveFound == names.size() && mapFound == names.size(); }, GAME::Bench::PairedOptions{});
    if (!result)
        return;
    GAME::Bench::ReportPaired(state, *result, "findfile", "map");
    const double lookups = static_cast<double>(names.size());
    state.counters["findfile_ns"] = result->aSeconds / lookups * 1e9;
    state.counters["map_ns"] = result->bSeconds / lookups * 1e9;
    Archive::Stats stats;
    archive.CalcStats(stats);
    state.counters["longest_chain"] = stats.longestChain;
}
BENCHMARK(BM_FindFileVsUnorderedMap)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// Adds 1,000 to 100,000 small entries from memory to a new archive in update mode and closes
// it (the tables written, the file replaced). "us_per_entry" is the time of an add and its share
// of the close; it stays the same at every size when nothing an add does grows with the archive.
void BM_ArchiveAddPerEntry(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const std::string payload = LevelLikeData(200, 66);
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        char name[64];
        std::snprintf(name, sizeof(name), "records/items/loot/item%06d.dbr", i);
        names.push_back(name);
    }
    TempFolder folder;
    const std::string path = folder.File("added.arc");
    double seconds = 0;
    for (auto _ : state) {
        std::remove(path.c_str());
        Archive archive;
        if (!archive.Open(path, Archive::MODE_UPDATE)) {
            state.SkipWithError("the archive did not open for updating");
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        int added = 0;
        for (const std::string& name : names)
            added += archive.AddFileFromMemory(name, payload.data(), static_cast<std::uint32_t>(payload.size()), 1) >= 0;
        const bool closed = archive.Close();
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        seconds += elapsed;
        Archive check;
        if (added != count || !closed || !check.Open(path, Archive::MODE_READ) ||
            check.GetNumFiles() != static_cast<std::uint32_t>(count) || check.FindFile(names.back()) < 0) {
            state.SkipWithError("not every entry was added and written");
            return;
        }
        state.SetIterationTime(elapsed);
    }
    state.counters["entries"] = count;
    state.counters["us_per_entry"] = 1e6 * seconds / (static_cast<double>(state.iterations()) * count);
}
BENCHMARK(BM_ArchiveAddPerEntry)->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);

// Writes every file of the folder out to the disk.
void FlushFolder(const std::filesystem::path& folder)
{
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator(folder, error)) {
        const int file = ::open(item.path().c_str(), O_RDONLY);
        if (file < 0)
            continue;
        ::fdatasync(file);
        ::close(file);
    }
}

// An archive in update mode with a tenth of its 1,000 to 100,000 entries removed (100 to 10,000
// holes), then as many entries added again, each of its own size, which the best fit puts in the
// hole of that size or the smallest larger one (or at the end when none holds it). The entries
// first written have even sizes and the added ones odd sizes, so that no hole fits an added
// entry exactly: each add looks for the smallest larger hole, the search that must not look at
// every hole.
// "us_per_add" is the time of an add; it stays the same at every size when finding the hole does
// not look at every hole. "pwrite_us_per_add" is the time of the same bytes written straight to
// the same places of the file afterwards: what the file system's part of an add costs at that
// size. Removing and closing are not timed; every add must succeed, and the
// archive must hold every entry when it is read back.
void BM_ArchiveAddIntoHoles(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const int removed = count / 10;
    std::mt19937 random(78);
    std::uniform_int_distribution<std::uint32_t> halves(32, 287);
    const std::string payload = LevelLikeData(576, 79);
    std::vector<std::uint32_t> firstSizes(count);
    for (std::uint32_t& size : firstSizes)
        size = 2 * halves(random);
    std::vector<std::uint32_t> addedSizes(removed);
    for (std::uint32_t& size : addedSizes)
        size = 2 * halves(random) + 1;

    TempFolder folder;
    const std::string base = folder.File("base.arc");
    const std::string work = folder.File("work.arc");
    {
        Archive archive;
        bool built = archive.Open(base, Archive::MODE_UPDATE);
        for (int i = 0; built && i < count; ++i) {
            char name[64];
            std::snprintf(name, sizeof(name), "levels/row/r%06d.lvl", i);
            built = archive.AddFileFromMemory(name, payload.data(), firstSizes[i], 0) >= 0;
        }
        if (!archive.Close() || !built) {
            state.SkipWithError("the archive was not built");
            return;
        }
    }
    double seconds = 0;
    double writeSeconds = 0;
    std::int64_t reused = 0;
    for (auto _ : state) {
        std::filesystem::copy_file(base, work, std::filesystem::copy_options::overwrite_existing);
        Archive archive;
        if (!archive.Open(work, Archive::MODE_UPDATE)) {
            state.SkipWithError("the archive did not open for updating");
            return;
        }
        bool removedAll = true;
        for (int i = 0; i < removed; ++i)
            removedAll = archive.RemoveFile(static_cast<std::uint32_t>(i * 10 + 3)) && removedAll;
        // The first removal copied the archive to its working file: that copy reaches the disk
        // now, not while the adds are timed.
        FlushFolder(folder.Path());
        const auto start = std::chrono::steady_clock::now();
        int added = 0;
        int intoHoles = 0;
        for (int i = 0; i < removed; ++i) {
            char name[64];
            std::snprintf(name, sizeof(name), "levels/new/r%06d.lvl", i);
            const int index = archive.AddFileFromMemory(name, payload.data(), addedSizes[i], 0);
            added += index >= 0 ? 1 : 0;
            intoHoles += index >= 0 && index < count ? 1 : 0;
        }
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const bool closed = archive.Close();
        Archive check;
        if (!removedAll || added != removed || !closed || !check.Open(work, Archive::MODE_READ) ||
            check.FindFile("levels/new/r000000.lvl") < 0 || check.FindFile("levels/row/r000003.lvl") >= 0) {
            state.SkipWithError("the entries were not all removed, added and written");
            return;
        }
        // The same bytes written straight to the file where the adds put them: the part of an
        // add that is the file system's.
        std::vector<std::uint32_t> offsets;
        for (int i = 0; i < removed; ++i) {
            char name[64];
            std::snprintf(name, sizeof(name), "levels/new/r%06d.lvl", i);
            offsets.push_back(check.GetFileEntry(static_cast<std::uint32_t>(check.FindFile(name)))->offset);
        }
        check.Close();
        FlushFolder(folder.Path());
        const int file = ::open(work.c_str(), O_WRONLY);
        const auto writeStart = std::chrono::steady_clock::now();
        int written = 0;
        for (int i = 0; file >= 0 && i < removed; ++i)
            written += ::pwrite(file, payload.data(), addedSizes[i], offsets[i]) == ssize_t(addedSizes[i]) ? 1 : 0;
        writeSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - writeStart).count();
        if (file >= 0)
            ::close(file);
        if (written != removed) {
            state.SkipWithError("the plain writes did not all land");
            return;
        }
        seconds += elapsed;
        reused += intoHoles;
        state.SetIterationTime(elapsed);
    }
    const double adds = static_cast<double>(state.iterations()) * removed;
    state.counters["entries"] = count;
    state.counters["holes"] = removed;
    state.counters["us_per_add"] = 1e6 * seconds / adds;
    state.counters["pwrite_us_per_add"] = 1e6 * writeSeconds / adds;
    state.counters["into_holes"] = static_cast<double>(reused) / adds;
}
BENCHMARK(BM_ArchiveAddIntoHoles)->Arg(1000)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArchiveAddIntoHoles)->Arg(10000)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArchiveAddIntoHoles)->Arg(100000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
