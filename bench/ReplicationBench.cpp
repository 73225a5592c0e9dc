// Replication bookkeeping against the least that could do the same job: deciding which of 50
// named entities each of 6 hosts holds (CheckObjects) against a hash-set look-up of those
// (entity, host) pairs, and running the time-outs of 6 clients × 2,000 entities down
// (ServerEntityList::Update) against a plain loop over 12,000 time-outs. The counters
// "check_vs_hash_set" and "update_vs_plain_loop" give the engine's time per unit of the peer's.
#include "entities/Entity.h"
#include "net/packets/NetPacketOutBuffer.h"
#include "net/replication/ObjectInteractionPacket.h"
#include "net/replication/ReplicationWorld.h"
#include "net/replication/ServerEntityList.h"
#include "net/replication/SmartObjectIdList.h"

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

// Every host holds every other entity; a packet names all 50. CheckObjects finds for each host
// that it holds some, and so puts the other 25 on its list; the peer looks the same pairs up in a
// hash set and inserts the missing ones. Both start each iteration from the same state (the
// added pairs are taken away again untimed), and both must end with every pair held.
void BM_CheckObjectsAgainstHashSetLookup(benchmark::State& state)
{
    GAME::ServerEntityList list;
    BenchWorld world(list);
    IdsPacket packet;
    packet.SetReplicationWorld(&world);
    std::unordered_set<unsigned long long> pairs;
    const auto key = [](unsigned int id, int host) {
        return (static_cast<unsigned long long>(id) << 8) | static_cast<unsigned int>(host);
    };
    std::vector<GAME::Entity*> entities;
    for (int host = 1; host <= kHosts; ++host)
        list.CreateNewClient(host);
    for (unsigned int id = 1; id <= kIds; ++id) {
        GAME::Entity* entity = world.Add(id);
        entities.push_back(entity);
        packet.ids.AddId(id);
        for (int host = 1; host <= kHosts; ++host) {
            if (id % 2 == 0) {
                list.AddEntity(host, entity, GAME::FrustumEntry::kAcknowledged);
                pairs.insert(key(id, host));
            }
        }
    }
    const std::vector<unsigned int> ids = packet.ids.GetIdList();
    double engine = 0.0;
    double peer = 0.0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (int host = 1; host <= kHosts; ++host)
            benchmark::DoNotOptimize(packet.CheckObjects(host));
        engine += Seconds(start);
        start = std::chrono::steady_clock::now();
        for (int host = 1; host <= kHosts; ++host) {
            std::vector<unsigned int> missing;
            bool holdsOne = false;
            for (const unsigned int id : ids) {
                if (pairs.count(key(id, host)) != 0)
                    holdsOne = true;
                else
                    missing.push_back(id);
            }
            if (holdsOne)
                for (const unsigned int id : missing)
                    pairs.insert(key(id, host));
            benchmark::DoNotOptimize(holdsOne);
        }
        peer += Seconds(start);

        std::size_t held = 0;
        for (int host = 1; host <= kHosts; ++host)
            for (GAME::Entity* entity : entities)
                held += list.IsEntityExistOnClient(host, entity) ? 1 : 0;
        if (held != std::size_t(kHosts) * kIds || pairs.size() != std::size_t(kHosts) * kIds) {
            state.SkipWithError("a side did not end with every pair held");
            return;
        }
        for (int host = 1; host <= kHosts; ++host) {
            for (GAME::Entity* entity : entities) {
                if (entity->GetObjectId() % 2 != 0) {
                    list.RemoveEntity(host, entity);
                    pairs.erase(key(entity->GetObjectId(), host));
                }
            }
        }
    }
    state.counters["check_vs_hash_set"] = peer > 0.0 ? engine / peer : 0.0;
    state.SetItemsProcessed(state.iterations() * kHosts * kIds);
}
BENCHMARK(BM_CheckObjectsAgainstHashSetLookup);

void BM_EntityListUpdateAgainstPlainLoop(benchmark::State& state)
{
    constexpr int kPerHost = 2000;
    GAME::ServerEntityList list;
    std::vector<std::unique_ptr<GAME::Entity>> entities;
    for (int i = 0; i < kPerHost; ++i)
        entities.push_back(std::make_unique<GAME::Entity>());
    for (int host = 1; host <= kHosts; ++host) {
        list.CreateNewClient(host);
        for (const auto& entity : entities)
            list.AddEntity(host, entity.get(), 1000000000);
    }
    std::vector<int> timeouts(kHosts * kPerHost, 1000000000);
    double engine = 0.0;
    double peer = 0.0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        list.Update(1);
        engine += Seconds(start);
        start = std::chrono::steady_clock::now();
        int expired = 0;
        for (int& timeout : timeouts) {
            timeout -= 1;
            expired += timeout <= 0 ? 1 : 0;
        }
        benchmark::DoNotOptimize(expired);
        benchmark::ClobberMemory();
        peer += Seconds(start);
    }
    state.counters["update_vs_plain_loop"] = peer > 0.0 ? engine / peer : 0.0;
    state.SetItemsProcessed(state.iterations() * kHosts * kPerHost);
}
BENCHMARK(BM_EntityListUpdateAgainstPlainLoop);

} // namespace
