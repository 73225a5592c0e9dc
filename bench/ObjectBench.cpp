#include "core/objects/Object.h"
#include "core/objects/ObjectManager.h"
#include "data/database/LoadTable.h"
#include "data/files/FileSystem.h"
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"
#include "data/streams/IOStreamRead.h"
#include "data/streams/IOStreamWrite.h"
#include "data/streams/Serializer.h"

#include "support/RecordDatabase.h"
#include "support/TempFolder.h"
#include "support/TestEngine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <random>
#include <string>
#include <vector>

namespace {

using GAME::ObjectManager;

constexpr int kObjectCount = 100000;

// 100,000 registered objects, made once for the look-up benchmarks.
const std::vector<unsigned int>& RegisteredIds()
{
    static const std::vector<unsigned int> ids = [] {
        std::vector<unsigned int> made;
        ObjectManager* objects = ObjectManager::Get();
        for (int i = 0; i < kObjectCount; ++i) {
            auto* object = new GAME::Object;
            object->SetObjectId(objects->CreateObjectID());
            objects->RegisterObject(object);
            made.push_back(object->GetObjectId());
        }
        std::shuffle(made.begin(), made.end(), std::mt19937(42));
        return made;
    }();
    return ids;
}

// The rate of one thread's look-ups in this run, for the comparison of the runs on more threads.
double& OneThreadLookUpRate()
{
    static double rate = 0;
    return rate;
}

// Look-ups from 1, 2, 4 and 8 threads at once. "rate_vs_one_thread" is the aggregate rate over the
// rate of one thread in the same run: since look-ups do not exclude one another it grows with
// the threads, up to the number of free cores.
void BM_GetObjectById(benchmark::State& state)
{
    const std::vector<unsigned int>& ids = RegisteredIds();
    ObjectManager* objects = ObjectManager::Get();
    std::size_t next = static_cast<std::size_t>(state.thread_index()) * 7919;
    std::chrono::steady_clock::time_point start;
    bool first = true;
    for (auto _ : state) {
        if (first) {
            start = std::chrono::steady_clock::now();
            first = false;
        }
        benchmark::DoNotOptimize(objects->GetObjectById(ids[next % ids.size()]));
        ++next;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double rate = static_cast<double>(state.iterations()) / seconds;
    state.SetItemsProcessed(state.iterations());
    if (state.threads() == 1)
        OneThreadLookUpRate() = rate;
    // Counters are summed over the threads: the sum of each thread's share is the aggregate's.
    if (OneThreadLookUpRate() > 0)
        state.counters["rate_vs_one_thread"] = rate / OneThreadLookUpRate();
}
BENCHMARK(BM_GetObjectById)->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();

// Creation from a cached database record and deferred destruction, as a level spawning things.
void BM_CreateAndDestroyFromRecord(benchmark::State& state)
{
    GAME::TestSupport::TempFolder folder;
    GAME::Tools::DatabaseBuilder builder;
    builder.AddRecord("Records/Bench/Entity.dbr").String("Class", {"Entity"}).Int("power", {3});
    folder.Write("database.arz", builder.Build());
    GAME::FileSystem files;
    files.AddSource(folder.Path().string(), false, false, false);
    GAME::TestSupport::TestEngine engine;
    engine.SetFileSystem(&files);
    engine.LoadDatabase("database.arz");
    ObjectManager* objects = ObjectManager::Get();
    for (auto _ : state) {
        GAME::Object* object = objects->CreateObjectFromFile("Records/Bench/Entity.dbr");
        objects->DestroyObjectEx(object, __FILE__, __LINE__);
        objects->DestroyPendingObjects(20);
    }
    objects->DestroyPendingObjects(UINT_MAX);
    engine.SetFileSystem(nullptr);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CreateAndDestroyFromRecord);

// EndBlock's byte-wise skip over an unknown block of about a megabyte.
void BM_PropertyStreamSkipUnknownBlock(benchmark::State& state)
{
    GAME::IOStreamWrite writer("unused", GAME::IOStream::STREAM_PLAIN_FILE);
    writer.BeginBlock();
    for (int i = 0; i < 65536; ++i) {
        int value = i;
        writer.StreamPropertyEx("unknownValue", value);
    }
    writer.EndBlock();
    const std::vector<std::uint8_t> bytes(writer.GetFileBuffer(), writer.GetFileBuffer() + writer.GetFileLength());
    for (auto _ : state) {
        GAME::IOStreamRead reader(bytes);
        reader.BeginBlock();
        reader.EndBlock();
        benchmark::DoNotOptimize(reader.IsValid());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_PropertyStreamSkipUnknownBlock);

// Saving and restoring 64 variables that all differ from their record.
void BM_SerializerRoundTrip(benchmark::State& state)
{
    const bool fast = state.range(0) != 0;
    std::vector<int> values(64, 5);
    GAME::Serializer serializer;
    for (std::size_t i = 0; i < values.size(); ++i)
        serializer.Register("value" + std::to_string(i), values[i]);
    const GAME::LoadTable record;
    for (auto _ : state) {
        GAME::BinaryWriter writer;
        serializer.Serialize(record, writer, fast);
        GAME::BinaryReader reader(writer.GetBuffer(), writer.GetSize());
        benchmark::DoNotOptimize(serializer.Deserialize(reader, fast));
    }
}
BENCHMARK(BM_SerializerRoundTrip)->Arg(0)->Arg(1);

} // namespace
