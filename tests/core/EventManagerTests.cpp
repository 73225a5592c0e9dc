/*
 * Exercises the event manager's named broadcasting: receivers register under an exact,
 * case-sensitive name, Send hands the caller's own event object to each registered entry in
 * registration order, and UnRegister removes one entry. The test receiver writes its label to a
 * shared journal, so order and count show up as a list of strings. The fixture takes the manager
 * from its singleton accessor and destroys it after each test, so no registration carries over.
 * The tests also cover null receivers, debug logging grouped by receiver type, registrations
 * changed from inside a handler, and concurrent use from several threads.
 */
#include "core/objects/EventHandlerInterface.h"
#include "core/objects/EventManager.h"
#include "core/objects/GameEvent.h"

#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace GAME {
namespace {

using TestSupport::TestEngine;

// An event subtype whose fields are never read; the test needs only its address.
struct ShakeEvent : GameEvent {
    float strength = 0.0f;
    float duration = 0.0f;
};

// Writes its label to a shared journal for every event and runs an optional action.
class Receiver : public EventHandlerInterface {
public:
    Receiver(std::string label, std::vector<std::string>& journal, const char* type = "Receiver")
        : label_(std::move(label)), journal_(journal), type_(type)
    {
    }

    // Journals first and runs the action afterwards, so any event the action sends appears after
    // this receiver's label.
    void HandleEvent(const GameEvent* event) override
    {
        journal_.push_back(label_);
        lastEvent = event;
        if (action)
            action();
    }
    const char* GetReceiverType() const override { return type_; }

    std::function<void()> action;
    const GameEvent* lastEvent = nullptr;

private:
    std::string label_;
    std::vector<std::string>& journal_;
    const char* type_;
};

class EventManagerTest : public ::testing::Test {
protected:
    // Destroying the singleton resets every registration for the next test.
    void TearDown() override { EventManager::Destroy(); }

