/*
 * Exercises the Options settings store and the ConfigFile reader through a real FileSystem rooted
 * in a temporary folder. Before each test, the fixture registers that folder as a file system
 * source and hands it to a TestEngine. Options::Load and LoadDefaults then resolve bare names like
 * "user.txt" inside the folder through the engine, while Save takes a full path from folder.File.
 * Tests check constructor values, the exact text and key order Save writes, round trips, quality
 * word parsing, per-group defaults and how locale variables pick the user's language, which is
 * done with a guard that restores the environment.
 */
#include "core/text/Options.h"

#include "core/text/ConfigFile.h"
#include "data/files/FileSystem.h"
#include "support/TempFolder.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace GAME {
namespace {

using TestSupport::TempFolder;
using TestSupport::TestEngine;

// An engine whose file system reads a temporary folder.
class OptionsTest : public ::testing::Test {
protected:
    // Runs before each test. A fatal ASSERT failure here skips the test body, so no test runs
    // against a file system that cannot see the folder.
    void SetUp() override
    {
        ASSERT_TRUE(fileSystem.AddSource(folder.Path().string(), false, false, false));
        // Options reaches files only through the engine; MissingFileOrFileSystemChangesNothing
        // clears this pointer to show Load then changes nothing.
        engine.SetFileSystem(&fileSystem);
    }

