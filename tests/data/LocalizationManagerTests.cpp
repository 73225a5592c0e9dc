/*
 * Tests the localization manager by writing language files into a temporary data folder, loading a
 * language and reading tags back through GetText. The folder is the file system's only source, so
 * each file a test writes is the only text the manager can find. The manager is a singleton: the
 * fixture takes it in SetUp and destroys it in TearDown, so tables and settings never carry over
 * into the next test. The parameterized suite runs the same parsing checks on UTF-16 and on
 * Windows-1252 files. Other tests cover language fallback, mod strings, unreadable files, the
 * language table, code-page conversions and per-thread results of Localize.
 */
#include "data/localization/LocalizationManager.h"

#include "core/text/Unicode.h"
#include "data/files/FileSystem.h"
#include "support/TempFolder.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace GAME {
namespace {

using TestSupport::TempFolder;
using TestSupport::TestEngine;

// Text files as they come: UTF-16 little-endian after the mark FF FE, or 8-bit Windows-1252.
std::string Utf16File(const std::u16string& text)
{
    // Each UTF-16 unit is written low byte first after the mark. For example, u'€' (0x20AC) gives
    // 0x20AC & 0xFF = AC, then 0x20AC >> 8 = 20.
    std::string bytes = "\xFF\xFE";
    for (const char16_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

class LocalizationTest : public ::testing::Test {
protected:
    // The data folder must exist before AddSource can mount it. The file system is handed to the
    // engine before Instance is taken, so the manager's reads go to this folder. A failed ASSERT
    // here ends the test before any step runs.
    void SetUp() override
    {
        std::filesystem::create_directories(folder.File("data"));
        ASSERT_TRUE(files.AddSource(folder.File("data"), false, false, false));
        engine.SetFileSystem(&files);
        manager = LocalizationManager::Instance();
    }
    // A fresh instance per test starts with empty tables and tag errors shown.
    // UnknownTagsGiveTheTag relies on that default.
    void TearDown() override { LocalizationManager::Destroy(); }

    // Names are relative to the mounted data folder, so "Text_EN/Dialog.txt" is what the manager
    // sees as Text_EN\Dialog.txt in its logs.
    void Write(const std::string& name, const std::string& bytes) { folder.Write("data/" + name, bytes); }
    std::u16string Text(const char* tag) { return manager->GetText(tag); }

    TestEngine engine;
    TempFolder folder;
    FileSystem files;
    LocalizationManager* manager = nullptr;
};

// The same lines read from either encoding.
class LocalizationFileTest : public LocalizationTest, public ::testing::WithParamInterface<bool> {
protected:
    void WriteText(const std::string& name, const std::u16string& text)
    {
        // The expected texts use only characters that Windows-1252 holds, so both encodings must
        // yield the same strings.
        Write(name, GetParam() ? Utf16File(text) : Utf16ToCp1252(text));
    }
};

TEST_P(LocalizationFileTest, LinesAreTagEqualsText)
{
    // The expected results show the line rules. A line splits at its first '=', so "a=b=c" gives
    // "b=c". An empty tag is kept. "//" ends the text but leaves the space before it. Spaces
    // before a tag are dropped, while the text keeps spaces on both sides. A block comment may
    // span lines. A line without '=' is logged and skipped. The first of two equal tags wins. The
    // last line is read without a line end.
    WriteText("Text_EN/Dialog.txt", u"a=b=c\r\n"
                                    u"=x\r\n"
                                    u"greeting=Hello // world\r\n"
                                    u"   indented= spaced text \r\n"
                                    u"/* a comment\r\n over lines */\r\n"
                                    u"\r\n"
                                    u"accents=Café 5 € – ok\r\n"
                                    u"no sign here\r\n"
                                    u"dup=first\r\n"
                                    u"dup=second\r\n"
                                    u"token=Deal %d0 damage");
    // English reads every category file under Text_EN. Only Dialog.txt exists here, which is why
    // the missing UI.txt is logged below.
    manager->Load("English");

    const struct {
        const char* tag;
        std::u16string text;
    } cases[] = {
        {"a", u"b=c"},
        {"", u"x"},
        {"greeting", u"Hello "},
        {"indented", u" spaced text "},
        {"accents", u"Café 5 € – ok"},
        {"dup", u"first"},
        {"token", u"Deal %d0 damage"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text(c.tag), c.text) << c.tag;
    EXPECT_TRUE(engine.Logged("LocalizationManager::Load encountered a line (no sign here)"));
    EXPECT_TRUE(engine.Logged("LocalizationManager::Load encountered a duplicate tag: (dup) in file Text_EN\\Dialog.txt."));
    EXPECT_TRUE(engine.Logged("LocalizationManager::Load could not open file - Text_EN\\UI.txt."));
    // If "//" had not ended the greeting line, "world" would not be a tag either; this checks that
    // nothing after it was parsed as a new line.
    EXPECT_EQ(Text("world"), u"Tag not found: world") << "comments add nothing";
}

// The name generator gives the two instances readable suffixes in place of 0 and 1.
INSTANTIATE_TEST_SUITE_P(Encodings, LocalizationFileTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Utf16" : "Cp1252"; });

TEST_F(LocalizationTest, Utf16FilesKeepWhatTheCodePageCannotHold)
{
    // The extra byte "\x41" makes the file length odd; the half unit at the end is dropped, not
    // turned into a character. The Cyrillic and CJK text could not survive a Windows-1252 file, so
    // only the UTF-16 path keeps it.
    Write("Text_EN/Dialog.txt", Utf16File(u"name=Пётр 名前\nodd=x") + "\x41");
    manager->Load("English");
    EXPECT_EQ(Text("name"), u"Пётр 名前");
    EXPECT_EQ(Text("odd"), u"x") << "an odd last byte is no character";
}

// A language reads only its own Text_XX folder. It looks for a fixed list of category files, so
// Quest.txt is sought for French and logged as missing, while Tutorial.txt is read.
TEST_F(LocalizationTest, EachLanguageReadsItsOwnCategoryFiles)
{
    Write("Text_EN/Dialog.txt", "hello=Hello");
    Write("Text_EN/Quest.txt", "quest=The quest");
    Write("Text_FR/Dialog.txt", "hello=Bonjour");
    Write("Text_FR/Tutorial.txt", "tip=Astuce");

    manager->Load("French");
    EXPECT_EQ(manager->GetCurrentLanguage(), "French");
    EXPECT_FALSE(manager->IsEnglish());
    EXPECT_EQ(Text("hello"), u"Bonjour");
    EXPECT_EQ(Text("tip"), u"Astuce");
    EXPECT_EQ(Text("quest"), u"Tag not found: quest");
    EXPECT_TRUE(engine.Logged("LocalizationManager::Load could not open file - Text_FR\\Quest.txt."));

    manager->Load("English");
    EXPECT_TRUE(manager->IsEnglish());
    EXPECT_EQ(Text("hello"), u"Hello");
    EXPECT_EQ(Text("quest"), u"The quest");
    EXPECT_EQ(Text("tip"), u"Tag not found: tip") << "loading a language empties the tables";
}

// A language counts as installed when its folder exists. German is found as asked, while French
// and an unknown name both end on Italian, the installed language the fallback picks here.
TEST_F(LocalizationTest, AMissingLanguageGivesWayToTheFirstInstalledOne)
{
    Write("Text_IT/Dialog.txt", "hello=Ciao");
    Write("Text_DE/Dialog.txt", "hello=Hallo");
    const struct {
        const char* asked;
        const char* loaded;
    } cases[] = {
        {"German", "German"},
        {"French", "Italian"},
        {"Klingon", "Italian"}, // unknown names mean language 0, which is missing too
        {"Italian", "Italian"},
    };
    for (const auto& c : cases) {
        manager->Load(c.asked);
        EXPECT_EQ(manager->GetCurrentLanguage(), c.loaded) << c.asked;
    }

    // With nothing installed the name and the index stay as asked.
    LocalizationManager::Destroy();
    std::filesystem::remove_all(folder.File("data/Text_IT"));
    std::filesystem::remove_all(folder.File("data/Text_DE"));
    manager = LocalizationManager::Instance();
    manager->Load("Korean");
    EXPECT_TRUE(manager->IsKorean());
    EXPECT_EQ(Text("hello"), u"Tag not found: hello");
}

// The mod file sits under Text/ rather than a language folder, and is read as UTF-16. Lookups look
// in the mod table first and fall back to the language table, so "both" gives the mod text.
TEST_F(LocalizationTest, ModStringsComeFirst)
{
    Write("Text_EN/Dialog.txt", "both=base\nbase=only base");
    Write("Text/modStrings.txt", Utf16File(u"both=mod\nmod=only mod"));
    manager->Load("English");
    manager->LoadModStrings();
    EXPECT_EQ(Text("both"), u"mod");
    EXPECT_EQ(Text("base"), u"only base");
    EXPECT_EQ(Text("mod"), u"only mod");

    // Load empties the mod table; LoadModStrings must follow it.
    manager->Load("English");
    EXPECT_EQ(Text("both"), u"base");
}

TEST_F(LocalizationTest, UnreadableFilesAreLoggedAndSkipped)
{
    Write("Text_EN/Dialog.txt", "ok=fine");
    // A file holding only the byte mark opens but has no text. It is logged as "failed to read",
    // unlike a missing file, and the other category files still load. LoadModStrings reports the
    // two bytes "ab", which have no mark, as a read failure too.
    Write("Text_EN/UI.txt", "\xFF\xFE");
    Write("Text/modStrings.txt", "ab");
    manager->Load("English");
    manager->LoadModStrings();
    EXPECT_TRUE(engine.Logged("LocalizationManager::Load failed to read file - Text_EN\\UI.txt."));
    EXPECT_TRUE(engine.Logged("LocalizationManager::LoadModStrings failed to read file - Text\\modStrings.txt."));
    EXPECT_EQ(Text("ok"), u"fine");

    // Once the file is gone, the message changes from "failed to read" to "could not open".
    std::filesystem::remove(folder.File("data/Text/modStrings.txt"));
    manager->LoadModStrings();
    EXPECT_TRUE(engine.Logged("LocalizationManager::LoadModStrings could not open file - Text\\modStrings.txt."));
}

TEST_F(LocalizationTest, UnknownTagsGiveTheTag)
{
    // A null tag gives an empty string, not the "Tag not found" text.
    EXPECT_EQ(Text(nullptr), u"");
    EXPECT_EQ(Text("tagMissing"), u"Tag not found: tagMissing");
    manager->ShowTagErrors(false);
    EXPECT_EQ(Text("tagMissing"), u"tagMissing");
    // With tag errors off, the tag itself is returned and cut to 511 characters. The 600 x's come
    // back as 511.
    EXPECT_EQ(Text(std::string(600, 'x').c_str()), std::u16string(511, u'x'));
}

// The manager names 5 languages but has tags for indexes 0 to 18, numbered from 01. Indexes
// outside that range give empty strings, and indexes 5 to 18 have tags but no names.
TEST_F(LocalizationTest, LanguageTable)
{
    EXPECT_EQ(manager->GetNumLanguages(), 5);
    const struct {
        int index;
        const char* tag;
        const char* name;
    } cases[] = {
        {-1, "", ""},
        {0, "tagLanguage01", "English"},
        {4, "tagLanguage05", "German"},
        {5, "tagLanguage06", ""},
        {18, "tagLanguage19", ""},
        {19, "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(manager->GetLanguageTag(c.index), c.tag) << c.index;
        EXPECT_EQ(manager->GetLanguageString(c.index), c.name) << c.index;
    }
    // Name lookup is case-sensitive, and an unmatched name gives index 0.
    EXPECT_EQ(manager->GetLanguageNumber("Spanish"), 2);
    EXPECT_EQ(manager->GetLanguageNumber("spanish"), 0);
    EXPECT_FALSE(manager->IsLanguageSupported(-1));
    EXPECT_FALSE(manager->IsLanguageSupported(5));
    // Support is checked against the folders when asked, so writing Text_ES makes Spanish (2)
    // supported straight away, while French (1) is still not.
    Write("Text_ES/Dialog.txt", "x=y");
    EXPECT_TRUE(manager->IsLanguageSupported(2));
    EXPECT_FALSE(manager->IsLanguageSupported(1));
}

TEST_F(LocalizationTest, LanguagesAreFoundByTheirDisplayNames)
{
    // Display names come from the loaded tag texts. A display name maps back to its language name
    // only when that language is installed; otherwise, as for Spanish and an unknown name, the
    // result is English.
    const std::u16string names = u"SimpleStringFormat=%s0\ntagLanguage01=English\ntagLanguage02=Français\n"
                                 u"tagLanguage03=Español";
    Write("Text_EN/Dialog.txt", Utf16File(names));
    Write("Text_FR/Dialog.txt", Utf16File(names));
    manager->Load("English");
    EXPECT_EQ(manager->GetLanguageString(std::u16string(u"Français")), "French");
    EXPECT_EQ(manager->GetLanguageString(std::u16string(u"Español")), "English") << "Spanish is not installed";
    EXPECT_EQ(manager->GetLanguageString(std::u16string(u"Deutsch")), "English");
}

TEST_F(LocalizationTest, ConversionsGoThroughWindows1252)
{
    // Bytes E9 and 80 map to é and €, and back. Ж has no Windows-1252 byte and becomes '?'.
    EXPECT_EQ(LocalizationManager::ToWChar(std::string("Caf\xE9 \x80")), u"Café €");
    EXPECT_EQ(LocalizationManager::ToChar(std::u16string(u"Café € Ж")), "Caf\xE9 \x80 ?");

    char narrow[5];
    // A narrow buffer of 5 holds 4 characters and the terminator. A null source gives an empty
    // string.
    EXPECT_STREQ(LocalizationManager::ToChar(u"abcdefg", narrow, sizeof narrow), "abcd");
    EXPECT_STREQ(LocalizationManager::ToChar(nullptr, narrow, sizeof narrow), "");
    char16_t wide[4];
    // A wide buffer of 4 holds three converted characters and the terminator, so "\xE9xyz" stops
    // at "éxy".
    LocalizationManager::ToWChar("\xE9xyz", wide, 4);
    EXPECT_EQ(std::u16string(wide), u"éxy");
    EXPECT_EQ(LocalizationManager::ToWChar("x", wide, 0), wide) << "no room: the buffer is left alone";
}

// Every thread keeps the text it was given while others localize.
TEST_F(LocalizationTest, LocalizedTextBelongsToTheCallingThread)
{
    // %d0 and %d1 take the integer arguments in order, and %t0 takes a text argument.
    Write("Text_EN/Dialog.txt", "count=%d0 of %d1\nname=Name %t0");
    manager->Load("English");
    std::vector<std::thread> threads;
    std::vector<int> mismatches(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                // The returned pointer is kept across a yield while seven other threads call
                // Localize. A mismatch would show that another call had written into the same
                // buffer.
                const char16_t* count = manager->Localize("count", t, i);
                const std::u16string expected = Utf8ToUtf16(std::to_string(t) + " of " + std::to_string(i));
                std::this_thread::yield();
                if (count != expected)
                    ++mismatches[t];
                if (std::u16string(manager->Localize("name", u"T")) != u"Name T")
                    ++mismatches[t];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // Each thread counts only in its own slot, so the threads never write the same element.
    EXPECT_EQ(mismatches, std::vector<int>(8, 0));
}

} // namespace
} // namespace GAME