    EventManager& events = *EventManager::Get();
    std::vector<std::string> journal;
};

TEST_F(EventManagerTest, ReceiversOfTheNameAreCalledInRegistrationOrder)
{
    Receiver a("a", journal), b("b", journal), other("other", journal);
    events.Register("shake", &a);
    events.Register("shake", &b);
    // Registering the same receiver twice under one name adds a second entry, so it hears each
    // send twice.
    events.Register("shake", &a); // twice: called twice
    events.Register("status", &other);

    ShakeEvent shake;
    events.Send(&shake, "shake");
    EXPECT_EQ(journal, (std::vector<std::string>{"a", "b", "a"}));
    EXPECT_EQ(a.lastEvent, &shake) << "the sender's own event object is handed on";

    journal.clear();
    events.UnRegister("shake", &a); // only the first entry goes
    events.UnRegister("shake", &other); // not registered there: nothing
    events.UnRegister("nobody", &a);
    events.Send(&shake, "shake");
    EXPECT_EQ(journal, (std::vector<std::string>{"b", "a"}));

    journal.clear();
    events.Send(&shake, "never registered");
    events.Send(&shake, "Shake"); // names are exact
    EXPECT_TRUE(journal.empty());
}

TEST_F(EventManagerTest, ANullReceiverIsRefused)
{
    TestEngine engine;
    Receiver a("a", journal);
    // A null receiver is logged and not stored, so the following send reaches only a.
    events.Register("shake", nullptr);
    EXPECT_TRUE(engine.Logged("Null receiver for event 'shake' refused"));
    events.Register("shake", &a);
    ShakeEvent shake;
    events.Send(&shake, "shake"); // would call through the null entry
    EXPECT_EQ(journal, std::vector<std::string>{"a"});
}

TEST_F(EventManagerTest, DebuggingLogsTheReceiversByType)
{
    TestEngine engine;
    Receiver a("a", journal, "Camera"), b("b", journal, "Trigger"), c("c", journal, "Camera");
    events.Register("shake", &a);
    events.Register("shake", &b);
    events.Register("shake", &c);
    // With debugging on, a send to a registered name logs one info line with the total and one
    // line per receiver type with its count: two Camera receivers and one Trigger receiver.
    events.EnableDebugging(true);

    ShakeEvent shake;
    // A name with no receivers logs nothing even with debugging on.
    events.Send(&shake, "nothing here");
    EXPECT_TRUE(engine.Messages().empty()) << "an unknown name logs nothing";

    events.Send(&shake, "shake");
    std::vector<std::string> lines;
    for (const auto& message : engine.Messages()) {
        EXPECT_EQ(message.priority, LOG_INFO);
        lines.push_back(message.text);
    }
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Event 'shake' sent to 3 receivers");
    EXPECT_EQ(lines[1], " * 2 receivers of type Camera");
    EXPECT_EQ(lines[2], " * 1 receivers of type Trigger");
    EXPECT_EQ(journal.size(), 3u);

    engine.ClearMessages();
    // Turning debugging off silences the lines again.
    events.EnableDebugging(false);
    events.Send(&shake, "shake");
    EXPECT_TRUE(engine.Messages().empty());
}

TEST_F(EventManagerTest, ReceiversMayChangeTheListsWhileTheyRun)
{
    Receiver relay("relay", journal), echo("echo", journal), late("late", journal);
    Receiver selfRemoving("self", journal), after("after", journal);
    events.Register("echo", &echo);

    ShakeEvent shake;
    // A receiver that sends another event: the lock is re-entrant.
    relay.action = [&] { events.Send(&shake, "echo"); };
    events.Register("first", &relay);
    events.Send(&shake, "first");
    EXPECT_EQ(journal, (std::vector<std::string>{"relay", "echo"}));

    // A receiver registered during a send is called in the same send.
    journal.clear();
    // The late receiver is appended while "first" is being sent and is still called in that same
    // send.
    relay.action = [&] { events.Register("first", &late); };
    events.Send(&shake, "first");
    EXPECT_EQ(journal, (std::vector<std::string>{"relay", "late"}));

    // One that unregisters itself makes the next receiver wait for the next send.
    journal.clear();
    selfRemoving.action = [&] { events.UnRegister("second", &selfRemoving); };
    events.Register("second", &selfRemoving);
    events.Register("second", &after);
    events.Send(&shake, "second");
    EXPECT_EQ(journal, (std::vector<std::string>{"self"}));
    journal.clear();
    events.Send(&shake, "second");
    EXPECT_EQ(journal, (std::vector<std::string>{"after"}));
}

// A receiver that only counts, for several threads at once.
class CountingReceiver : public EventHandlerInterface {
public:
    // Counts with an atomic because several threads send at once.
    void HandleEvent(const GameEvent*) override { ++calls; }
    const char* GetReceiverType() const override { return "Counter"; }
    std::atomic<int> calls{0};
};

// Each of eight threads registers its own receiver, sends, and unregisters it, 200 times. The
// steady receiver must hear every send exactly once, which makes 1600 calls.
TEST_F(EventManagerTest, ThreadsRegisterSendAndUnregisterAtOnce)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 200;
    CountingReceiver steady;
    events.Register("tick", &steady);
    std::vector<CountingReceiver> own(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            GameEvent event;
            for (int round = 0; round < kRounds; ++round) {
                events.Register("tick", &own[t]);
                events.Send(&event, "tick");
                events.UnRegister("tick", &own[t]);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(steady.calls, kThreads * kRounds);
    for (const CountingReceiver& receiver : own)
        EXPECT_GE(receiver.calls, kRounds) << "each thread's receiver hears at least its own sends";
    journal.clear();
    GameEvent event;
    // After every thread has unregistered its receiver, one more send reaches only the steady
    // receiver.
    events.Send(&event, "tick");
    EXPECT_EQ(steady.calls, kThreads * kRounds + 1);
}

} // namespace
} // namespace GAME