    // Declared first, so it is built before and destroyed after the file system and engine that
    // refer to it.
    TempFolder folder;
    FileSystem fileSystem;
    // Declared after fileSystem, so it is destroyed first and never outlives the pointer it was
    // given in SetUp.
    TestEngine engine;
};

// Sets an environment variable for the scope and puts the old value back.
class ScopedEnvironment {
public:
    // A null value unsets the variable, which lets cases model a locale variable that is absent
    // rather than set to an empty string.
    ScopedEnvironment(const char* name, const char* value) : name_(name)
    {
        // The old value is copied into a string because the pointer getenv returns may be
        // invalidated by the setenv or unsetenv that follows.
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // Guards in one scope are destroyed in reverse order, so stacked guards on different variables
    // each restore their own value.
    ~ScopedEnvironment()
    {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Stored without copying, so the name must outlive the guard; every caller here passes a
    // string literal.
    const char* name_;
    // Empty when the variable was unset at construction, so the destructor unsets it rather than
    // setting it to an empty string.
    std::optional<std::string> old_;
};

// DEVELOPER starts on and LANGUAGE empty here, which later tests contrast with what Load and
// LoadDefaults produce.
TEST_F(OptionsTest, ConstructorValues)
{
    Options options;
    EXPECT_EQ(options.GetFloat(Options::MASTER_VOLUME), 0.5f);
    EXPECT_EQ(options.GetFloat(Options::DIALOG_VOLUME), 0.5f);
    EXPECT_EQ(options.GetInt2(Options::RESOLUTION), (Options::Int2{0, 0}));
    EXPECT_EQ(options.GetQuality(Options::NETWORK_SPEED), Options::QUALITY_MEDIUM);
    EXPECT_TRUE(options.GetBool(Options::ROCK_ON));
    EXPECT_TRUE(options.GetBool(Options::DEVELOPER));
    EXPECT_EQ(options.GetString(Options::LANGUAGE), "");
    EXPECT_EQ(options.GetDevice(), Options::DEVICE_DIRECT3D);
    EXPECT_EQ(options.GetInt(static_cast<Options::IntName>(0)), 0.0f) << "there are no int options";
}

// Save writes every option, changed or not, one per line as a left-aligned key, an equals sign and
// the value. A key longer than the column, like showMonsterLevelOnRollover, is followed by a
// single space. With DEVELOPER off, no developer line appears. The settings subfolder does not
// exist beforehand, so Save has to create it.
TEST_F(OptionsTest, SaveWritesEveryKeyInOrder)
{
    Options options;
    options.SetFloat(Options::MUSIC_VOLUME, 0.25f);
    options.SetInt2(Options::RESOLUTION, {1024, 768});
    options.SetQuality(Options::TEXTURE_QUALITY, Options::QUALITY_HIGH);
    options.SetQuality(Options::SHADOW_QUALITY, Options::QUALITY_LOW);
    options.SetBool(Options::FULLSCREEN, false);
    options.SetBool(Options::DEVELOPER, false);
    options.SetString(Options::LANGUAGE, "English");
    const std::string path = folder.File("settings/options.txt");
    ASSERT_TRUE(options.Save(path)) << "the folder is made";
    EXPECT_EQ(TempFolder::Read(path),
              "networkSpeed              = medium\n"
              "displayDamage             = true\n"
              "quickBuy                  = true\n"
              "itemComparison            = true\n"
              "extraRollovers            = true\n"
              "showMonsterLevelOnRollover = true\n"
              "textureQuality            = high\n"
              "shadowQuality             = low\n"
              "reflectionQuality         = medium\n"
              "detailLevel               = medium\n"
              "resolution                = 1024 768\n"
              "antiAliasing              = true\n"
              "fullscreen                = false\n"
              "syncToRefresh             = true\n"
              "masterVolume              = 0.5\n"
              "musicVolume               = 0.25\n"
              "effectsVolume             = 0.5\n"
              "dialogVolume              = 0.5\n"
              "ambientFrequency          = medium\n"
              "rockOn                    = true\n"
              "device                    = Direct3D\n"
              "language                  = English\n"
              "forceSingleProcessorMode  = true\n");
    // Only options.txt may remain in settings, so whatever temporary file Save used has been
    // renamed or removed.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.File("settings")),
                            std::filesystem::directory_iterator()),
              1)
        << "no temporary file is left behind";
}

// One third loses precision as text, and the negative resolution width must survive parsing.
TEST_F(OptionsTest, SaveAndLoadRoundTrip)
{
    Options saved;
    saved.SetFloat(Options::MASTER_VOLUME, 0.125f);
    saved.SetFloat(Options::EFFECTS_VOLUME, 1.0f / 3.0f);
    saved.SetInt2(Options::RESOLUTION, {-1, 2160});
    saved.SetQuality(Options::NETWORK_SPEED, Options::QUALITY_LOW);
    saved.SetQuality(Options::AMBIENT_FREQUENCY, Options::QUALITY_HIGH);
    saved.SetBool(Options::QUICK_BUY, false);
    saved.SetBool(Options::SYNC_TO_REFRESH, false);
    saved.SetBool(Options::DEVELOPER, true);
    saved.SetString(Options::LANGUAGE, "German");
    ASSERT_TRUE(saved.Save(folder.File("user.txt")));

    Options loaded;
    // QUICK_BUY is preset true on the loader, so the false read back must come from the file.
    loaded.SetBool(Options::QUICK_BUY, true);
    loaded.Load("user.txt");
    EXPECT_EQ(loaded.GetFloat(Options::MASTER_VOLUME), 0.125f);
    EXPECT_NEAR(loaded.GetFloat(Options::EFFECTS_VOLUME), 1.0f / 3.0f, 1e-6f) << "printed with 6 digits";
    EXPECT_EQ(loaded.GetInt2(Options::RESOLUTION), (Options::Int2{-1, 2160}));
    EXPECT_EQ(loaded.GetQuality(Options::NETWORK_SPEED), Options::QUALITY_LOW);
    EXPECT_EQ(loaded.GetQuality(Options::AMBIENT_FREQUENCY), Options::QUALITY_HIGH);
    EXPECT_FALSE(loaded.GetBool(Options::QUICK_BUY));
    EXPECT_FALSE(loaded.GetBool(Options::SYNC_TO_REFRESH));
    EXPECT_TRUE(loaded.GetBool(Options::DEVELOPER));
    EXPECT_EQ(loaded.GetString(Options::LANGUAGE), "German");
}

// Only the exact lower-case words high, low and medium are recognized; any other case, a digit or
// an unknown word yields QUALITY_MEDIUM.
TEST_F(OptionsTest, QualityWords)
{
    const struct {
        const char* word;
        Options::Quality quality;
    } cases[] = {
        {"high", Options::QUALITY_HIGH}, {"low", Options::QUALITY_LOW},    {"medium", Options::QUALITY_MEDIUM},
        {"High", Options::QUALITY_MEDIUM}, {"ultra", Options::QUALITY_MEDIUM}, {"0", Options::QUALITY_MEDIUM},
    };
    for (const auto& c : cases) {
        folder.Write("q.txt", std::string("detailLevel = ") + c.word + "\n");
        Options options;
        // Presetting LOW shows an unrecognized word overwrites the value with MEDIUM instead of
        // leaving the line ignored.
        options.SetQuality(Options::DETAIL_LEVEL, Options::QUALITY_LOW);
        options.Load("q.txt");
        EXPECT_EQ(options.GetQuality(Options::DETAIL_LEVEL), c.quality) << c.word;
    }
}

// LoadDefaults turns developer off even though the defaults file never names it, and records off
// as its default too. Only a later file that says developer = true, read with Load, turns it back
// on.
TEST_F(OptionsTest, DeveloperIsOnlyOnWhereAFileSaysSo)
{
    folder.Write("defaults.txt", "masterVolume = 0.75\nfullscreen = false\n");
    folder.Write("user.txt", "developer = true\n");
    Options options;
    options.LoadDefaults("defaults.txt");
    EXPECT_FALSE(options.GetBool(Options::DEVELOPER));
    options.SetBool(Options::DEVELOPER, true);
    options.SetToDefaults(Options::GROUP_SYSTEM);
    EXPECT_FALSE(options.GetBool(Options::DEVELOPER)) << "the default is off too";
    options.Load("user.txt");
    EXPECT_TRUE(options.GetBool(Options::DEVELOPER));

    // The defaults file set both the defaults and the current values.
    options.SetFloat(Options::MASTER_VOLUME, 0.1f);
    // Restores 0.75 from the defaults file; fullscreen is already false because LoadDefaults also
    // set the current value, not just the default.
    options.SetToDefaults(Options::GROUP_AUDIO);
    EXPECT_EQ(options.GetFloat(Options::MASTER_VOLUME), 0.75f);
    EXPECT_FALSE(options.GetBool(Options::FULLSCREEN));
}

// Each SetToDefaults call resets only the group it names: audio covers the volumes, rockOn and
// ambientFrequency, video covers fullscreen and resolution, and neither touches language. Dialog
// volume, absent from the defaults file, falls back to the constructor value 0.5.
TEST_F(OptionsTest, SetToDefaultsResetsOnlyItsGroup)
{
    folder.Write("defaults.txt", "musicVolume = 0.9\nrockOn = false\nambientFrequency = low\nfullscreen = false\n");
    Options options;
    options.LoadDefaults("defaults.txt");
    options.SetFloat(Options::MUSIC_VOLUME, 0.1f);
    options.SetFloat(Options::DIALOG_VOLUME, 0.2f);
    options.SetBool(Options::ROCK_ON, true);
    options.SetQuality(Options::AMBIENT_FREQUENCY, Options::QUALITY_HIGH);
    options.SetBool(Options::FULLSCREEN, true);
    options.SetInt2(Options::RESOLUTION, {640, 480});
    options.SetString(Options::LANGUAGE, "Klingon");

    options.SetToDefaults(Options::GROUP_AUDIO);
    EXPECT_EQ(options.GetFloat(Options::MUSIC_VOLUME), 0.9f);
    EXPECT_EQ(options.GetFloat(Options::DIALOG_VOLUME), 0.5f);
    EXPECT_FALSE(options.GetBool(Options::ROCK_ON));
    EXPECT_EQ(options.GetQuality(Options::AMBIENT_FREQUENCY), Options::QUALITY_LOW);
    EXPECT_TRUE(options.GetBool(Options::FULLSCREEN)) << "video values stay";
    EXPECT_EQ(options.GetInt2(Options::RESOLUTION), (Options::Int2{640, 480}));
    EXPECT_EQ(options.GetString(Options::LANGUAGE), "Klingon");

    options.SetToDefaults(Options::GROUP_VIDEO);
    EXPECT_FALSE(options.GetBool(Options::FULLSCREEN));
    EXPECT_EQ(options.GetInt2(Options::RESOLUTION), (Options::Int2{0, 0}));
}

// A file that cannot be found, or no file system on the engine, leaves every value as it was,
// including DEVELOPER, which reading a real file would switch off.
TEST_F(OptionsTest, MissingFileOrFileSystemChangesNothing)
{
    Options options;
    options.SetFloat(Options::MASTER_VOLUME, 0.3f);
    options.Load("absent.txt");
    options.LoadDefaults("absent.txt");
    EXPECT_EQ(options.GetFloat(Options::MASTER_VOLUME), 0.3f);
    EXPECT_TRUE(options.GetBool(Options::DEVELOPER));
    EXPECT_EQ(options.GetString(Options::LANGUAGE), "");

    folder.Write("user.txt", "masterVolume = 0.9\n");
    engine.SetFileSystem(nullptr);
    options.Load("user.txt");
    EXPECT_EQ(options.GetFloat(Options::MASTER_VOLUME), 0.3f);
}

// Line breaks inside a saved string must not start new lines, so a value cannot add keys such as
// developer or masterVolume to the file.
TEST_F(OptionsTest, AValueCannotAddLinesToTheFile)
{
    Options options;
    options.SetBool(Options::DEVELOPER, false);
    options.SetString(Options::LANGUAGE, "English\ndeveloper = true\r\nmasterVolume = 1");
    ASSERT_TRUE(options.Save(folder.File("user.txt")));
    const std::string text = TempFolder::Read(folder.File("user.txt"));
    EXPECT_EQ(text.find("\ndeveloper"), std::string::npos);
    EXPECT_EQ(text.find("\nmasterVolume = 1"), std::string::npos);

    Options loaded;
    loaded.Load("user.txt");
    EXPECT_FALSE(loaded.GetBool(Options::DEVELOPER));
    // Loaded DEVELOPER is false although a fresh Options starts with it on, so loading a file
    // without a developer line switches it off.
    EXPECT_EQ(loaded.GetFloat(Options::MASTER_VOLUME), 0.5f);
}

// A directory at the target path makes the final replacement fail. Save must then return false,
// log the failure, leave the directory in place and delete its temporary file, so the folder holds
// one entry.
TEST_F(OptionsTest, FailedSaveIsReportedAndTheOldFileStays)
{
    // A folder where the file should be: the new file cannot take its place.
    std::filesystem::create_directories(folder.File("taken"));
    Options options;
    EXPECT_FALSE(options.Save(folder.File("taken")));
    EXPECT_TRUE(engine.Logged("Unable to save options file"));
    EXPECT_TRUE(std::filesystem::is_directory(folder.File("taken")));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), std::filesystem::directory_iterator()), 1)
        << "the temporary file is removed";
}

