#pragma once

#include "core/EngineApi.h"

#include <string>
#include <vector>

namespace GAME {

class ConfigFile;

// The user's settings: game, video, audio and system choices, each with a current and a default
// value. Read from option files ("key = value" lines) through the engine's file system and
// written back by Save. The engine makes one on first use. Main thread.
class GAME_API Options {
public:
    enum GroupName { GROUP_GAME = 0, GROUP_VIDEO = 2, GROUP_AUDIO = 3, GROUP_SYSTEM = 4 };
    enum FloatName { MASTER_VOLUME = 0, MUSIC_VOLUME = 1, EFFECTS_VOLUME = 2, DIALOG_VOLUME = 3 };
    // No option is an int; GetInt and SetInt are kept for callers and hold floats.
    enum IntName : int {};
    enum Int2Name { RESOLUTION = 0 };
    enum QualityName {
        TEXTURE_QUALITY = 0,
        SHADOW_QUALITY = 1,
        DETAIL_LEVEL = 2,
        REFLECTION_QUALITY = 3,
        AMBIENT_FREQUENCY = 4,
        NETWORK_SPEED = 5,
    };
    enum BoolName {
        QUICK_BUY = 0,
        ITEM_COMPARISON = 1,
        DISPLAY_DAMAGE = 2,
        EXTRA_ROLLOVERS = 3,
        SHOW_MONSTER_LEVEL_ON_ROLLOVER = 4,
        ANTI_ALIASING = 5,
        FULLSCREEN = 6,
        SYNC_TO_REFRESH = 7,
        FORCE_SINGLE_PROCESSOR_MODE = 8,
        DEVELOPER = 9,
        ROCK_ON = 10,
    };
    enum StringName { LANGUAGE = 0 };
    enum Quality { QUALITY_LOW = 0, QUALITY_MEDIUM = 1, QUALITY_HIGH = 2 };
    enum Device { DEVICE_DIRECT3D = 0 };
    struct Int2 {
        int x = 0;
        int y = 0;
        bool operator==(const Int2&) const = default;
    };

    Options();

    float GetFloat(FloatName name) const;
    void SetFloat(FloatName name, float value);
    float GetInt(IntName name) const;
    void SetInt(IntName name, float value);
    Int2 GetInt2(Int2Name name) const;
    void SetInt2(Int2Name name, const Int2& value);
    Quality GetQuality(QualityName name) const;
    void SetQuality(QualityName name, Quality value);
    bool GetBool(BoolName name) const;
    void SetBool(BoolName name, bool value);
    std::string GetString(StringName name) const;
    void SetString(StringName name, const std::string& value);
    Device GetDevice() const { return device_; }
    void SetDevice(Device device) { device_ = device; }

    // Reads the file into the defaults and the current values, then sets the current language
    // to the user's. A file that cannot be read changes nothing.
    void LoadDefaults(const std::string& path);
    // Reads the file into the current values. A file that cannot be read changes nothing.
    void Load(const std::string& path);
    // Writes every current value, in a fixed order, to a temporary file beside `path` and
    // renames it over `path`. False (logged) when that fails; the old file then stays whole.
    bool Save(const std::string& path) const;
    // Copies the defaults of one group to its current values (strings and the device excepted).
    void SetToDefaults(GroupName group);

    // The English name of the user's language from the locale settings of the environment,
    // "Unknown" when there is none or it is not known.
    static std::string GetUserDefaultLanguage();

private:
    enum Type { TYPE_FLOAT = 0, TYPE_INT = 1, TYPE_INT2 = 2, TYPE_BOOL = 3, TYPE_QUALITY = 4, TYPE_DEVICE = 5, TYPE_STRING = 6 };
    struct Key {
        const char* name;
        int index;
        Type type;
        GroupName group;
    };
    struct Values {
        std::vector<float> floats;
        std::vector<float> ints;
        std::vector<Int2> int2s;
        std::vector<Quality> qualities;
        std::vector<bool> bools;
        std::vector<std::string> strings;
    };

    // One pass of reading a file into `target`.
    void ReadConfig(const ConfigFile& config, Values& target);
    bool ReadFile(const std::string& path, ConfigFile& config) const;

    std::vector<Key> keys_;
    Values current_;
    Values defaults_;
    Device device_ = DEVICE_DIRECT3D;
};

} // namespace GAME
