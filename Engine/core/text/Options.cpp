/*
 * Keeps the game's settings in value vectors, one vector per type, indexed by the setting enums. A
 * single table of keys gives each setting its file name, index, type and group. Two sets of values
 * are kept: current_ for what is in use and defaults_ for what SetToDefaults restores.
 * LoadDefaults fills both sets from a file, while Load fills only the current one. Reading goes
 * through ConfigFile and the engine's file system; Save prints every key as an aligned "name =
 * value" line and replaces the old file whole. GetUserDefaultLanguage turns the environment's
 * locale into an English language name.
 */
#include "core/text/Options.h"

#include "core/Engine.h"
#include "core/system/Log.h"
#include "core/system/SystemFunctions.h"
#include "core/text/ConfigFile.h"
#include "core/text/TextUtilities.h"
#include "data/files/ReplacingFile.h"

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

namespace GAME {

namespace {

// ISO 639 language codes and the English names of the languages.
struct LanguageName {
    const char* code;
    const char* name;
};
constexpr LanguageName kLanguages[] = {
    {"af", "Afrikaans"}, {"am", "Amharic"},    {"ar", "Arabic"},     {"as", "Assamese"},    {"az", "Azeri"},
    {"be", "Belarusian"}, {"bg", "Bulgarian"}, {"bn", "Bengali"},    {"bs", "Bosnian"},     {"ca", "Catalan"},
    {"cs", "Czech"},     {"cy", "Welsh"},      {"da", "Danish"},     {"de", "German"},      {"dv", "Divehi"},
    {"el", "Greek"},     {"en", "English"},    {"es", "Spanish"},    {"et", "Estonian"},    {"eu", "Basque"},
    {"fa", "Farsi"},     {"fi", "Finnish"},    {"fo", "Faroese"},    {"fr", "French"},      {"ga", "Irish"},
    {"gl", "Galician"},  {"gu", "Gujarati"},   {"he", "Hebrew"},     {"hi", "Hindi"},       {"hr", "Croatian"},
    {"hu", "Hungarian"}, {"hy", "Armenian"},   {"id", "Indonesian"}, {"is", "Icelandic"},   {"it", "Italian"},
    {"ja", "Japanese"},  {"ka", "Georgian"},   {"kk", "Kazakh"},     {"km", "Khmer"},       {"kn", "Kannada"},
    {"ko", "Korean"},    {"ky", "Kyrgyz"},     {"lb", "Luxembourgish"}, {"lo", "Lao"},      {"lt", "Lithuanian"},
    {"lv", "Latvian"},   {"mi", "Maori"},      {"mk", "Macedonian"}, {"ml", "Malayalam"},   {"mn", "Mongolian"},
    {"mr", "Marathi"},   {"ms", "Malay"},      {"mt", "Maltese"},    {"nb", "Norwegian"},   {"ne", "Nepali"},
    {"nl", "Dutch"},     {"nn", "Norwegian"},  {"no", "Norwegian"},  {"or", "Oriya"},       {"pa", "Punjabi"},
    {"pl", "Polish"},    {"ps", "Pashto"},     {"pt", "Portuguese"}, {"rm", "Romansh"},     {"ro", "Romanian"},
    {"ru", "Russian"},   {"sa", "Sanskrit"},   {"si", "Sinhala"},    {"sk", "Slovak"},      {"sl", "Slovenian"},
    {"sq", "Albanian"},  {"sr", "Serbian"},    {"sv", "Swedish"},    {"sw", "Swahili"},     {"ta", "Tamil"},
    {"te", "Telugu"},    {"th", "Thai"},       {"tr", "Turkish"},    {"tt", "Tatar"},       {"uk", "Ukrainian"},
    {"ur", "Urdu"},      {"uz", "Uzbek"},      {"vi", "Vietnamese"}, {"xh", "Xhosa"},       {"yo", "Yoruba"},
    {"zh", "Chinese"},   {"zu", "Zulu"},
};

const char* QualityText(Options::Quality quality)
{
    // Any value other than low or high is written as "medium", and ReadConfig likewise reads any
    // unknown text as medium.
    switch (quality) {
    case Options::QUALITY_LOW:
        return "low";
    case Options::QUALITY_HIGH:
        return "high";
    default:
        return "medium";
    }
}

// A saved value stays on its own line: line breaks and other control characters are dropped.
std::string OneLine(const std::string& value)
{
    std::string line;
    line.reserve(value.size());
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F)
            line += c;
    }
    return line;
}