// Write permission is removed for owner, group and others, yet Save still succeeds and the new
// value loads back, so the file is replaced rather than written in place.
TEST_F(OptionsTest, ReadOnlyFileIsReplaced)
{
    const std::string path = folder.Write("user.txt", "masterVolume = 0.9\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                           std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);
    Options options;
    options.SetFloat(Options::MASTER_VOLUME, 0.2f);
    ASSERT_TRUE(options.Save(path));
    Options loaded;
    loaded.Load("user.txt");
    EXPECT_EQ(loaded.GetFloat(Options::MASTER_VOLUME), 0.2f);
}

// LC_ALL wins over LC_MESSAGES, which wins over LANG, and an empty LC_ALL is skipped. The leading
// language code picks the name, with or without a territory, encoding or modifier. C, POSIX, an
// unknown code or no variable at all give Unknown.
TEST(Options, UserLanguageComesFromTheLocaleSettings)
{
    const struct {
        const char* all;
        const char* messages;
        const char* lang;
        const char* language;
    } cases[] = {
        {"de_DE.UTF-8", nullptr, "en_US.UTF-8", "German"},
        {nullptr, "fr_FR", "en_US.UTF-8", "French"},
        {"", nullptr, "es_ES.UTF-8@euro", "Spanish"},
        {nullptr, nullptr, "en", "English"},
        {nullptr, nullptr, "C", "Unknown"},
        {nullptr, nullptr, "POSIX", "Unknown"},
        {nullptr, nullptr, "xx_YY", "Unknown"},
        {nullptr, nullptr, nullptr, "Unknown"},
    };
    for (const auto& c : cases) {
        // All three variables are set or unset on every iteration, so no value leaks from one case
        // into the next, and the guards restore the process environment when the iteration ends.
        ScopedEnvironment all("LC_ALL", c.all);
        ScopedEnvironment messages("LC_MESSAGES", c.messages);
        ScopedEnvironment lang("LANG", c.lang);
        EXPECT_EQ(Options::GetUserDefaultLanguage(), c.language) << (c.lang != nullptr ? c.lang : "(none)");
    }
}

// LoadDefaults ignores the language in the defaults file and takes the user's locale instead, both
// as the current value and as the GROUP_GAME default.
TEST_F(OptionsTest, LoadDefaultsSetsTheUsersLanguage)
{
    ScopedEnvironment all("LC_ALL", "it_IT.UTF-8");
    folder.Write("defaults.txt", "language = Elvish\n");
    Options options;
    options.LoadDefaults("defaults.txt");
    EXPECT_EQ(options.GetString(Options::LANGUAGE), "Italian");
    options.SetString(Options::LANGUAGE, "Elvish");
    options.SetToDefaults(Options::GROUP_GAME);
    EXPECT_EQ(options.GetString(Options::LANGUAGE), "Italian");
}

// ConfigFile finds Settings/Config.txt when asked for SETTINGS\config.txt, so lookup ignores case
// and accepts either slash. An empty file still initializes, while a missing file or a null name
// fails.
TEST_F(OptionsTest, ConfigFileThroughTheFileSystem)
{
    folder.Write("Settings/Config.txt", "a = 1\n");
    ConfigFile config;
    EXPECT_FALSE(config.Initialize("settings/absent.txt", fileSystem));
    EXPECT_TRUE(config.Initialize("SETTINGS\\config.txt", fileSystem));
    EXPECT_STREQ(config.GetValue("a"), "1");
    folder.Write("empty.txt", "");
    EXPECT_TRUE(config.Initialize("empty.txt", fileSystem));
    EXPECT_FALSE(config.Initialize(nullptr, fileSystem));
    // Value a still reads 1 after loading the empty file and after the failed null call, so
    // neither removes values already read.
    EXPECT_STREQ(config.GetValue("a"), "1");
}

} // namespace
} // namespace GAME
