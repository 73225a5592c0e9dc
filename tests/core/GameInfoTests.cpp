/*
 * Checks the game record through its public getters and setters: the values of a fresh record, how
 * the level bracket follows the player level and range, how names are cut and converted between
 * wide and 8-bit text, how the player list handles duplicates and misses, and how the single- and
 * multi-player flags mirror each other. Each test builds its own record, so no state carries from
 * one test to the next.
 */
#include "core/GameInfo.h"

#include <gtest/gtest.h>

#include <string>

namespace GAME {
namespace {

TEST(GameInfo, FreshRecordDescribesASinglePlayerGame)
{
    const GameInfo info;
    EXPECT_STREQ(info.GetGameName(), "Kerravelon Server");
    EXPECT_EQ(info.GetMaxPlayers(), 2u);
    EXPECT_EQ(info.GetNumOfPlayers(), 0u);
    EXPECT_TRUE(info.GetIsSinglePlayer());
    EXPECT_FALSE(info.GetIsMultiPlayer());
    EXPECT_FALSE(info.GetIsServer());
    EXPECT_FALSE(info.GetPvP());
    EXPECT_FALSE(info.GetGender());
    EXPECT_EQ(info.GetTunicColorIndex(), 0);
    EXPECT_EQ(info.GetGameStartTime(), 0u);
    EXPECT_EQ(info.GetElapsedGameTime(), 0u);
    // The default level 1 and range 5 give the bracket 1 to 6, by the same rule the LevelBracket
    // cases trace.
    EXPECT_EQ(info.GetPlayerLevel(), 1u);
    EXPECT_EQ(info.GetLevelRange(), 5u);
    EXPECT_EQ(info.GetMinLevel(), 1u);
    EXPECT_EQ(info.GetMaxLevel(), 6u);
    EXPECT_TRUE(info.GetPassword().empty());
    EXPECT_FALSE(info.HasPassword());
}

TEST(GameInfo, LevelBracket)
{
    struct Case {
        unsigned int level, range, min, max;
    };
    // The minimum is level minus range only when that is at least 2, otherwise 1; the maximum is
    // level plus range, capped at 65. For level 7 and range 5 that gives 2 and 12; for level 0 it
    // gives 1 and 5.
    const Case cases[] = {
        {70, 5, 65, 65},         // both ends capped at 65
        {3, 5, 1, 8},            // the difference -2 is below 2
        {6, 5, 1, 11},           // difference 1
        {7, 5, 2, 12},           // difference 2 is kept
        {0, 5, 1, 5},
        {1, 4000000000u, 1, 65}, // a huge range neither wraps the minimum nor the maximum
        {4000000000u, 5, 3999999995u, 65},
    };
    for (const Case& c : cases) {
        // A new record for each case, so a level or range set earlier cannot leak into the next
        // one.
        GameInfo info;
        info.SetPlayerLevel(c.level);
        info.SetLevelRange(c.range);
        EXPECT_EQ(info.GetMinLevel(), c.min) << c.level << " range " << c.range;
        EXPECT_EQ(info.GetMaxLevel(), c.max) << c.level << " range " << c.range;
    }
}

TEST(GameInfo, GameNameKeepsAtMost39Characters)
{
    GameInfo info;
    const std::string fifty(50, 'n');
    info.SetGameName(fifty);
    // The 8-bit setter keeps the first 39 of the 50 characters.
    EXPECT_EQ(std::string(info.GetGameName()), fifty.substr(0, 39));

    info.SetGameName(std::u16string(45, u'w'));
    // The wide setter is cut to the same 39 characters.
    EXPECT_EQ(std::string(info.GetGameName()), std::string(39, 'w'));

    info.SetGameName(std::string("Short"));
    EXPECT_STREQ(info.GetGameName(), "Short") << "a shorter name ends where it ends";
    std::u16string wide;
    // This getter fills the string it is given instead of returning one.
    info.GetGameName(wide);
    EXPECT_EQ(wide, u"Short");
}

TEST(GameInfo, NamesConvertBetweenWideAnd8BitText)
{
    GameInfo info;
    // e-acute is one byte in the 8-bit code page; a character outside it becomes '?'.
    info.SetPlayerName(std::u16string(u"Ren\u00e9\u4e00"));
    // The 8-bit getter holds the byte 0xE9 for e-acute and '?' for the character the code page
    // lacks; reading it back wide keeps the '?', so the lost character does not return.
    EXPECT_EQ(info.GetPlayerName(), "Ren\xe9?");
    std::u16string wide;
    info.GetPlayerName(wide);
    EXPECT_EQ(wide, u"Ren\u00e9?");

    info.SetModName(std::u16string(u"Mod"));
    info.SetLevelName(std::string("Level\xe9"));
    EXPECT_EQ(info.GetModName(), "Mod");
    info.GetLevelName(wide);
    // Text set as 8-bit comes back wide with the byte 0xE9 turned into U+00E9.
    EXPECT_EQ(wide, u"Level\u00e9");
    info.GetModName(wide);
    EXPECT_EQ(wide, u"Mod");
}

TEST(GameInfo, PlayerList)
{
    GameInfo info;
    for (const char16_t* name : {u"Ann", u"Bob", u"Ann", u"Cy"})
        info.AddPlayer(name);
    // Only the first "Ann" goes; the later duplicate stays, and the order of the rest is kept.
    info.RemovePlayer(u"Ann");
    EXPECT_EQ(info.GetPlayers(), (std::vector<std::u16string>{u"Bob", u"Ann", u"Cy"}));
    info.RemovePlayer(u"An"); // a prefix is not the name
    info.RemovePlayer(u"Nobody");
    // Names not in the list leave it as it was.
    EXPECT_EQ(info.GetPlayers().size(), 3u);
    info.ClearPlayerList();
    EXPECT_TRUE(info.GetPlayers().empty());
}

TEST(GameInfo, MultiplayerIsTheOppositeOfSinglePlayer)
{
    GameInfo info;
    info.SetIsMultiPlayer(true);
    EXPECT_TRUE(info.GetIsMultiPlayer());
    // One setting read two ways: turning multiplayer on makes single player false, and turning it
    // off makes it true again.
    EXPECT_FALSE(info.GetIsSinglePlayer());
    info.SetIsMultiPlayer(false);
    EXPECT_TRUE(info.GetIsSinglePlayer());

    info.SetPassword(u"secret");
    EXPECT_TRUE(info.HasPassword());
    EXPECT_EQ(info.GetPassword(), u"secret");
}

} // namespace
} // namespace GAME
