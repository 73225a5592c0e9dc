// Arbitrary bytes as a trigger definition, as a trigger's saved state and as a token list: reading
// stays within the data, ends whatever the counts say, keeps every list within the cap, a
// definition that does not read whole leaves the trigger as it was, and a definition read and
// written again reads whole, back to the same lists.
#include "data/streams/IOStreamRead.h"
#include "data/streams/IOStreamWrite.h"
#include "entities/triggers/Trigger.h"
#include "entities/triggers/TriggerActionFactory.h"
#include "entities/triggers/TriggerActionProducer.h"
#include "entities/triggers/TriggerConditionFactory.h"
#include "entities/triggers/TriggerConditionProducer.h"
#include "entities/triggers/TriggerStreamLimits.h"
#include "entities/triggers/TriggerTokenList.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace GAME;

class FuzzCondition : public TriggerCondition {
public:
    using TriggerCondition::TriggerCondition;
    const char* GetClassName() const override { return "FuzzCondition"; }
    void SerializeProperties(IOStream* stream) override { stream->StreamPropertyEx("flagName", flagName); }
    void StreamState(IOStream* stream) override { stream->StreamPropertyEx("seen", seen); }
    std::string flagName;
    int seen = 0;
};

class FuzzAction : public TriggerAction {
public:
    using TriggerAction::TriggerAction;
    const char* GetClassName() const override { return "FuzzAction"; }
    void SerializeProperties(IOStream* stream) override { stream->StreamPropertyEx("amount", amount); }
    int amount = 0;
};

struct ConditionProducer : TriggerConditionProducer {
    std::unique_ptr<TriggerCondition> Make(unsigned int id) override { return std::make_unique<FuzzCondition>(id, nullptr); }
};
struct ActionProducer : TriggerActionProducer {
    std::unique_ptr<TriggerAction> Make(unsigned int id) override { return std::make_unique<FuzzAction>(id, nullptr); }
};

ConditionProducer conditions;
ActionProducer actions;

std::vector<std::uint8_t> Written(Trigger& trigger)
{
    IOStreamWrite stream("unused", IOStream::STREAM_PLAIN_FILE);
    trigger.Serialize(&stream);
    return {stream.GetFileBuffer(), stream.GetFileBuffer() + stream.GetFileLength()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TriggerConditionFactory::Get()->Register("FuzzCondition", &conditions);
    TriggerActionFactory::Get()->Register("FuzzAction", &actions);
    const std::vector<std::uint8_t> bytes(data, data + size);
    constexpr int kCap = TriggerStreamLimits::kMaxCount;

    IOStreamRead definition(bytes);
    Trigger trigger(0x100);
    const bool whole = trigger.Serialize(&definition);
    if (trigger.GetConditionCount() > kCap || trigger.GetActionCount() > kCap)
        std::abort();
    // A definition that does not read whole leaves the trigger as it was: empty.
    if (!whole && (trigger.GetConditionCount() != 0 || trigger.GetActionCount() != 0 || !trigger.GetDisplayTag().empty() ||
                   trigger.IsActive()))
        std::abort();

    // What was read writes and reads back to the same lists.
    IOStreamRead again(Written(trigger));
    Trigger copy(0x100);
    if (!copy.Serialize(&again) || again.IsValid() == 0 || copy.GetConditionCount() != trigger.GetConditionCount() ||
        copy.GetActionCount() != trigger.GetActionCount() || copy.GetDisplayTag() != trigger.GetDisplayTag())
        std::abort();
    for (int i = 0; i < trigger.GetConditionCount(); ++i) {
        const auto* a = static_cast<const FuzzCondition*>(trigger.GetConditionAtIdx(i));
        const auto* b = static_cast<const FuzzCondition*>(copy.GetConditionAtIdx(i));
        if (a->flagName != b->flagName || a->GetNot() != b->GetNot() || a->GetComments() != b->GetComments())
            std::abort();
    }

    // The same bytes as saved state, into a trigger of three conditions and one action.
    Trigger state(0x200);
    for (int i = 0; i < 3; ++i) {
        auto condition = std::make_unique<FuzzCondition>(0, &state);
        condition->SetResettable(i == 1);
        state.AddCondition(std::move(condition));
    }
    state.AddAction(std::make_unique<FuzzAction>(0, &state));
    IOStreamRead saved(bytes);
    state.StreamProperties(&saved);
    if (state.GetConditionCount() != 3 || state.GetActionCount() != 1)
        std::abort();

    IOStreamRead tokens(bytes);
    TriggerTokenList list;
    list.StreamProperties(&tokens);
    if (list.GetTokenCount() > kCap)
        std::abort();
    for (int i = 0; i < list.GetTokenCount(); ++i) {
        if (list.GetToken(i)->GetFileReferenceCount() > kCap)
            std::abort();
    }
    return 0;
}
