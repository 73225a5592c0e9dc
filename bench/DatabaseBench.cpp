// Record database: loading a database of 50,000 records and looking records up, beside the time
// zlib alone needs to inflate the same record streams.
#include "DatabaseBuilder/DatabaseBuilder.h"
#include "data/BinaryReader.h"
#include "data/DatabaseArchive.h"
#include "data/LoadTableBinary.h"
#include "data/TableDepot.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <string>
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

} // namespace
