// Triggers with a container, producers and condition and action kinds of the test's own: when a
// trigger fires and what it tells, definitions and saved state through property streams (written
// and read back, damaged, cut short), ordering, and token lists.
#include "entities/triggers/QuestUpdateEvent.h"
#include "entities/triggers/Trigger.h"
#include "entities/triggers/TriggerActionFactory.h"
#include "entities/triggers/TriggerActionProducer.h"
#include "entities/triggers/TriggerConditionFactory.h"
#include "entities/triggers/TriggerConditionProducer.h"
#include "entities/triggers/TriggerContainer.h"
#include "entities/triggers/TriggerStreamLimits.h"
#include "entities/triggers/TriggerTokenList.h"

#include "core/objects/EventHandlerInterface.h"
#include "core/objects/EventManager.h"
#include "data/streams/IOStreamRead.h"
#include "data/streams/IOStreamWrite.h"

#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace GAME {
namespace {

// A condition kind with one property of its own in its definition and one in its state.
class FlagCondition : public TriggerCondition {
public:
    using TriggerCondition::TriggerCondition;
    // Returns the className field rather than a literal, so a test can rename one condition and
    // make the written definition name a class no producer is registered for.
    const char* GetClassName() const override { return className; }
    // The same call writes the property to an IOStreamWrite and reads it from an IOStreamRead, so
    // the definition round trip needs no separate read code; flagName is the only property this
    // kind adds to the definition.
    void SerializeProperties(IOStream* stream) override { stream->StreamPropertyEx("flagName", flagName); }
    // "seen" belongs to the saved state, not the definition; the state tests give each condition a
    // distinct value so they can tell which index was restored.
    void StreamState(IOStream* stream) override { stream->StreamPropertyEx("seen", seen); }
    // The comparison is exact and case-sensitive; a trigger reports a token only if one of its
    // conditions holds that flagName.
    bool ContainsToken(const char* token) const override { return flagName == token; }

    // Defaults to the name the fixture registers with the condition factory, so an unchanged
    // FlagCondition reads back as a FlagCondition.
    const char* className = "FlagCondition";
    std::string flagName;
    int seen = 0;
};

// An action kind that counts its runs.
class CountAction : public TriggerAction {
public:
    // canReFire decides whether ReFire runs the action again; updatesUI goes to the base through
    // SetUpdatesUI, while the separate updatesUI_ field below keeps its default of false and
    // callers set it themselves.
    CountAction(unsigned int id, Trigger* parent, bool updatesUI = false, bool canReFire = false)
        : TriggerAction(id, parent), canReFire_(canReFire)
    {
        SetUpdatesUI(updatesUI);
    }
    // The class name follows the updatesUI_ field, so an interface action is written as
    // "InterfaceAction" and read back through the producer registered under that name, which makes
    // actions that update the UI.
    const char* GetClassName() const override { return updatesUI_ ? "InterfaceAction" : "CountAction"; }
    // Each call is recorded with its target and refire flag; the tests count runs and check the
    // target from this list.
    void Execute(unsigned int target, bool refire) override { runs.push_back({target, refire}); }
    bool CanReFire() const override { return canReFire_; }
    // "amount" is the definition property and "runsSaved" the state property, mirroring the
    // condition kind so both streams can be checked separately.
    void SerializeProperties(IOStream* stream) override { stream->StreamPropertyEx("amount", amount); }
    void StreamState(IOStream* stream) override { stream->StreamPropertyEx("runsSaved", runsSaved); }

    // One recorded call of Execute.
    struct Run {
        unsigned int target;
        bool refire;
    };
    std::vector<Run> runs;
    int amount = 0;
    int runsSaved = 0;
    // Set by hand after construction wherever an interface action is wanted, because the
    // constructor only passes updatesUI to SetUpdatesUI.
    bool updatesUI_ = false;

private:
    bool canReFire_;
};

class FlagProducer : public TriggerConditionProducer {
public:
    // Made with no parent and the id it is given; the definition test expects the reading trigger
    // to become the parent of what it reads.
    std::unique_ptr<TriggerCondition> Make(unsigned int id) override { return std::make_unique<FlagCondition>(id, nullptr); }
};

class CountProducer : public TriggerActionProducer {
public:
    // updatesUI picks which of the two registered kinds this producer makes.
    explicit CountProducer(bool updatesUI) : updatesUI_(updatesUI) {}
    std::unique_ptr<TriggerAction> Make(unsigned int id) override
    {
        // Passing updatesUI to the constructor sets the base flag, and the next line sets the
        // field that chooses the class name; both are needed for a spawned action to update the UI
        // and to be written back under the same name.
        auto action = std::make_unique<CountAction>(id, nullptr, updatesUI_);
        action->updatesUI_ = updatesUI_;
        return action;
    }

private:
    bool updatesUI_;
};

// Runs actions as the game's container does, and notes every call.
class RecordingContainer : public TriggerContainer {
public:
    // Each forwarder only records a short name, so a test can compare the whole sequence of calls
    // the trigger made.
    void RemoveTrigger(Trigger* trigger) override { calls.push_back("remove"); }
    void MoveTriggerUp(Trigger* trigger) override { calls.push_back("up"); }
    void MoveTriggerDown(Trigger* trigger) override { calls.push_back("down"); }
    void UpdateContainerUI(Trigger* trigger) override { calls.push_back("ui"); }
    void UpdateDialogTab(const std::string& tab) override { calls.push_back("tab " + tab); }
    // Runs the action with refire false, so any recorded run with refire true did not come through
    // the container.
    void ExecuteAction(TriggerAction* action, unsigned int target) override
    {
        ++executed;
        action->Execute(target, false);
    }
    // Counted separately from executed so the firing table can tell refreshes from action runs.
    void RefreshStatus(Trigger* trigger) override { ++refreshed; }