template <class T>
T ValueAt(const std::vector<T>& values, int index, T fallback)
{
    // An index out of range, negative included, gives the fallback. With four floats, index 4
    // gives the fallback.
    return index >= 0 && static_cast<std::size_t>(index) < values.size() ? values[index] : fallback;
}

template <class T, class U>
void StoreAt(std::vector<T>& values, int index, const U& value)
{
    // A store to an index out of range is dropped without notice.
    if (index >= 0 && static_cast<std::size_t>(index) < values.size())
        values[index] = value;
}

// Writes the text to a new file beside the old one and renames it over the old one, keeping the
// old one's permissions (made writable).
bool ReplaceFile(const std::string& path, const std::string& text)
{
    struct stat status {};
    // The old file's mode is read before it is replaced, because the rename in Commit removes the
    // old file.
    const bool existed = stat(path.c_str(), &status) == 0;
    ReplacingFile file(path);
    if (!file.Create() || !file.File().WriteAt(0, text.data(), text.size()))
        return false;
    // Only the permission bits (mask 0777) are kept, with owner write added, so a file replaced
    // over a read-only one ends up writable.
    if (existed)
        fchmod(file.File().Handle(), (status.st_mode & 0777) | S_IWUSR);
    return file.Commit();
}

} // namespace

Options::Options()
    : keys_{
          {"networkSpeed", NETWORK_SPEED, TYPE_QUALITY, GROUP_GAME},
          {"displayDamage", DISPLAY_DAMAGE, TYPE_BOOL, GROUP_GAME},
          {"quickBuy", QUICK_BUY, TYPE_BOOL, GROUP_GAME},
          {"itemComparison", ITEM_COMPARISON, TYPE_BOOL, GROUP_GAME},
          {"extraRollovers", EXTRA_ROLLOVERS, TYPE_BOOL, GROUP_GAME},
          {"showMonsterLevelOnRollover", SHOW_MONSTER_LEVEL_ON_ROLLOVER, TYPE_BOOL, GROUP_GAME},
          {"textureQuality", TEXTURE_QUALITY, TYPE_QUALITY, GROUP_VIDEO},
          {"shadowQuality", SHADOW_QUALITY, TYPE_QUALITY, GROUP_VIDEO},
          {"reflectionQuality", REFLECTION_QUALITY, TYPE_QUALITY, GROUP_VIDEO},
          {"detailLevel", DETAIL_LEVEL, TYPE_QUALITY, GROUP_VIDEO},
          {"resolution", RESOLUTION, TYPE_INT2, GROUP_VIDEO},
          {"antiAliasing", ANTI_ALIASING, TYPE_BOOL, GROUP_VIDEO},
          {"fullscreen", FULLSCREEN, TYPE_BOOL, GROUP_VIDEO},
          {"syncToRefresh", SYNC_TO_REFRESH, TYPE_BOOL, GROUP_VIDEO},
          {"masterVolume", MASTER_VOLUME, TYPE_FLOAT, GROUP_AUDIO},
          {"musicVolume", MUSIC_VOLUME, TYPE_FLOAT, GROUP_AUDIO},
          {"effectsVolume", EFFECTS_VOLUME, TYPE_FLOAT, GROUP_AUDIO},
          {"dialogVolume", DIALOG_VOLUME, TYPE_FLOAT, GROUP_AUDIO},
          {"ambientFrequency", AMBIENT_FREQUENCY, TYPE_QUALITY, GROUP_AUDIO},
          {"rockOn", ROCK_ON, TYPE_BOOL, GROUP_AUDIO},
          {"device", DEVICE_DIRECT3D, TYPE_DEVICE, GROUP_SYSTEM},
          {"language", LANGUAGE, TYPE_STRING, GROUP_SYSTEM},
          {"developer", DEVELOPER, TYPE_BOOL, GROUP_SYSTEM},
          {"forceSingleProcessorMode", FORCE_SINGLE_PROCESSOR_MODE, TYPE_BOOL, GROUP_SYSTEM},
      }
{
    // Each vector gets one slot per key of its type in keys_: four volumes, one resolution, six
    // qualities, eleven switches and one language. No key has TYPE_INT, so ints stays empty.
    current_.floats.assign(4, 0.5f);
    current_.int2s.assign(1, Int2{});
    current_.qualities.assign(6, QUALITY_MEDIUM);
    current_.bools.assign(11, true);
    current_.strings.assign(1, std::string());
    // defaults_ copies these built-in values, so SetToDefaults has something to restore even when
    // no defaults file is ever read.
    defaults_ = current_;
}

