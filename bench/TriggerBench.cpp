// Reading trigger definitions from a property stream against reading the same properties with
// the bare stream: 1,000 triggers of 8 conditions and 8 actions, each with a property of its own.
// A round reads the definitions once through each, the two taking turns (PairedRounds.h); each
// side makes its own stream (and triggers), and both must read every property to the same sum.
#include "data/streams/IOStreamRead.h"
#include "data/streams/IOStreamWrite.h"
#include "entities/triggers/Trigger.h"
#include "entities/triggers/TriggerActionFactory.h"
#include "entities/triggers/TriggerActionProducer.h"
#include "entities/triggers/TriggerConditionFactory.h"
#include "entities/triggers/TriggerConditionProducer.h"

#include "PairedRounds.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace GAME {
namespace {

// Each trigger gets kPerList conditions and kPerList actions, and the expected sum in the
// benchmark is derived from both constants.
constexpr int kTriggers = 1000;
constexpr int kPerList = 8;

// A condition with two properties of its own, flagName then amount, which ReadBare reads after the
// four base properties of every condition.
class BenchCondition : public TriggerCondition {
public:
    using TriggerCondition::TriggerCondition;
    const char* GetClassName() const override { return "BenchCondition"; }
    void SerializeProperties(IOStream* stream) override
    {
        stream->StreamPropertyEx("flagName", flagName);
        stream->StreamPropertyEx("amount", amount);
    }
    std::string flagName;
    int amount = 0;
};

// An action whose only property of its own is amount, read by ReadBare after the base comments.
class BenchAction : public TriggerAction {
public:
    using TriggerAction::TriggerAction;
    const char* GetClassName() const override { return "BenchAction"; }
    void SerializeProperties(IOStream* stream) override { stream->StreamPropertyEx("amount", amount); }
    int amount = 0;
};

// Registered in the benchmark under the same names GetClassName returns; each Make gives a fresh
// object with the given id and no owning trigger.
struct ConditionProducer : TriggerConditionProducer {
    std::unique_ptr<TriggerCondition> Make(unsigned int id) override { return std::make_unique<BenchCondition>(id, nullptr); }
};
struct ActionProducer : TriggerActionProducer {
    std::unique_ptr<TriggerAction> Make(unsigned int id) override { return std::make_unique<BenchAction>(id, nullptr); }
};

// Objects at namespace scope, so the addresses handed to Register stay valid for as long as the
// factories exist.
ConditionProducer conditionProducer;
ActionProducer actionProducer;

// Serializes kTriggers triggers with ids t << 8 into one write stream and copies its bytes out;
// each list holds amounts 0 to kPerList - 1.
std::vector<std::uint8_t> WriteDefinitions()
{
    // Only the stream's buffer is used here.
    IOStreamWrite stream("unused", IOStream::STREAM_PLAIN_FILE);
    for (int t = 0; t < kTriggers; ++t) {
        Trigger trigger(static_cast<unsigned int>(t) << 8);
        trigger.SetDisplayTag("trigger " + std::to_string(t));
        trigger.SetComments("written for the benchmark");
        for (int i = 0; i < kPerList; ++i) {
            // Made with id 0 and the trigger as owner; AddCondition then takes ownership.
            auto condition = std::make_unique<BenchCondition>(0, &trigger);
            condition->flagName = "flag" + std::to_string(i);
            condition->amount = i;
            trigger.AddCondition(std::move(condition));
            auto action = std::make_unique<BenchAction>(0, &trigger);
            action->amount = i;
            trigger.AddAction(std::move(action));
        }
        trigger.Serialize(&stream);
    }
    // Copies GetFileLength bytes, so the definitions outlive the write stream and can seed a fresh
    // read stream every round.
    return {stream.GetFileBuffer(), stream.GetFileBuffer() + stream.GetFileLength()};
}

// The same properties in the same order, read into plain values: the sum of the amounts read.
long ReadBare(IOStream& stream)
{
    // Scratch values reused for every property; only number feeds the sum.
    long sum = 0;
    std::string text;
    bool flag = false;
    int number = 0;
    for (int t = 0; t < kTriggers; ++t) {
        // Per trigger: a block of its own properties, a block of conditions, then a block of
        // actions, matching what WriteDefinitions produced.
        stream.BeginBlock();
        stream.StreamPropertyEx("displayTag", text);
        stream.StreamPropertyEx("displayBitmap", text);
        stream.StreamPropertyEx("comments", text);
        stream.StreamPropertyEx("isActive", flag);
        stream.EndBlock();
        stream.BeginBlock();
        // The loop follows the count read from the stream (kPerList here), not the constant.
        int count = 0;
        stream.StreamPropertyEx("conditionCount", count);
        for (int i = 0; i < count; ++i) {
            stream.StreamPropertyEx("conditionClassName", text);
            stream.BeginBlock();
            stream.StreamPropertyEx("comments", text);
            stream.StreamPropertyEx("isNot", flag);
            stream.StreamPropertyEx("isResettable", flag);
            stream.StreamPropertyEx("isQuestCritical", flag);
            stream.StreamPropertyEx("flagName", text);
            stream.StreamPropertyEx("amount", number);
            sum += number;
            stream.EndBlock();
        }
        stream.EndBlock();
        stream.BeginBlock();
        stream.StreamPropertyEx("actionCount", count);
        for (int i = 0; i < count; ++i) {
            stream.StreamPropertyEx("actionClassName", text);
            stream.BeginBlock();
            stream.StreamPropertyEx("comments", text);
            stream.StreamPropertyEx("amount", number);
            sum += number;
            stream.EndBlock();
        }
        stream.EndBlock();
    }
    return sum;
}

// The triggers made from the stream: the sum of their conditions' and actions' amounts.
long ReadTriggers(IOStream& stream, std::vector<std::unique_ptr<Trigger>>& triggers)
{
    long sum = 0;
    // Clears the caller's vector so that it holds only this read's triggers.
    triggers.clear();
    for (int t = 0; t < kTriggers; ++t) {
        // The same ids WriteDefinitions gave the triggers.
        auto trigger = Trigger::Spawn(static_cast<unsigned int>(t) << 8);
        trigger->Serialize(&stream);
        for (int i = 0; i < trigger->GetConditionCount(); ++i)
            sum += static_cast<BenchCondition*>(trigger->GetConditionAtIdx(i))->amount;
        for (int i = 0; i < trigger->GetActionCount(); ++i)
            sum += static_cast<BenchAction*>(trigger->GetActionAtIdx(i))->amount;
        triggers.push_back(std::move(trigger));
    }
    return sum;
}

void BM_TriggerDefinitionsVsBareStream(benchmark::State& state)
{
    TriggerConditionFactory::Get()->Register("BenchCondition", &conditionProducer);
    TriggerActionFactory::Get()->Register("BenchAction", &actionProducer);
    const std::vector<std::uint8_t> bytes = WriteDefinitions();
    // Each list holds amounts 0 to 7, which sum to 28; with a condition list and an action list
    // per trigger, that is 1000 * 2 * 28 = 56000.
    const long expected = long(kTriggers) * 2 * (kPerList * (kPerList - 1) / 2);
    const auto triggerSide = [&] {
        // Each round opens a new stream over the same bytes, so every read starts at the first
        // trigger.
        IOStreamRead stream(bytes);
        // Declared outside the timed call, so freeing the triggers is not counted in the seconds.
        std::vector<std::unique_ptr<Trigger>> triggers;
        long sum = 0;
        const double seconds = Bench::WallSeconds([&] { sum = ReadTriggers(stream, triggers); });
        // -1.0 replaces the time when the sum or the number of triggers is wrong.
        return sum == expected && triggers.size() == std::size_t(kTriggers) ? seconds : -1.0;
    };
    const auto bareSide = [&] {
        IOStreamRead stream(bytes);
        long sum = 0;
        const double seconds = Bench::WallSeconds([&] { sum = ReadBare(stream); });
        return sum == expected ? seconds : -1.0;
    };
    const auto result = Bench::RunPairedBenchmark(state, "the two readers disagree", triggerSide, bareSide);
    // The factories are destroyed after all the rounds, because reading needs them, and before the
    // early return, so they are torn down whether the run failed or not.
    TriggerConditionFactory::Destroy();
    TriggerActionFactory::Destroy();
    if (!result)
        return;
    Bench::ReportPaired(state, *result, "triggers", "bare");
    // One reading of the definitions per round.
    state.SetBytesProcessed(std::int64_t(bytes.size()));
    state.counters["triggers_ms"] = result->aSeconds * 1e3;
    state.counters["bare_ms"] = result->bSeconds * 1e3;
}
// A single iteration: the rounds run inside RunPairedBenchmark, and the times are set manually.
BENCHMARK(BM_TriggerDefinitionsVsBareStream)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace GAME