    std::vector<std::string> calls;
    int executed = 0;
    int refreshed = 0;
};

class QuestListener : public EventHandlerInterface {
public:
    // Registers for the quest update event on construction and unregisters on destruction, so the
    // listener hears only events sent while the fixture lives.
    QuestListener() { EventManager::Get()->Register("GameEvent_QuestUpdate", this); }
    ~QuestListener() override { EventManager::Get()->UnRegister("GameEvent_QuestUpdate", this); }
    void HandleEvent(const GameEvent* event) override
    {
        // Records 1 or 0 for a quest update's flag and -1 for an event of any other type, so a
        // wrong event type shows in the recorded list.
        const auto* quest = dynamic_cast<const QuestUpdateEvent*>(event);
        flags.push_back(quest != nullptr ? (quest->flag ? 1 : 0) : -1);
    }
    const char* GetReceiverType() const override { return "quest listener"; }

    std::vector<int> flags;
};

// An arming functor that always gives the answer it was built with.
class Answer : public BooleanCallbackFunctor {
public:
    explicit Answer(bool answer) : answer_(answer) {}
    bool operator()() override { return answer_; }

private:
    bool answer_;
};

// A fired notice that counts into a caller's int; the int is held by reference and must stay alive
// while the trigger can call it.
class CountNotices : public VoidCallbackFunctor {
public:
    explicit CountNotices(int& count) : count_(count) {}
    void operator()(Trigger& trigger) override { ++count_; }

private:
    int& count_;
};

// Each test gets the condition kind and both action kinds registered, and gets them removed again
// afterwards.
class TriggerTest : public ::testing::Test {
protected:
    TriggerTest()
    {
        // The factories keep the producers' addresses, so the producers are fixture members that
        // outlive every trigger a test builds.
        TriggerConditionFactory::Get()->Register("FlagCondition", &flags);
        TriggerActionFactory::Get()->Register("CountAction", &counts);
        // Registered under the name an interface CountAction writes, so such an action reads back
        // with UpdatesUI set.
        TriggerActionFactory::Get()->Register("InterfaceAction", &interfaceCounts);
    }
    // The destructor body runs before the members are destroyed, so the factories and the event
    // manager are torn down while the producers they point to still exist, and the next test
    // starts with fresh singletons.
    ~TriggerTest() override
    {
        TriggerConditionFactory::Destroy();
        TriggerActionFactory::Destroy();
        EventManager::Destroy();
    }

    // The trigger takes ownership; the raw pointer returned stays usable only while the trigger
    // still holds the condition.
    static FlagCondition* AddFlag(Trigger& trigger, bool satisfied, bool inverted = false)
    {
        auto condition = std::make_unique<FlagCondition>(0, &trigger);
        condition->SetSatisfied(satisfied);
        condition->SetNot(inverted);
        FlagCondition* raw = condition.get();
        trigger.AddCondition(std::move(condition));
        return raw;
    }
    static CountAction* AddCount(Trigger& trigger)
    {
        auto action = std::make_unique<CountAction>(0, &trigger);
        CountAction* raw = action.get();
        trigger.AddAction(std::move(action));
        return raw;
    }
    // Copies the writer's buffer from its start for its written length, so a reader can be built
    // over exactly the bytes written.
    static std::vector<std::uint8_t> Bytes(const IOStreamWrite& stream)
    {
        return {stream.GetFileBuffer(), stream.GetFileBuffer() + stream.GetFileLength()};
    }
    // Serialize writes the definition: texts, flags and each condition's and action's class and
    // properties.
    static std::vector<std::uint8_t> WriteDefinition(Trigger& trigger)
    {
        IOStreamWrite stream("unused", IOStream::STREAM_PLAIN_FILE);
        trigger.Serialize(&stream);
        return Bytes(stream);
    }
    // StreamProperties writes the saved state: the fired flag and each condition's and action's
    // state by index.
    static std::vector<std::uint8_t> WriteState(Trigger& trigger)
    {
        IOStreamWrite stream("unused", IOStream::STREAM_PLAIN_FILE);
        trigger.StreamProperties(&stream);
        return Bytes(stream);
    }