float Options::GetFloat(FloatName name) const
{
    return ValueAt(current_.floats, name, 0.0f);
}

void Options::SetFloat(FloatName name, float value)
{
    StoreAt(current_.floats, name, value);
}

float Options::GetInt(IntName name) const
{
    return ValueAt(current_.ints, name, 0.0f);
}

void Options::SetInt(IntName name, float value)
{
    StoreAt(current_.ints, name, value);
}

Options::Int2 Options::GetInt2(Int2Name name) const
{
    return ValueAt(current_.int2s, name, Int2{});
}

void Options::SetInt2(Int2Name name, const Int2& value)
{
    StoreAt(current_.int2s, name, value);
}

Options::Quality Options::GetQuality(QualityName name) const
{
    return ValueAt(current_.qualities, name, QUALITY_MEDIUM);
}

void Options::SetQuality(QualityName name, Quality value)
{
    StoreAt(current_.qualities, name, value);
}

bool Options::GetBool(BoolName name) const
{
    // A name out of range reads as false.
    return name >= 0 && static_cast<std::size_t>(name) < current_.bools.size() && current_.bools[name];
}

void Options::SetBool(BoolName name, bool value)
{
    StoreAt(current_.bools, name, value);
}

std::string Options::GetString(StringName name) const
{
    return ValueAt(current_.strings, name, std::string());
}

void Options::SetString(StringName name, const std::string& value)
{
    StoreAt(current_.strings, name, value);
}

bool Options::ReadFile(const std::string& path, ConfigFile& config) const
{
    Engine* const engine = gEngine;
    // Reading needs the global engine and its file system. Without them nothing is read and false
    // is returned.
    if (engine == nullptr || engine->GetFileSystem() == nullptr)
        return false;
    return config.Initialize(path.c_str(), *engine->GetFileSystem());
}

void Options::ReadConfig(const ConfigFile& config, Values& target)
{
    // A key that is missing from the file, or cannot be read, leaves its value in target
    // unchanged. A switch is true only for exactly "true", so "yes" or "1" reads as false.
    for (const Key& key : keys_) {
        switch (key.type) {
        case TYPE_BOOL: {
            bool value = false;
            if (config.GetValueAsBool(key.name, value)) {
                StoreAt(target.bools, key.index, value);
            } else if (key.index == DEVELOPER) {
                // Developer mode is on only where a file says so.
                StoreAt(current_.bools, key.index, false);
                StoreAt(defaults_.bools, key.index, false);
            }
            break;
        }
        case TYPE_FLOAT: {
            float value = 0.0f;
            if (config.GetValueAsReal(key.name, value))
                StoreAt(target.floats, key.index, value);
            break;
        }
        case TYPE_INT: {
            int value = 0;
            if (config.GetValueAsInt(key.name, value))
                StoreAt(target.ints, key.index, static_cast<float>(value));
            break;
        }
        case TYPE_INT2: {
            Int2 value;
            if (config.GetValueAsInt2(key.name, value.x, value.y))
                StoreAt(target.int2s, key.index, value);
            break;
        }
        case TYPE_STRING: {
            std::string value;
            if (config.GetValueAsStr(key.name, value))
                StoreAt(target.strings, key.index, value);
            break;
        }
        case TYPE_QUALITY: {
            std::string value;
            if (config.GetValueAsStr(key.name, value)) {
                // "high" and "low" must match exactly, with case. Any other text gives medium.
                const Quality quality = value == "high" ? QUALITY_HIGH : value == "low" ? QUALITY_LOW : QUALITY_MEDIUM;
                StoreAt(target.qualities, key.index, quality);
            }
            break;
        }
        case TYPE_DEVICE:
            // The device is set to Direct3D whatever the file holds, and Save always writes
            // "Direct3D".
            device_ = DEVICE_DIRECT3D;
            break;
        }
    }
}

void Options::LoadDefaults(const std::string& path)
{
    ConfigFile config;
    if (!ReadFile(path, config))
        return;
    // defaults_ is filled first and current_ second, both from the same file. The language is then
    // replaced in current_ only, so defaults_ keeps the language the file gave.
    ReadConfig(config, defaults_);
    ReadConfig(config, current_);
    SetString(LANGUAGE, GetUserDefaultLanguage());
}

void Options::Load(const std::string& path)
{
    ConfigFile config;
    if (!ReadFile(path, config))
        return;
    // Only current_ changes; defaults_ stays as it was last loaded.
    ReadConfig(config, current_);
}

