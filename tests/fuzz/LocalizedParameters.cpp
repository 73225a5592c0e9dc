// Arbitrary parameter tokens: the first bytes choose the kinds of eight arguments, the rest is
// the UTF-16 text of a tag. Filling never reads an argument as another kind, never loops, and
// gives text bounded by the tokens it replaced.
#include "data/localization/LocalizationManager.h"
#include "support/TestEngine.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static GAME::TestSupport::TestEngine* const engine = new GAME::TestSupport::TestEngine;
    if (size < 2)
        return 0;

    std::u16string text;
    for (std::size_t i = 2; i + 1 < size; i += 2)
        text.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));

    GAME::LocalizationManager* manager = GAME::LocalizationManager::Instance();
    // Strings with and without gender tags, and choice lists, some of them broken.
    for (const char16_t* line : {u"g0=[fs] Sword", u"g1=[ms]his [fs]her [np]their", u"g2=[ms", u"g3=[np]x[",
                                 u"g4=%s0 (%0a1)", u"g5=[] ]["})
        manager->AddTagToMap(std::u16string(line), "fuzz", false);
    manager->AddTagToMap(u"fuzz=" + text, "fuzz", false);

    std::vector<GAME::LocalizeArgument> arguments;
    const unsigned int kinds = data[0] | data[1] << 8;
    static const char* const tags[] = {"g0", "g1", "g2", "g3", "g4", "g5", "", "fuzz"};
    for (int i = 0; i < 8; ++i) {
        switch ((kinds >> (2 * i)) & 3) {
        case 0:
            arguments.emplace_back(tags[(kinds >> i) % 8]);
            break;
        case 1:
            arguments.emplace_back(i % 2 ? -1234.5678 : 3.0e38);
            break;
        case 2:
            arguments.emplace_back(i % 2 ? -2147483647 - 1 : 42);
            break;
        default:
            arguments.emplace_back(i % 2 ? u"[fs]text" : u"");
            break;
        }
    }
    const std::u16string result = manager->LocalizeArguments("fuzz", arguments);
    // Every token is replaced by at most a value (or a gender choice with its notes).
    if (result.size() > text.size() + 32 * (2 * text.size() + 128))
        std::abort();
    GAME::LocalizationManager::Destroy();
    engine->ClearMessages();
    return 0;
}