    TestSupport::TestEngine engine;
    FlagProducer flags;
    CountProducer counts{false};
    CountProducer interfaceCounts{true};
    QuestListener listener;
};

// When a trigger fires, and what it tells each time it is evaluated: the container runs the
// actions of a trigger that fires and refreshes its status after every evaluation of an unfired
// trigger, and every such evaluation sends "GameEvent_QuestUpdate" with a false flag.
TEST_F(TriggerTest, FiringTable)
{
    // NO_CONDITIONS tests the empty list; UNSATISFIED_NOT an inverted condition that is not
    // satisfied; SATISFIED_THEN_UNSATISFIED shows a later condition blocking; ALL_SATISFIED pairs
    // a satisfied condition with an inverted unsatisfied one.
    enum Setup { NO_CONDITIONS, UNSATISFIED_NOT, SATISFIED_THEN_UNSATISFIED, ALL_SATISFIED };
    // Reading a row: "arming answers false, forced" expects no firing, so force overrides
    // conditions but not the arming functor, while "forced past an unsatisfied condition" fires
    // and runs both actions.
    const struct Case {
        const char* what;
        Setup setup;
        int arming; // -1 none, else the answer
        bool force;
        bool alreadyFired;
        bool container;
        bool fires;
        int actionsRun;
        int refreshes;
    } cases[] = {
        {"no conditions", NO_CONDITIONS, -1, false, false, true, true, 2, 1},
        {"a not condition that is not satisfied", UNSATISFIED_NOT, -1, false, false, true, true, 2, 1},
        {"the second condition unsatisfied", SATISFIED_THEN_UNSATISFIED, -1, false, false, true, false, 0, 1},
        {"all satisfied, armed", ALL_SATISFIED, 1, false, false, true, true, 2, 1},
        {"arming answers false", ALL_SATISFIED, 0, false, false, true, false, 0, 1},
        {"arming answers false, forced", NO_CONDITIONS, 0, true, false, true, false, 0, 1},
        {"forced past an unsatisfied condition", SATISFIED_THEN_UNSATISFIED, -1, true, false, true, true, 2, 1},
        {"already fired", NO_CONDITIONS, -1, false, true, true, true, 0, 0},
        {"no container", NO_CONDITIONS, -1, false, false, false, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingContainer container;
        Trigger trigger(0x100);
        // Both actions are run with this target; the first action's recorded target is checked
        // against it.
        trigger.SetActionTarget(42);
        if (c.container)
            trigger.SetParent(&container);
        switch (c.setup) {
        case NO_CONDITIONS:
            break;
        case UNSATISFIED_NOT:
            AddFlag(trigger, false, true);
            break;
        case SATISFIED_THEN_UNSATISFIED:
            AddFlag(trigger, true);
            AddFlag(trigger, false);
            break;
        case ALL_SATISFIED:
            AddFlag(trigger, true);
            AddFlag(trigger, false, true);
            break;
        }
        CountAction* first = AddCount(trigger);
        // Two actions, so a trigger that fires makes the container execute 2.
        AddCount(trigger);
        if (c.arming >= 0)
            trigger.SetArmingFunctor(std::make_unique<Answer>(c.arming == 1));
        int notices = 0;
        trigger.SetNotifyFiredFunctor(std::make_unique<CountNotices>(notices));
        // Fire(false) marks the trigger fired without running its actions, so the "already fired"
        // row expects no runs, refreshes or events.
        if (c.alreadyFired)
            trigger.Fire(false);
        // Cleared after setup so only the evaluation under test shows in the recorded events and
        // log.
        listener.flags.clear();
        engine.ClearMessages();

        trigger.OnStatusChange(c.force);
        EXPECT_EQ(trigger.HasFired(), c.fires);
        EXPECT_EQ(container.executed, c.actionsRun);
        EXPECT_EQ(container.refreshed, c.refreshes);
        // The notice goes out once, and only when this evaluation itself fires the trigger.
        EXPECT_EQ(notices, c.fires && !c.alreadyFired ? 1 : 0);
        if (c.actionsRun > 0) {
            ASSERT_EQ(first->runs.size(), 1u);
            EXPECT_EQ(first->runs[0].target, 42u);
        }
        // Each evaluation of an unfired trigger sends one quest update with a false flag, even
        // when it fires; a trigger already fired sends none.
        EXPECT_EQ(listener.flags, c.alreadyFired ? std::vector<int>{} : std::vector<int>{0});
        EXPECT_EQ(engine.Logged("no container"), !c.container);
    }
}

// Without a container the calls that need one are skipped and said once; the event still goes.
TEST_F(TriggerTest, WithoutAContainerTheSkipIsLoggedOnce)
{
    // A trigger with no parent: every call that needs the container is skipped.
    Trigger trigger(7);
    AddCount(trigger);
    AddFlag(trigger, false);
    // Two evaluations with an unsatisfied condition, then a direct fire with actions, give three
    // skips but only one error line is expected.
    trigger.OnStatusChange(false);
    trigger.OnStatusChange(false);
    trigger.Fire(true);
    int lines = 0;
    for (const auto& message : engine.Messages())
        lines += message.text.find("no container") != std::string::npos && message.priority == LOG_ERROR;
    EXPECT_EQ(lines, 1);
    // Two events, one per evaluation; Fire sends none, as the empty listener in the fire test also
    // shows.
    EXPECT_EQ(listener.flags.size(), 2u);
    EXPECT_TRUE(trigger.HasFired());

    // The forwarders say nothing.
    trigger.RemoveFromParent();
    trigger.MoveUpInParent();
    trigger.UpdateDialogTab("quests");
    EXPECT_EQ(engine.Messages().size(), 1u);
}

TEST_F(TriggerTest, FireAndReFire)
{
    RecordingContainer container;
    Trigger trigger(1);
    trigger.SetParent(&container);
    trigger.SetActionTarget(5);
    CountAction* once = AddCount(trigger);
    auto again = std::make_unique<CountAction>(0, &trigger, false, true);
    CountAction* repeating = again.get();
    trigger.AddAction(std::move(again));

    // Fire(false) sets the flag only; Fire(true) then runs both actions through the container,
    // giving 2, with no refresh and no event.
    trigger.Fire(false);
    EXPECT_TRUE(trigger.HasFired());
    EXPECT_EQ(container.executed, 0);
    trigger.Fire(true);
    EXPECT_EQ(container.executed, 2);
    EXPECT_EQ(container.refreshed, 0) << "firing directly refreshes nothing";
    EXPECT_TRUE(listener.flags.empty());

    // ReFire runs only actions whose CanReFire is true, with the new target 9; the once-only
    // action stays at one run.
    trigger.ReFire(9);
    EXPECT_EQ(once->runs.size(), 1u);
    ASSERT_EQ(repeating->runs.size(), 2u);
    EXPECT_EQ(repeating->runs[1].target, 9u);
    // The container always passes false, so this run with refire true came from ReFire calling the
    // action directly.
    EXPECT_TRUE(repeating->runs[1].refire);

    trigger.Reset();
    EXPECT_FALSE(trigger.HasFired());

    trigger.RemoveFromParent();
    trigger.MoveUpInParent();
    trigger.MoveDownInParent();
    trigger.UpdateContainerUI();
    trigger.UpdateDialogTab("quests");
    // Each forwarder reaches the container once, in the order called.
    EXPECT_EQ(container.calls, (std::vector<std::string>{"remove", "up", "down", "ui", "tab quests"}));
}

// A definition written and read back into a new trigger: the texts, each condition's and action's
// flags and properties, ids made from the trigger's id and the index, parents and debug names.
// A condition of an unregistered class in the middle is logged and skipped, and the ones after
// it are still read.
TEST_F(TriggerTest, DefinitionRoundTripSkipsAnUnregisteredClass)
{
    // Written with id 0x3000 but read into a trigger with id 0x5000, so every read id must come
    // from the reading trigger.
    Trigger written(0x3000);
    written.SetDisplayTag("tag");
    written.SetBitmap("quest.tex");
    written.SetComments("the gate");
    written.SetActive(true);
    FlagCondition* first = AddFlag(written, true, true);
    first->flagName = "gateOpen";
    first->SetComments("first");
    first->SetResettable(true);
    first->SetQuestCritical(false);
    FlagCondition* unknown = AddFlag(written, false);
    // The written definition now names a class the factory cannot spawn; reading skips it and
    // keeps going.
    unknown->className = "Unregistered Condition";
    unknown->flagName = "lost";
    FlagCondition* third = AddFlag(written, false);
    third->flagName = "bossDead";
    CountAction* action = AddCount(written);
    action->amount = 12;
    action->SetComments("open it");
    // An interface action, so the read trigger's UpdatesInterface must come back true.
    auto interfaceAction = std::make_unique<CountAction>(0, &written, true);
    interfaceAction->updatesUI_ = true;
    written.AddAction(std::move(interfaceAction));

    IOStreamRead stream(WriteDefinition(written));
    Trigger read(0x5000);
    // Set before reading so the conditions read can take the trigger's debug name.
    read.SetDebugName("gate trigger");
    // Returns true: an unregistered kind is logged and skipped, not treated as damage.
    EXPECT_TRUE(read.Serialize(&stream)) << "a kind that is not registered is skipped, not damage";
    EXPECT_NE(stream.IsValid(), 0);
    EXPECT_TRUE(engine.Logged("Couldn't Find Trigger Condition : Unregistered Condition"));

    EXPECT_EQ(read.GetDisplayTag(), "tag");
    EXPECT_EQ(read.GetBitmap(), "quest.tex");
    EXPECT_EQ(read.GetComments(), "the gate");
    EXPECT_TRUE(read.IsActive());
    ASSERT_EQ(read.GetConditionCount(), 2);
    const auto* a = static_cast<FlagCondition*>(read.GetConditionAtIdx(0));
    const auto* b = static_cast<FlagCondition*>(read.GetConditionAtIdx(1));
    EXPECT_EQ(a->flagName, "gateOpen");
    EXPECT_EQ(a->GetComments(), "first");
    EXPECT_TRUE(a->GetNot());
    EXPECT_TRUE(a->GetResettable());
    EXPECT_FALSE(a->GetQuestCritical());
    EXPECT_FALSE(a->IsSatisfied()) << "satisfied belongs to the saved state";
    // Ids are the reading trigger's id plus the index in the stored list: the first condition is
    // 0x5000, the skipped one held index 1, so the third gets 0x5002; the actions get 0x5000 and
    // 0x5001.
    EXPECT_EQ(a->GetId(), 0x5000u);
    EXPECT_EQ(b->flagName, "bossDead");
    EXPECT_EQ(b->GetId(), 0x5002u) << "the index in the stored list";
    EXPECT_TRUE(b->GetQuestCritical());
    EXPECT_EQ(b->GetParent(), &read);
    EXPECT_EQ(b->GetDbgParentName(), "gate trigger");
    ASSERT_EQ(read.GetActionCount(), 2);
    const auto* readAction = static_cast<CountAction*>(read.GetActionAtIdx(0));
    EXPECT_EQ(readAction->amount, 12);
    EXPECT_EQ(readAction->GetComments(), "open it");
    EXPECT_EQ(readAction->GetId(), 0x5000u);
    EXPECT_EQ(read.GetActionAtIdx(1)->GetId(), 0x5001u);
    EXPECT_TRUE(read.UpdatesInterface());
    // "bossDead" is held by a condition that was read; "lost" only by the skipped one.
    EXPECT_TRUE(read.ContainsToken("bossDead"));
    EXPECT_FALSE(read.ContainsToken("lost"));
    // Indices past the end or below 0 give nullptr rather than failing.
    EXPECT_EQ(read.GetConditionAtIdx(2), nullptr);
    EXPECT_EQ(read.GetConditionAtIdx(-1), nullptr);
}

// Saved state restores the fired flag and, by index, the state of the conditions and actions the
// trigger has; a stream listing more conditions than the trigger has restores those it has and
// still reaches the actions.
TEST_F(TriggerTest, SavedStateWithMoreConditionsThanTheTrigger)
{
    // Three conditions with seen 10, 11 and 12 and an action with runsSaved 4, saved after a fire
    // without actions.
    Trigger saved(1);
    for (int i = 0; i < 3; ++i)
        AddFlag(saved, true)->seen = 10 + i;
    AddCount(saved)->runsSaved = 4;
    saved.Fire(false);

    // Only two conditions here, so the third entry in the stream must be passed over to reach the
    // action's state.
    Trigger restored(1);
    FlagCondition* first = AddFlag(restored, false);
    FlagCondition* second = AddFlag(restored, false);
    CountAction* action = AddCount(restored);
    IOStreamRead stream(WriteState(saved));
    // Satisfied and seen come back by index, and the action still gets 4 though the stream held an
    // extra condition before it.
    restored.StreamProperties(&stream);
    EXPECT_NE(stream.IsValid(), 0);
    EXPECT_TRUE(restored.HasFired());
    EXPECT_TRUE(first->IsSatisfied());
    EXPECT_TRUE(second->IsSatisfied());
    EXPECT_EQ(first->seen, 10);
    EXPECT_EQ(second->seen, 11);
    EXPECT_EQ(action->runsSaved, 4);

    // Fewer in the stream than in the trigger: the rest keep their state.
    Trigger bigger(1);
    // Four conditions with seen -1: indices 0 to 2 take 10, 11 and 12 from the three saved, and
    // index 3 keeps -1.
    for (int i = 0; i < 4; ++i)
        AddFlag(bigger, false)->seen = -1;
    IOStreamRead again(WriteState(saved));
    bigger.StreamProperties(&again);
    EXPECT_EQ(static_cast<FlagCondition*>(bigger.GetConditionAtIdx(2))->seen, 12);
    EXPECT_EQ(static_cast<FlagCondition*>(bigger.GetConditionAtIdx(3))->seen, -1);
}

// A resettable condition read from a saved state clears itself and its trigger's fired flag, so
// the trigger fires again once the condition holds again.
TEST_F(TriggerTest, AResettableConditionFiresAgain)
{
    // One satisfied resettable condition and one action, so the first evaluation fires and
    // executes once.
    RecordingContainer container;
    Trigger trigger(1);
    trigger.SetParent(&container);
    FlagCondition* condition = AddFlag(trigger, true);
    condition->SetResettable(true);
    AddCount(trigger);
    trigger.OnStatusChange(false);
    ASSERT_TRUE(trigger.HasFired());
    ASSERT_EQ(container.executed, 1);

    // Reading the trigger's own state back makes the resettable condition clear itself and the
    // fired flag.
    IOStreamRead stream(WriteState(trigger));
    trigger.StreamProperties(&stream);
    EXPECT_FALSE(trigger.HasFired());
    EXPECT_FALSE(condition->IsSatisfied());
    // Still 1: the cleared condition blocks firing until it is satisfied again, after which the
    // second evaluation runs the action a second time.
    trigger.OnStatusChange(false);
    EXPECT_EQ(container.executed, 1) << "not while the condition does not hold";
    condition->SetSatisfied(true);
    trigger.OnStatusChange(false);
    EXPECT_EQ(container.executed, 2);
}

// Moves at the ends leave the lists as they are; removal deletes; objects of other triggers are
// ignored.
TEST_F(TriggerTest, MovesAtTheEndsAndRemoval)
{
    Trigger trigger(1);
    FlagCondition* a = AddFlag(trigger, false);
    FlagCondition* b = AddFlag(trigger, false);
    FlagCondition* c = AddFlag(trigger, false);
    CountAction* x = AddCount(trigger);
    CountAction* y = AddCount(trigger);
    const auto order = [&] {
        std::vector<TriggerCondition*> list;
        for (int i = 0; i < trigger.GetConditionCount(); ++i)
            list.push_back(trigger.GetConditionAtIdx(i));
        return list;
    };
    // Moving the first up and the last down change nothing.
    trigger.MoveUp(a);
    EXPECT_EQ(order(), (std::vector<TriggerCondition*>{a, b, c}));
    trigger.MoveDown(c);
    EXPECT_EQ(order(), (std::vector<TriggerCondition*>{a, b, c}));
    // Moving c up swaps it with b, giving a, c, b; moving a down then gives c, a, b.
    c->MoveUpInParent();
    EXPECT_EQ(order(), (std::vector<TriggerCondition*>{a, c, b}));
    a->MoveDownInParent();
    EXPECT_EQ(order(), (std::vector<TriggerCondition*>{c, a, b}));
    // With actions x then y, moving y down and x up change nothing; moving y up puts it first.
    trigger.MoveDown(y);
    trigger.MoveUp(x);
    EXPECT_EQ(trigger.GetActionAtIdx(0), x);
    y->MoveUpInParent();
    EXPECT_EQ(trigger.GetActionAtIdx(0), y);

    // A condition owned by another trigger: moving or removing it through this trigger does
    // nothing, and its own trigger still holds it.
    Trigger other(2);
    FlagCondition* stranger = AddFlag(other, false);
    trigger.MoveUp(stranger);
    trigger.RemoveCondition(stranger);
    EXPECT_EQ(other.GetConditionCount(), 1);
    EXPECT_EQ(order(), (std::vector<TriggerCondition*>{c, a, b}));

    // Removal takes the condition out of the list and deletes it, so the pointer must not be used
    // after this.
    a->RemoveFromParent();
    EXPECT_EQ(order(), (std::vector<TriggerCondition*>{c, b}));
    x->RemoveFromParent();
    EXPECT_EQ(trigger.GetActionCount(), 1);

    // A condition with no parent: the forwarders do nothing, and its id is kNoId.
    FlagCondition orphan;
    orphan.MoveUpInParent();
    orphan.RemoveFromParent();
    EXPECT_EQ(orphan.GetId(), TriggerCondition::kNoId);
}

TEST_F(TriggerTest, FactoriesMakeRegisteredKindsOnly)
{
    // An unknown name, a null name and a name registered with a null producer all spawn nothing.
    EXPECT_EQ(TriggerConditionFactory::Get()->Spawn("nothing", 1), nullptr);
    EXPECT_EQ(TriggerConditionFactory::Get()->Spawn(nullptr, 1), nullptr);
    TriggerConditionFactory::Get()->Register("Ignored", nullptr);
    EXPECT_EQ(TriggerConditionFactory::Get()->Spawn("Ignored", 1), nullptr);
    // The id given to Spawn becomes the action's id.
    auto made = TriggerActionFactory::Get()->Spawn("CountAction", 77);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetId(), 77u);
    // A second registration replaces the first.
    TriggerActionFactory::Get()->Register("CountAction", &interfaceCounts);
    EXPECT_TRUE(TriggerActionFactory::Get()->Spawn("CountAction", 1)->UpdatesUI());
}

// What a trigger holds before a definition is read into it, and a check that it still does.
struct TriggerBefore {
    // Gives the trigger a display tag, comments, one condition and one action, and leaves the
    // bitmap empty and the trigger inactive, so any partial read shows as a difference.
    explicit TriggerBefore(Trigger& trigger)
    {
        trigger.SetDisplayTag("before");
        trigger.SetComments("kept");
        auto condition = std::make_unique<FlagCondition>(0, &trigger);
        condition->flagName = "keptFlag";
        trigger.AddCondition(std::move(condition));
        auto action = std::make_unique<CountAction>(0, &trigger);
        action->amount = 3;
        trigger.AddAction(std::move(action));
    }
    // Checks every value the constructor set and the ones it left at their defaults.
    static void ExpectUnchanged(const Trigger& trigger)
    {
        EXPECT_EQ(trigger.GetDisplayTag(), "before");
        EXPECT_EQ(trigger.GetBitmap(), "");
        EXPECT_EQ(trigger.GetComments(), "kept");
        EXPECT_FALSE(trigger.IsActive());
        ASSERT_EQ(trigger.GetConditionCount(), 1);
        EXPECT_EQ(static_cast<FlagCondition*>(trigger.GetConditionAtIdx(0))->flagName, "keptFlag");
        ASSERT_EQ(trigger.GetActionCount(), 1);
        EXPECT_EQ(static_cast<CountAction*>(trigger.GetActionAtIdx(0))->amount, 3);
        EXPECT_FALSE(trigger.UpdatesInterface());
    }
};

// 28672 is 0x7000, the id of each trigger read in the two damage tests below.
constexpr const char* kNotWhole = "Trigger 28672: its definition does not read whole; the trigger is left as it was";

// Every cut of a definition leaves the trigger as it was, whether or not the stream noticed
// (a cut between two properties leaves it valid), and says so in one line; the whole
// definition is appended.
TEST_F(TriggerTest, ACutDefinitionLeavesTheTriggerAsItWas)
{
    Trigger written(1);
    written.SetDisplayTag("tag");
    written.SetBitmap("quest.tex");
    written.SetActive(true);
    AddFlag(written, false)->flagName = "gateOpen";
    AddFlag(written, false)->flagName = "bossDead";
    AddCount(written)->amount = 12;
    auto interfaceAction = std::make_unique<CountAction>(0, &written, true);
    interfaceAction->updatesUI_ = true;
    written.AddAction(std::move(interfaceAction));
    const std::vector<std::uint8_t> image = WriteDefinition(written);

    int validCuts = 0;
    // Every prefix length from 0 to one byte short of the whole image.
    for (std::size_t length = 0; length < image.size(); ++length) {
        SCOPED_TRACE(length);
        IOStreamRead stream(std::vector<std::uint8_t>(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(length)));
        Trigger trigger(0x7000);
        TriggerBefore before(trigger);
        engine.ClearMessages();
        EXPECT_FALSE(trigger.Serialize(&stream));
        // A cut falling between two properties leaves the stream valid, so the trigger itself must
        // notice that its definition is incomplete.
        validCuts += stream.IsValid() != 0 ? 1 : 0;
        TriggerBefore::ExpectUnchanged(trigger);
        ASSERT_EQ(engine.Messages().size(), 1u);
        EXPECT_EQ(engine.Messages()[0].text, kNotWhole);
    }
    EXPECT_GT(validCuts, 10) << "cuts between properties are among them";

    IOStreamRead stream(image);
    Trigger trigger(0x7000);
    TriggerBefore before(trigger);
    engine.ClearMessages();
    // The whole image reads: texts the definition holds replace the old ones, while conditions and
    // actions are appended, so the kept condition plus two read gives 3 with "bossDead" at index
    // 2, and the kept action plus two gives 3 with amount 12 at index 1.
    EXPECT_TRUE(trigger.Serialize(&stream));
    EXPECT_TRUE(engine.Messages().empty());
    EXPECT_EQ(trigger.GetDisplayTag(), "tag");
    EXPECT_EQ(trigger.GetComments(), "") << "a text the definition holds replaces the old one";
    EXPECT_TRUE(trigger.IsActive());
    ASSERT_EQ(trigger.GetConditionCount(), 3);
    EXPECT_EQ(static_cast<FlagCondition*>(trigger.GetConditionAtIdx(2))->flagName, "bossDead");
    ASSERT_EQ(trigger.GetActionCount(), 3);
    EXPECT_EQ(static_cast<CountAction*>(trigger.GetActionAtIdx(1))->amount, 12);
    EXPECT_TRUE(trigger.UpdatesInterface());
}

// Damage that leaves the stream valid and readable to its end: counts that do not match the
// entries there, blocks without their markers. Each leaves the trigger as it was and says so
// once; the sound shape reads.
TEST_F(TriggerTest, ADamagedDefinitionLeavesTheTriggerAsItWas)
{
    // Each shape builds a definition by hand: a texts block, a conditions block with a count and
    // entries of a class name and a block, and an actions block with a count of 0. Each default
    // gives the sound form.
    struct Shape {
        const char* what;
        int conditionCount = 1;
        int conditionsThere = 1;
        bool displayOpens = true;
        bool entryOpens = true;
        bool actionsClose = true;
        bool reads = false;
    };
    // The damaged counts are one more than the entries, two billion, one past the cap and
    // negative; each other row drops one marker.
    const Shape shapes[] = {
        {"sound", 1, 1, true, true, true, true},
        {"more conditions counted than there are", 2, 1},
        {"a count far beyond the entries", 2000000000, 1},
        {"a count above the cap", TriggerStreamLimits::kMaxCount + 1, 1},
        {"a count below 0", -5, 1},
        {"the texts' block without its opening marker", 1, 1, false},
        {"a condition without its block", 1, 1, true, false},
        {"the actions' block without its end, other data after it", 1, 1, true, true, false},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.what);
        IOStreamWrite stream("unused", IOStream::STREAM_PLAIN_FILE);
        std::string text = "tag";
        bool flag = true;
        // Without this the texts block still gets its end marker below, so only the opening one is
        // missing.
        if (shape.displayOpens)
            stream.BeginBlock();
        stream.StreamPropertyEx("displayTag", text);
        stream.StreamPropertyEx("isActive", flag);
        stream.EndBlock();
        stream.BeginBlock();
        int count = shape.conditionCount;
        stream.StreamPropertyEx("conditionCount", count);
        for (int i = 0; i < shape.conditionsThere; ++i) {
            std::string name = "FlagCondition";
            stream.StreamPropertyEx("conditionClassName", name);
            if (shape.entryOpens)
                stream.BeginBlock();
            std::string flagName = "read";
            stream.StreamPropertyEx("flagName", flagName);
            stream.EndBlock();
        }
        stream.EndBlock();
        stream.BeginBlock();
        int none = 0;
        stream.StreamPropertyEx("actionCount", none);
        // Without the end marker another property follows, so the stream still reads to its end.
        if (shape.actionsClose) {
            stream.EndBlock();
        } else {
            int other = 7;
            stream.StreamPropertyEx("nextThing", other);
        }

        IOStreamRead read(Bytes(stream));
        Trigger trigger(0x7000);
        TriggerBefore before(trigger);
        engine.ClearMessages();
        EXPECT_EQ(trigger.Serialize(&read), shape.reads);
        if (shape.reads) {
            EXPECT_TRUE(engine.Messages().empty());
            EXPECT_EQ(trigger.GetDisplayTag(), "tag");
            // The sound shape appends its one condition to the kept one, giving 2 with "read" at
            // index 1.
            ASSERT_EQ(trigger.GetConditionCount(), 2);
            EXPECT_EQ(static_cast<FlagCondition*>(trigger.GetConditionAtIdx(1))->flagName, "read");
            continue;
        }
        // The stream stays valid for every damaged shape, so only the trigger's own checks can
        // reject it.
        EXPECT_NE(read.IsValid(), 0) << "the stream itself did not notice";
        TriggerBefore::ExpectUnchanged(trigger);
        ASSERT_EQ(engine.Messages().size(), 1u);
        EXPECT_EQ(engine.Messages()[0].text, kNotWhole);
    }
}

