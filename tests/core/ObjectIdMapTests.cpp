#include "core/objects/Object.h"
#include "core/objects/ObjectIdMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <random>
#include <thread>
#include <unordered_map>
#include <vector>

namespace GAME {
namespace {

// Objects to enter, one per id below `count`; only their addresses are used.
std::vector<std::unique_ptr<Object>> MakeObjects(std::size_t count)
{
    std::vector<std::unique_ptr<Object>> objects;
    for (std::size_t i = 0; i < count; ++i)
        objects.push_back(std::make_unique<Object>());
    return objects;
}

TEST(ObjectIdMapTest, IdZeroAndNullObjectsAreNeverEntered)
{
    ObjectIdMap map;
    Object object;
    EXPECT_EQ(map.Insert(0, &object), nullptr);
    EXPECT_EQ(map.Insert(7, nullptr), nullptr);
    EXPECT_EQ(map.Find(0), nullptr);
    EXPECT_EQ(map.Find(7), nullptr);
    EXPECT_FALSE(map.Erase(0, nullptr));
    EXPECT_EQ(map.Size(), 0u);
}

TEST(ObjectIdMapTest, AnIdKeepsItsFirstObjectAndOnlyThatObjectRemovesIt)
{
    ObjectIdMap map;
    Object first;
    Object second;
    EXPECT_EQ(map.Insert(5, &first), &first);
    EXPECT_EQ(map.Insert(5, &first), &first) << "entering it again is no conflict";
    EXPECT_EQ(map.Insert(5, &second), &first);
    EXPECT_FALSE(map.Erase(5, &second));
    EXPECT_EQ(map.Find(5), &first);
    EXPECT_TRUE(map.Erase(5, &first));
    EXPECT_FALSE(map.Erase(5, &first));
    EXPECT_EQ(map.Find(5), nullptr);
}

// Random entries and removals checked against a plain map after every step: removals inside
// runs of colliding ids (also runs that wrap past the table's end), growth from the first
// table to thousands of entries, ids with high host bits.
TEST(ObjectIdMapTest, AgreesWithAPlainMapThroughEntriesRemovalsAndGrowth)
{
    struct Phase {
        const char* what;
        unsigned int idBase;
        unsigned int idRange; // ids idBase + 1 .. idBase + idRange
        int steps;
    };
    const Phase phases[] = {
        {"a few dozen ids in the first table", 0, 40, 4000},
        {"thousands of ids, growing", 0, 6000, 40000},
        {"host bits set", 0xF0000000u, 3000, 20000},
    };
    for (const Phase& phase : phases) {
        SCOPED_TRACE(phase.what);
        const auto objects = MakeObjects(phase.idRange + 1);
        ObjectIdMap map;
        std::unordered_map<unsigned int, Object*> expected;
        std::mt19937 random(17);
        for (int step = 0; step < phase.steps; ++step) {
            const unsigned int n = 1 + random() % phase.idRange;
            const unsigned int id = phase.idBase + n;
            Object* const object = objects[n].get();
            if (random() % 2 == 0) {
                const auto [found, added] = expected.try_emplace(id, object);
                ASSERT_EQ(map.Insert(id, object), found->second);
            } else {
                ASSERT_EQ(map.Erase(id, object), expected.erase(id) == 1);
            }
            ASSERT_EQ(map.Size(), expected.size());
            ASSERT_EQ(map.Find(id), expected.count(id) != 0 ? object : nullptr);
            // A removal may move any entry of its run: all must still be found.
            if (step % 997 == 0 || phase.idRange <= 40) {
                for (unsigned int other = 1; other <= phase.idRange; ++other) {
                    const auto found = expected.find(phase.idBase + other);
                    ASSERT_EQ(map.Find(phase.idBase + other), found != expected.end() ? found->second : nullptr)
                        << "id " << phase.idBase + other << " at step " << step;
                }
            }
        }
        std::size_t visited = 0;
        map.ForEach([&](unsigned int id, Object* object) {
            ++visited;
            EXPECT_EQ(expected.at(id), object);
        });
        EXPECT_EQ(visited, expected.size());
    }
}

// Look-ups on four threads while another thread enters and removes ids, the table growing
// under them: an id entered throughout is found every time, and no look-up gives an object
// that another id holds.
TEST(ObjectIdMapTest, LookUpsBesideChangesNeverMissOrMixEntries)
{
    constexpr unsigned int kSteady = 500;
    constexpr unsigned int kChanging = 8000;
    const auto objects = MakeObjects(kSteady + kChanging + 1);
    ObjectIdMap map;
    for (unsigned int id = 1; id <= kSteady; ++id)
        map.Insert(id, objects[id].get());

    std::atomic<bool> done{false};
    std::atomic<int> misses{0};
    std::atomic<int> wrong{0};
    std::atomic<long> lookUps{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&, t] {
            std::mt19937 random(static_cast<unsigned int>(t));
            long mine = 0;
            while (!done.load(std::memory_order_relaxed) || mine < 1000) {
                const unsigned int steady = 1 + random() % kSteady;
                if (map.Find(steady) != objects[steady].get())
                    ++misses;
                const unsigned int changing = kSteady + 1 + random() % kChanging;
                Object* const found = map.Find(changing);
                if (found != nullptr && found != objects[changing].get())
                    ++wrong;
                ++mine;
            }
            lookUps += mine;
        });
    }
    // Rounds of entering a growing block of ids and removing them in another order, so that
    // removals shift runs that look-ups are walking.
    std::mt19937 random(99);
    for (unsigned int round = 1; round <= 8; ++round) {
        std::vector<unsigned int> ids;
        for (unsigned int id = kSteady + 1; id <= kSteady + round * kChanging / 8; ++id) {
            map.Insert(id, objects[id].get());
            ids.push_back(id);
        }
        std::shuffle(ids.begin(), ids.end(), random);
        for (unsigned int id : ids)
            map.Erase(id, objects[id].get());
    }
    done = true;
    for (std::thread& reader : readers)
        reader.join();

    EXPECT_EQ(misses, 0);
    EXPECT_EQ(wrong, 0);
    EXPECT_GE(lookUps, 4000);
    EXPECT_EQ(map.Size(), kSteady);
}

} // namespace
} // namespace GAME