void Options::SetToDefaults(GroupName group)
{
    for (const Key& key : keys_) {
        if (key.group != group)
            continue;
        // Only float, pair, switch and quality values are restored. The language and device keys
        // fall to the default branch and keep their current values.
        switch (key.type) {
        case TYPE_FLOAT:
            StoreAt(current_.floats, key.index, ValueAt(defaults_.floats, key.index, 0.0f));
            break;
        case TYPE_INT2:
            StoreAt(current_.int2s, key.index, ValueAt(defaults_.int2s, key.index, Int2{}));
            break;
        case TYPE_BOOL:
            StoreAt(current_.bools, key.index, ValueAt(defaults_.bools, key.index, false));
            break;
        case TYPE_QUALITY:
            StoreAt(current_.qualities, key.index, ValueAt(defaults_.qualities, key.index, QUALITY_MEDIUM));
            break;
        default:
            break;
        }
    }
    if (group == GROUP_GAME)
        SetString(LANGUAGE, GetUserDefaultLanguage());
}

bool Options::Save(const std::string& path) const
{
    const std::filesystem::path file(path);
    if (file.has_parent_path())
        CreateDirectories(file.parent_path().string());
    std::error_code error;
    if (std::filesystem::exists(file, error))
        SetFileReadOnly(path, false);

    std::string text;
    for (const Key& key : keys_) {
        std::string value;
        switch (key.type) {
        case TYPE_FLOAT:
            value = FloatToString(ValueAt(current_.floats, key.index, 0.0f));
            break;
        case TYPE_INT:
            value = IntToString(static_cast<int>(ValueAt(current_.ints, key.index, 0.0f)));
            break;
        case TYPE_INT2: {
            const Int2 pair = ValueAt(current_.int2s, key.index, Int2{});
            // The pair is written as, for example, "1024 768": two tokens that ConfigFile joins
            // with a space and GetValueAsInt2 splits back apart.
            value = IntToString(pair.x) + ' ' + IntToString(pair.y);
            break;
        }
        case TYPE_BOOL:
            // The developer line is left out while developer mode is off. ReadConfig turns
            // developer mode off when that key is missing, so the saved file reads back the same.
            if (key.index == DEVELOPER && !GetBool(DEVELOPER))
                continue;
            value = ValueAt(current_.bools, key.index, false) ? "true" : "false";
            break;
        case TYPE_QUALITY:
            value = QualityText(ValueAt(current_.qualities, key.index, QUALITY_MEDIUM));
            break;
        case TYPE_DEVICE:
            value = "Direct3D";
            break;
        case TYPE_STRING:
            value = OneLine(ValueAt(current_.strings, key.index, std::string()));
            break;
        }
        std::string name = key.name;
        // Names are padded to 25 characters so the values line up. "rockOn" (6) gets 19 spaces,
        // while "showMonsterLevelOnRollover" (26) gets none. ConfigFile splits lines into tokens,
        // so the padding does not matter on reading.
        if (name.size() < 25)
            name.append(25 - name.size(), ' ');
        text += name + " = " + value + '\n';
    }

    // On failure the error is logged with the path and false is returned.
    if (!ReplaceFile(path, text)) {
        LogMessage(LOG_ERROR, "Unable to save options file: %s", path.c_str());
        return false;
    }
    return true;
}

std::string Options::GetUserDefaultLanguage()
{
    const char* setting = nullptr;
    // The variables are checked in POSIX precedence order: LC_ALL, then LC_MESSAGES, then LANG. An
    // empty value counts as unset.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && value[0] != '\0') {
            setting = value;
            break;
        }
    }
    if (setting == nullptr)
        return "Unknown";
    // "de_DE.UTF-8" -> "de"; "C" and "POSIX" name no language.
    std::string code;
    // The code runs up to the first '_', '.' or '@' and is lowercased in ASCII. "pt_BR.UTF-8"
    // gives "pt", and "sr@latin" gives "sr".
    for (const char* c = setting; *c != '\0' && *c != '_' && *c != '.' && *c != '@'; ++c)
        code += static_cast<char>(*c >= 'A' && *c <= 'Z' ? *c - 'A' + 'a' : *c);
    // The table is searched from the start. "nb", "nn" and "no" all give "Norwegian", and a code
    // the table lacks, such as "eo", gives "Unknown".
    for (const LanguageName& language : kLanguages) {
        if (code == language.code)
            return language.name;
    }
    return "Unknown";
}

} // namespace GAME