TEST_F(TriggerTest, TokenListsKeepOneTokenPerNameAndRoundTrip)
{
    TriggerTokenList list;
    // Adding "gateOpen" again and adding a null name leave the count at 2.
    list.AddNewToken("gateOpen");
    list.AddNewToken("bossDead");
    list.AddNewToken("gateOpen");
    list.AddNewToken(nullptr);
    ASSERT_EQ(list.GetTokenCount(), 2);
    EXPECT_EQ(list.GetTokenName(1), "bossDead");
    // A name or file reference past the end reads as an empty string, and a negative index gives
    // nullptr.
    EXPECT_EQ(list.GetTokenName(2), "");
    EXPECT_EQ(list.GetToken(-1), nullptr);
    list.GetToken(0)->AddFileReference("levels/a.lvl");
    list.GetToken(0)->AddFileReference("levels/b.lvl");
    EXPECT_EQ(list.GetToken(0)->GetFileReference(2), "");
    // Tokens compare by name, case-sensitively.
    EXPECT_TRUE(*list.GetToken(0) == TriggerToken("gateOpen"));
    EXPECT_FALSE(*list.GetToken(0) == TriggerToken("GateOpen"));

    IOStreamWrite stream("unused", IOStream::STREAM_PLAIN_FILE);
    list.StreamProperties(&stream);
    IOStreamRead read(Bytes(stream));
    TriggerTokenList copy;
    // The copy keeps the order of the tokens and each token's file references.
    copy.StreamProperties(&read);
    ASSERT_EQ(copy.GetTokenCount(), 2);
    EXPECT_EQ(copy.GetTokenName(0), "gateOpen");
    ASSERT_EQ(copy.GetToken(0)->GetFileReferenceCount(), 2);
    EXPECT_EQ(copy.GetToken(0)->GetFileReference(1), "levels/b.lvl");
    EXPECT_EQ(copy.GetToken(1)->GetFileReferenceCount(), 0);

    // Removing a name the list does not hold changes nothing.
    list.RemoveToken("gateOpen");
    list.RemoveToken("missing");
    ASSERT_EQ(list.GetTokenCount(), 1);
    EXPECT_EQ(list.GetTokenName(0), "bossDead");

    // Every cut of the stream reads a prefix of the tokens and never more.
    const std::vector<std::uint8_t> bytes = Bytes(stream);
    // Each prefix may read fewer tokens or references, but never more than were written, and a
    // token read first is always "gateOpen".
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        IOStreamRead cut(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(length)));
        TriggerTokenList partial;
        partial.StreamProperties(&cut);
        ASSERT_LE(partial.GetTokenCount(), 2) << length;
        if (partial.GetTokenCount() > 0) {
            EXPECT_EQ(partial.GetTokenName(0), "gateOpen") << length;
        }
        if (partial.GetTokenCount() > 0) {
            EXPECT_LE(partial.GetToken(0)->GetFileReferenceCount(), 2) << length;
        }
    }
}

TEST(TriggerStrings, AssignStringsCopiesBeforeItFrees)
{
    // Starts from a null target, so the first call must allocate.
    char* text = nullptr;
    AssignStrings("gate", &text);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "gate");
    // The source may be the target's own text or part of it, as the tail "te" of "gate" shows, so
    // the copy is made before the old text is freed.
    AssignStrings(text, &text);
    EXPECT_STREQ(text, "gate") << "the source may be the target's own text";
    AssignStrings(text + 2, &text);
    EXPECT_STREQ(text, "te");
    // A null source leaves an empty string, not a null pointer, and a null target is ignored.
    AssignStrings(nullptr, &text);
    EXPECT_STREQ(text, "");
    AssignStrings("x", nullptr);
    // The test frees the last text with delete[].
    delete[] text;
}

} // namespace
} // namespace GAME
