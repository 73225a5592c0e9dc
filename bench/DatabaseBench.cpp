// Record database: loading a database of 50,000 records and looking records up, beside the time
// zlib alone needs to inflate the same record streams.
#include "DatabaseBuilder/DatabaseBuilder.h"
#include "data/database/DatabaseArchive.h"
#include "data/database/LoadTableBinary.h"
#include "data/database/TableDepot.h"
#include "data/streams/BinaryReader.h"

#include "PairedRounds.h"
#include "ProcessorSeconds.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>
#include <zlib.h>

namespace {

constexpr int kRecords = 50000;

struct Fixture {
    std::vector<std::string> names;
    std::vector<std::string> streams; // each record's zlib stream, as the database stores it
    std::string compressed;
    std::string uncompressed;

    Fixture()
    {
        GAME::Tools::DatabaseBuilder packed({true, true});
        GAME::Tools::DatabaseBuilder plain({false, true});
        for (int i = 0; i < kRecords; ++i) {
            const std::string name = "records\\bench\\group" + std::to_string(i % 100) + "\\item" + std::to_string(i) + ".dbr";
            names.push_back(name);
            for (GAME::Tools::DatabaseBuilder* builder : {&packed, &plain}) {
                GAME::Tools::DatabaseBuilder::Record& record = builder->AddRecord(name);
                record.String("Class", {i % 3 == 0 ? "Weapon" : i % 3 == 1 ? "Armor" : "Monster"})
                    .String("description", {"item number " + std::to_string(i)})
                    .Int("level", {i % 60})
                    .Int("damage", {i % 17, i % 23, i % 31})
                    .Float("speed", {1.0f + static_cast<float>(i % 10) * 0.1f})
                    .Float("scale", {1.0f, 1.0f, 1.0f})
                    .String("tags", {"common", i % 2 == 0 ? "even" : "odd"})
                    .Bool("stackable", {i % 5 == 0});
                if (builder == &packed) {
                    const std::string& payload = record.Payload();
                    uLongf length = compressBound(static_cast<uLong>(payload.size()));
                    std::string stream(length, '\0');
                    compress2(reinterpret_cast<Bytef*>(stream.data()), &length,
                              reinterpret_cast<const Bytef*>(payload.data()), static_cast<uLong>(payload.size()), 6);
                    stream.resize(length);
                    streams.push_back(std::move(stream));
                }
            }
        }
        compressed = packed.Build();
        uncompressed = plain.Build();
    }
};

const Fixture& Data()
{
    static const Fixture fixture;
    return fixture;
}

void BM_DatabaseLoad(benchmark::State& state)
{
    const std::string& bytes = state.range(0) != 0 ? Data().compressed : Data().uncompressed;
    for (auto _ : state) {
        GAME::DatabaseArchive archive;
        benchmark::DoNotOptimize(archive.LoadFromMemory(bytes.data(), bytes.size(), false));
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_DatabaseLoad)->Arg(1)->Arg(0)->ArgName("compressed")->Unit(benchmark::kMillisecond);

// Every record looked up by name and, when compressed, inflated.
void BM_DatabaseGetRecord(benchmark::State& state)
{
    const std::string& bytes = state.range(0) != 0 ? Data().compressed : Data().uncompressed;
    GAME::DatabaseArchive archive;
    archive.LoadFromMemory(bytes.data(), bytes.size(), false);
    for (auto _ : state) {
        for (const std::string& name : Data().names) {
            const void* payload = nullptr;
            std::size_t size = 0;
            benchmark::DoNotOptimize(archive.GetRecord(name.c_str(), payload, size));
        }
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_DatabaseGetRecord)->Arg(1)->Arg(0)->ArgName("compressed")->Unit(benchmark::kMillisecond);

// The floor under BM_DatabaseGetRecord/compressed: zlib inflating the same streams, no lookup.
void BM_ZlibInflateSameRecords(benchmark::State& state)
{
    std::vector<Bytef> buffer(10240);
    for (auto _ : state) {
        for (const std::string& stream : Data().streams) {
            uLongf length = buffer.size();
            benchmark::DoNotOptimize(uncompress(buffer.data(), &length, reinterpret_cast<const Bytef*>(stream.data()),
                                                static_cast<uLong>(stream.size())));
        }
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_ZlibInflateSameRecords)->Unit(benchmark::kMillisecond);

// Every record through a fresh depot: lookup, inflation and the binary table.
void BM_TableDepotLoadEveryRecord(benchmark::State& state)
{
    GAME::DatabaseArchive archive;
    archive.LoadFromMemory(Data().compressed.data(), Data().compressed.size(), false);
    for (auto _ : state) {
        GAME::TableDepot depot(&archive);
        for (const std::string& name : Data().names)
            benchmark::DoNotOptimize(depot.LoadFile(name));
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_TableDepotLoadEveryRecord)->Unit(benchmark::kMillisecond);

// A getter on a loaded table: constant-text keys go through the address cache, string keys
// through a lookup by value.
void BM_RecordGetter(benchmark::State& state)
{
    GAME::DatabaseArchive archive;
    archive.LoadFromMemory(Data().compressed.data(), Data().compressed.size(), false);
    GAME::TableDepot depot(&archive);
    const GAME::LoadTable* table = depot.LoadFile(Data().names[7]);
    const std::string key = "damage";
    const bool constantText = state.range(0) != 0;
    for (auto _ : state) {
        if (constantText)
            benchmark::DoNotOptimize(table->GetArrayInt("damage", 1, 0));
        else
            benchmark::DoNotOptimize(table->GetArrayInt(key, 1, 0));
    }
}
BENCHMARK(BM_RecordGetter)->Arg(1)->Arg(0)->ArgName("constantText");

// A caller that formats its keys into one reused buffer and passes it as constant text: the
// address cache keeps one entry for the buffer, so the heap stays flat however many calls are
// made ("heapGrowthKiB" over the whole run, 5 million calls).
void BM_RecordGetterReusedKeyBuffer(benchmark::State& state)
{
    GAME::DatabaseArchive archive;
    archive.LoadFromMemory(Data().compressed.data(), Data().compressed.size(), false);
    GAME::TableDepot depot(&archive);
    const GAME::LoadTable* table = depot.LoadFile(Data().names[7]);
    static const char* const keys[] = {"level", "damage", "speed", "scale", "absent", "stackable"};
    char buffer[32];
    std::size_t call = 0;
    const std::size_t before = mallinfo2().uordblks;
    for (auto _ : state) {
        std::snprintf(buffer, sizeof buffer, "%s", keys[call++ % 6]);
        benchmark::DoNotOptimize(table->GetInt(buffer, 0));
    }
    const std::size_t after = mallinfo2().uordblks;
    state.counters["heapGrowthKiB"] = (static_cast<double>(after) - static_cast<double>(before)) / 1024.0;
}
BENCHMARK(BM_RecordGetterReusedKeyBuffer)->Iterations(5000000);

// Reading every record by name (look-up and inflation) against zlib alone inflating the same
// record streams, in rounds that take turns (PairedRounds.h), timed in processor time.
// "records_vs_inflate" is the archive's time over zlib's (1.0: as fast; the goal is at most
// 1.25). Each side must read every record, and the two must give the same number of bytes.
void BM_ReadEveryRecordVsInflate(benchmark::State& state)
{
    GAME::DatabaseArchive archive;
    archive.LoadFromMemory(Data().compressed.data(), Data().compressed.size(), false);
    std::size_t archiveBytes = 0;
    std::size_t zlibBytes = 1;
    const auto archiveSide = [&] {
        int found = 0;
        std::size_t bytes = 0;
        const double seconds = GAME::Bench::ProcessorSeconds([&] {
            for (const std::string& name : Data().names) {
                const void* payload = nullptr;
                std::size_t size = 0;
                found += archive.GetRecord(name.c_str(), payload, size) ? 1 : 0;
                bytes += size;
                benchmark::DoNotOptimize(payload);
            }
        });
        archiveBytes = bytes;
        return found == kRecords ? seconds : -1.0;
    };
    const auto zlibSide = [&] {
        std::vector<Bytef> buffer(10240);
        int inflated = 0;
        std::size_t bytes = 0;
        const double seconds = GAME::Bench::ProcessorSeconds([&] {
            for (const std::string& stream : Data().streams) {
                uLongf length = buffer.size();
                inflated += uncompress(buffer.data(), &length, reinterpret_cast<const Bytef*>(stream.data()),
                                       static_cast<uLong>(stream.size())) == Z_OK
                                ? 1
                                : 0;
                bytes += length;
                benchmark::DoNotOptimize(buffer.data());
            }
        });
        zlibBytes = bytes;
        return inflated == kRecords ? seconds : -1.0;
    };
    const auto result = GAME::Bench::RunPairedBenchmark(
        state, "a side did not read every record, or the two read different bytes", archiveSide, zlibSide,
        [&] { return archiveBytes == zlibBytes; }, GAME::Bench::PairedOptions{});
    if (!result)
        return;
    GAME::Bench::ReportPaired(state, *result, "records", "inflate");
    state.SetItemsProcessed(kRecords);
}
BENCHMARK(BM_ReadEveryRecordVsInflate)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// What loading a database has to do, written plainly with standard containers: check the sums
// of its sections, copy the record data, read every string into a list and an index by text,
// and read the record index into a map by name id. The yardstick for BM_DatabaseLoadVsSameWork.
struct PlainDatabase {
    struct Record {
        std::uint32_t offset;
        std::uint32_t storedSize;
    };
    std::vector<std::uint8_t> data;
    std::vector<std::string> strings;
    std::unordered_map<std::string_view, std::uint32_t> ids;
    std::unordered_map<std::uint32_t, Record> records;
    std::uint32_t sums[4] = {};

    static std::uint32_t Word(const std::uint8_t* p)
    {
        return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
    }

    void Load(const std::string& file)
    {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.data());
        const std::uint32_t indexOffset = Word(bytes + 4);
        const std::uint32_t indexBytes = Word(bytes + 8);
        const std::uint32_t recordCount = Word(bytes + 12);
        const std::uint32_t stringOffset = Word(bytes + 16);
        const std::uint32_t stringBytes = Word(bytes + 20);
        const uLong start = adler32(0, nullptr, 0);
        sums[1] = static_cast<std::uint32_t>(adler32(start, bytes + stringOffset, stringBytes));
        sums[2] = static_cast<std::uint32_t>(adler32(start, bytes + 24, indexOffset - 24));
        sums[3] = static_cast<std::uint32_t>(adler32(start, bytes + indexOffset, indexBytes));
        uLong whole = adler32(start, bytes, 24);
        whole = adler32_combine(whole, sums[2], indexOffset - 24);
        whole = adler32_combine(whole, sums[3], indexBytes);
        sums[0] = static_cast<std::uint32_t>(adler32_combine(whole, sums[1], stringBytes));

        data.assign(bytes + 24, bytes + indexOffset);

        const std::uint8_t* at = bytes + stringOffset;
        const std::uint32_t count = Word(at);
        at += 4;
        strings.reserve(count);
        ids.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t length = Word(at);
            strings.emplace_back(reinterpret_cast<const char*>(at + 4), length);
            ids.emplace(strings.back(), i);
            at += 4 + length;
        }

        at = bytes + indexOffset;
        records.reserve(recordCount);
        for (std::uint32_t i = 0; i < recordCount; ++i) {
            const std::uint32_t nameId = Word(at);
            at += 8 + Word(at + 4);
            records.insert_or_assign(nameId, Record{Word(at), Word(at + 4)});
            at += 16;
        }
    }
};

// Loading the database against the same work done plainly (PlainDatabase), in rounds that take
// turns (PairedRounds.h), timed in processor time; each side makes its database, loads it and
// frees it, and must hold every record with the string table's sum the file states. Then the
// heap one loaded database holds. "load_vs_same_work" is the load's time over the plain work's
// (the goal is at most 1.5); "held_vs_file" is the heap held over the file's size (the goal is
// at most 2).
void BM_DatabaseLoadVsSameWork(benchmark::State& state)
{
    const std::string& bytes = state.range(0) != 0 ? Data().compressed : Data().uncompressed;
    std::uint32_t archiveSum = 0;
    std::uint32_t plainSum = 1;
    const auto loadSide = [&] {
        auto archive = std::make_unique<GAME::DatabaseArchive>();
        bool loaded = false;
        const double seconds =
            GAME::Bench::ProcessorSeconds([&] { loaded = archive->LoadFromMemory(bytes.data(), bytes.size(), false); });
        archiveSum = archive->GetChecksum();
        return loaded && archive->GetRecordCount() == kRecords ? seconds : -1.0;
    };
    const auto plainSide = [&] {
        auto plain = std::make_unique<PlainDatabase>();
        const double seconds = GAME::Bench::ProcessorSeconds([&] { plain->Load(bytes); });
        plainSum = plain->sums[1];
        return plain->records.size() == kRecords ? seconds : -1.0;
    };
    const auto result = GAME::Bench::RunPairedBenchmark(
        state, "a side did not load every record, or the two summed the strings differently", loadSide, plainSide,
        [&] { return archiveSum == plainSum; }, GAME::Bench::PairedOptions{});
    if (!result)
        return;
    const std::size_t before = mallinfo2().uordblks;
    auto held = std::make_unique<GAME::DatabaseArchive>();
    held->LoadFromMemory(bytes.data(), bytes.size(), false);
    const std::size_t after = mallinfo2().uordblks;
    GAME::Bench::ReportPaired(state, *result, "load", "same_work");
    state.counters["load_ms"] = result->aSeconds * 1e3;
    state.counters["same_work_ms"] = result->bSeconds * 1e3;
    state.counters["held_MB"] = static_cast<double>(after - before) / 1e6;
    state.counters["file_MB"] = static_cast<double>(bytes.size()) / 1e6;
    state.counters["held_vs_file"] = static_cast<double>(after - before) / static_cast<double>(bytes.size());
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_DatabaseLoadVsSameWork)
    ->Arg(1)
    ->Arg(0)
    ->ArgName("compressed")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
