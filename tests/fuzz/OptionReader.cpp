// Arbitrary bytes as an option file: reading never passes the text and every typed query of
// every option key answers.
#include "core/text/ConfigFile.h"

#include <cstdint>
#include <string>
#include <vector>

// Each run reads the bytes as one option file. It then asks for every key the reader found and for
// a fixed list of keys. That way the typed parsers see both text from the input and keys that may
// be missing.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // These names are queried whether or not the text defines them, so the getters' handling of
    // absent keys runs on every input.
    static const char* const kKeys[] = {
        "networkSpeed", "displayDamage", "quickBuy", "itemComparison", "extraRollovers",
        "showMonsterLevelOnRollover", "textureQuality", "shadowQuality", "reflectionQuality", "detailLevel",
        "resolution", "antiAliasing", "fullscreen", "syncToRefresh", "masterVolume", "musicVolume",
        "effectsVolume", "dialogVolume", "ambientFrequency", "rockOn", "device", "language", "developer",
        "forceSingleProcessorMode",
    };
    const std::vector<char> text(data, data + size);
    GAME::ConfigFile config;
    config.InitializeFromMemory(text.data(), text.size());
    // Each parsed key is asked for by its own name. The pair result is overwritten by the single
    // integer read, and no result is checked.
    for (auto it = config.Begin(); it != config.End(); ++it) {
        int first = 0;
        int second = 0;
        float real = 0.0f;
        config.GetValueAsInt2(it->first.c_str(), first, second);
        config.GetValueAsReal(it->first.c_str(), real);
        config.GetValueAsInt(it->first.c_str(), first);
    }
    // Every getter is called on each fixed key. A key the text lacks must leave the defaults in
    // place without failing.
    for (const char* key : kKeys) {
        bool flag = false;
        int number = 0;
        int second = 0;
        float real = 0.0f;
        std::string value;
        config.GetValueAsBool(key, flag);
        config.GetValueAsInt(key, number);
        config.GetValueAsInt2(key, number, second);
        config.GetValueAsReal(key, real);
        config.GetValueAsStr(key, value);
        config.GetValue(key);
    }
    return 0;
}
