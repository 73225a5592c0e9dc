/*
 * Tests a lazily made singleton base and a manager that updates registered objects.
 * Singleton<T>::Get makes the instance on its first call, even when threads race for it, and
 * returns that instance until Destroy; after Destroy it makes a new one. SingletonManager::Update
 * calls each registered entry's Update in registration order, once per entry, and UnRegister
 * removes one entry at a time.
 */
#include "core/objects/Singleton.h"
#include "core/objects/SingletonManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace GAME {
namespace {

class Counted : public Singleton<Counted> {
public:
    // Atomic because threads race to construct in the concurrent test; static, so each test resets
    // it.
    static inline std::atomic<int> constructed{0};

private:
    // The base must reach the private constructor to make the instance.
    friend class Singleton<Counted>;
    Counted() { ++constructed; }
};

TEST(Singleton, MadeOnFirstUseAndAgainAfterDestroy)
{
    Counted::Destroy(); // without an instance: harmless
    Counted::constructed = 0;
    EXPECT_FALSE(Counted::HasInstantiated());
    Counted* first = Counted::Get();
    EXPECT_TRUE(Counted::HasInstantiated());
    EXPECT_EQ(Counted::Get(), first);
    EXPECT_EQ(Counted::constructed, 1);
    Counted::Destroy();
    EXPECT_FALSE(Counted::HasInstantiated());
    Counted::Get();
    EXPECT_EQ(Counted::constructed, 2);
    Counted::Destroy();
}

TEST(Singleton, ConcurrentFirstUseMakesOneInstance)
{
    Counted::Destroy();
    Counted::constructed = 0;
    std::vector<std::thread> threads;
    std::vector<Counted*> seen(8);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] { seen[t] = Counted::Get(); });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(Counted::constructed, 1);
    for (Counted* instance : seen)
        EXPECT_EQ(instance, seen[0]);
    // Destroyed so that later tests start without an instance.
    Counted::Destroy();
}

struct Ticker : SingletonInterface {
    std::vector<int> calls;
    void Update(int ms) override { calls.push_back(ms); }
};

TEST(SingletonManager, UpdatesInOrderAndUnregistersOneEntry)
{
    SingletonManager manager;
    Ticker a;
    Ticker b;
    manager.Register(&a);
    manager.Register(&b);
    // Registering the same object again adds a second entry.
    manager.Register(&a);
    manager.Update(16);
    EXPECT_EQ(a.calls, (std::vector<int>{16, 16})) << "registered twice, updated twice";
    EXPECT_EQ(b.calls, (std::vector<int>{16}));
    manager.UnRegister(&a); // one of the two entries goes
    manager.Update(5);
    EXPECT_EQ(a.calls, (std::vector<int>{16, 16, 5}));
    manager.UnRegister(&a);
    manager.UnRegister(&a); // absent: nothing
    manager.Update(7);
    EXPECT_EQ(a.calls.size(), 3u);
    EXPECT_EQ(b.calls, (std::vector<int>{16, 5, 7}));
}

} // namespace
} // namespace GAME
