// Replication bookkeeping against the least that could do the same job: deciding which of 50
// named entities each of 6 hosts holds (CheckObjects) against a hash-set look-up of those
// (entity, host) pairs, and running the time-outs of 6 clients × 2,000 entities down
// (ServerEntityList::Update) against a plain loop over 12,000 time-outs. Each side builds its own
// state for a round of many steps and frees it after, the sides take turns until their ratio
// settles (PairedRounds.h), and both must end every round as the job requires. The counters
// "check_vs_hash_set" and "update_vs_plain_loop" give the engine's time over the peer's.
#include "entities/Entity.h"
#include "net/packets/NetPacketOutBuffer.h"
#include "net/replication/ObjectInteractionPacket.h"
#include "net/replication/ReplicationWorld.h"
#include "net/replication/ServerEntityList.h"
#include "net/replication/SmartObjectIdList.h"

#include "PairedRounds.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <unordered_set>
#include <vector>

namespace {

constexpr int kHosts = 6;
constexpr int kIds = 50;

class BenchWorld : public GAME::ReplicationWorld {
public:
    explicit BenchWorld(GAME::NetworkEntityList& list) : list_(list) {}
    GAME::Entity* Add(unsigned int id)
    {
        auto& entity = objects_[id];
        entity = std::make_unique<GAME::Entity>();
        entity->SetObjectId(id);
        return entity.get();
    }
    GAME::Object* FindObject(unsigned int id) const override
    {
        const auto found = objects_.find(id);
        return found != objects_.end() ? found->second.get() : nullptr;
    }
    GAME::Entity* CreateCarriedActor(const std::string&) override { return nullptr; }
    void DiscardCarried(GAME::Entity* entity) override { delete entity; }
    bool FinishCarried(GAME::Entity*, unsigned int) override { return false; }
    bool AddToWorld(GAME::Entity*, const GAME::WorldCoords&) override { return false; }
    void Destroy(GAME::Entity*) override {}
    GAME::NetworkEntityList* GetEntityList() const override { return &list_; }
    GAME::NetworkControllerBase* GetController() const override { return nullptr; }
    GAME::PhysicsEngine* GetPhysics() const override { return nullptr; }

private:
    std::map<unsigned int, std::unique_ptr<GAME::Entity>> objects_;
    GAME::NetworkEntityList& list_;
};

class IdsPacket : public GAME::ObjectInteractionPacket {
public:
    IdsPacket() : ObjectInteractionPacket(static_cast<GAME::PACKET_TYPE>(106)) {}
    GAME::SmartObjectIdList ids{this};
};

double Seconds(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

constexpr int kStepsPerRound = 2000;

unsigned long long PairKey(unsigned int id, int host)
{
    return (static_cast<unsigned long long>(id) << 8) | static_cast<unsigned int>(host);
}

// Every host holds every other entity; a packet names all 50. CheckObjects finds for each host
// that it holds some, and so puts the other 25 on its list; the peer looks the same pairs up in a
// hash set and inserts the missing ones. Each step starts from the same state (the added pairs
// are taken away again untimed), and each must end with every pair held.
double CheckObjectsRound()
{
    GAME::ServerEntityList list;
    BenchWorld world(list);
    IdsPacket packet;
    packet.SetReplicationWorld(&world);
    std::vector<GAME::Entity*> entities;
    for (int host = 1; host <= kHosts; ++host)
        list.CreateNewClient(host);
    for (unsigned int id = 1; id <= kIds; ++id) {
        GAME::Entity* entity = world.Add(id);
        entities.push_back(entity);
        packet.ids.AddId(id);
        for (int host = 1; host <= kHosts; ++host) {
            if (id % 2 == 0)
                list.AddEntity(host, entity, GAME::FrustumEntry::kAcknowledged);
        }
    }
    double seconds = 0.0;
    for (int step = 0; step < kStepsPerRound; ++step) {
        const auto start = std::chrono::steady_clock::now();
        for (int host = 1; host <= kHosts; ++host)
            benchmark::DoNotOptimize(packet.CheckObjects(host));
        seconds += Seconds(start);
        std::size_t held = 0;
        for (int host = 1; host <= kHosts; ++host) {
            for (GAME::Entity* entity : entities)
                held += list.IsEntityExistOnClient(host, entity) ? 1 : 0;
        }
        if (held != std::size_t(kHosts) * kIds)
            return -1.0;
        for (int host = 1; host <= kHosts; ++host) {
            for (GAME::Entity* entity : entities) {
                if (entity->GetObjectId() % 2 != 0)
                    list.RemoveEntity(host, entity);
            }
        }
    }
    return seconds;
}

double HashSetRound()
{
    std::unordered_set<unsigned long long> pairs;
    std::vector<unsigned int> ids;
    for (unsigned int id = 1; id <= kIds; ++id) {
        ids.push_back(id);
        for (int host = 1; host <= kHosts; ++host) {
            if (id % 2 == 0)
                pairs.insert(PairKey(id, host));
        }
    }
    double seconds = 0.0;
    for (int step = 0; step < kStepsPerRound; ++step) {
        const auto start = std::chrono::steady_clock::now();
        for (int host = 1; host <= kHosts; ++host) {
            std::vector<unsigned int> missing;
            bool holdsOne = false;
            for (const unsigned int id : ids) {
                if (pairs.count(PairKey(id, host)) != 0)
                    holdsOne = true;
                else
                    missing.push_back(id);
            }
            if (holdsOne) {
                for (const unsigned int id : missing)
                    pairs.insert(PairKey(id, host));
            }
            benchmark::DoNotOptimize(holdsOne);
        }
        seconds += Seconds(start);
        if (pairs.size() != std::size_t(kHosts) * kIds)
            return -1.0;
        for (int host = 1; host <= kHosts; ++host) {
            for (unsigned int id = 1; id <= kIds; id += 2)
                pairs.erase(PairKey(id, host));
        }
    }
    return seconds;
}

void BM_CheckObjectsAgainstHashSetLookup(benchmark::State& state)
{
    const auto result = GAME::Bench::RunPairedBenchmark(state, "a side did not end with every pair held",
                                                        &CheckObjectsRound, &HashSetRound, {},
                                                        GAME::Bench::IterationTime{.over = kStepsPerRound});
    if (!result)
        return;
    state.counters["check_us"] = 1e6 * result->aSeconds / kStepsPerRound;
    state.counters["hash_set_us"] = 1e6 * result->bSeconds / kStepsPerRound;
    state.counters["check_vs_hash_set"] = result->ratio;
    state.counters["rounds"] = result->rounds;
}
BENCHMARK(BM_CheckObjectsAgainstHashSetLookup)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

constexpr int kPerHost = 2000;
// Far enough that no entity times out within a round.
constexpr int kTimeout = 1000000000;

double EntityListRound()
{
    GAME::ServerEntityList list;
    std::vector<std::unique_ptr<GAME::Entity>> entities;
    for (int i = 0; i < kPerHost; ++i)
        entities.push_back(std::make_unique<GAME::Entity>());
    for (int host = 1; host <= kHosts; ++host) {
        list.CreateNewClient(host);
        for (const auto& entity : entities)
            list.AddEntity(host, entity.get(), kTimeout);
    }
    const double seconds = GAME::Bench::WallSeconds([&] {
        for (int step = 0; step < kStepsPerRound; ++step)
            list.Update(1);
    });
    // Every time-out ran down and none reached its end.
    for (int host = 1; host <= kHosts; ++host) {
        const GAME::FrustumEntry* client = list.GetClient(host);
        if (client == nullptr || client->entities.size() != std::size_t(kPerHost) ||
            client->entities.begin()->second != kTimeout - kStepsPerRound)
            return -1.0;
    }
    return seconds;
}

double PlainLoopRound()
{
    std::vector<int> timeouts(kHosts * kPerHost, kTimeout);
    int expired = 0;
    const double seconds = GAME::Bench::WallSeconds([&] {
        for (int step = 0; step < kStepsPerRound; ++step) {
            for (int& timeout : timeouts) {
                timeout -= 1;
                expired += timeout <= 0 ? 1 : 0;
            }
            benchmark::ClobberMemory();
        }
    });
    return expired == 0 && timeouts.front() == kTimeout - kStepsPerRound ? seconds : -1.0;
}

void BM_EntityListUpdateAgainstPlainLoop(benchmark::State& state)
{
    const auto result = GAME::Bench::RunPairedBenchmark(state, "a side did not run every time-out down",
                                                        &EntityListRound, &PlainLoopRound, {},
                                                        GAME::Bench::IterationTime{.over = kStepsPerRound});
    if (!result)
        return;
    state.counters["update_us"] = 1e6 * result->aSeconds / kStepsPerRound;
    state.counters["plain_loop_us"] = 1e6 * result->bSeconds / kStepsPerRound;
    state.counters["update_vs_plain_loop"] = result->ratio;
    state.counters["rounds"] = result->rounds;
    state.SetItemsProcessed(std::int64_t{kHosts} * kPerHost);
}
BENCHMARK(BM_EntityListUpdateAgainstPlainLoop)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
