/*
 * Tests the Tracker singleton, which files properties by category and name; each property holds
 * one int, real or string, or a list of one of these. The fixture takes the instance from
 * Tracker::Get, and TearDown destroys it so no state carries into the next test. A TestEngine
 * captures logged messages, so tests can check which calls log a type error and which stay silent.
 * Shown reads the "FrameStats" display lines to see a property's value without calling a typed
 * getter that could log. The tests cover defaults, the per-frame reset in Update, display order
 * and text, locale independence and concurrent use.
 */
#include "core/objects/Tracker.h"
#include "graphics/StatisticsOverlay.h"

#include "support/TempFolder.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <locale>
#include <string>
#include <thread>
#include <vector>

namespace GAME {
namespace {

using TestSupport::TempFolder;
using TestSupport::TestEngine;

// The category that GetFrameStatsLines lists and that Update resets.
constexpr const char* kFrame = "FrameStats";

class TrackerTest : public ::testing::Test {
protected:
    void TearDown() override { Tracker::Destroy(); }

    // The value's text as DisplayFrameStats shows it, for a property of "FrameStats".
    std::string Shown(const char* name) const
    {
        // Including the " - " separator stops a name such as "P" from matching a line for a longer
        // name such as "Px".
        const std::string prefix = std::string(name) + " - ";
        for (const std::string& line : tracker.GetFrameStatsLines()) {
            if (line.compare(0, prefix.size(), prefix) == 0)
                return line.substr(prefix.size());
        }
        // This text equals no expected value, so a missing property fails the comparison.
        return "<missing>";
    }

    Tracker& tracker = *Tracker::Get();
};

TEST_F(TrackerTest, ValuesAndListsReadBack)
{
    tracker.SetInt("Game", "Kills", 7);
    tracker.SetReal("Game", "Speed", 2.5f);
    tracker.SetString("Game", "Map", "Delta");
    EXPECT_EQ(tracker.GetInt("Game", "Kills"), 7);
    EXPECT_EQ(tracker.GetReal("Game", "Speed"), 2.5f);
    EXPECT_EQ(tracker.GetString("Game", "Map"), "Delta");
    // The same name in another category is a different, missing property, so it reads as the
    // default.
    EXPECT_EQ(tracker.GetInt("Other", "Kills"), 0) << "categories are separate";

    // Incrementing or decrementing a missing name starts it from 0, so "Up" becomes 1 and "Down"
    // becomes -1.
    tracker.IncrementInt("Game", "Up");
    tracker.DecrementInt("Game", "Down");
    tracker.IncrementInt("Game", "Kills");
    EXPECT_EQ(tracker.GetInt("Game", "Up"), 1);
    EXPECT_EQ(tracker.GetInt("Game", "Down"), -1);
    EXPECT_EQ(tracker.GetInt("Game", "Kills"), 8);

    for (int value : {4, 5, 6})
        tracker.PushInt("Game", "Ints", value);
    tracker.PushReal("Game", "Reals", 0.5f);
    tracker.PushString("Game", "Names", "a");
    tracker.PushString("Game", "Names", "b");
    EXPECT_EQ(tracker.GetCount("Game", "Ints"), 3u);
    // Counts apply to lists only.
    EXPECT_EQ(tracker.GetCount("Game", "Kills"), 0u) << "a single value counts 0";
    EXPECT_EQ(tracker.GetInt("Game", "Ints", 2), 6);
    EXPECT_EQ(tracker.GetReal("Game", "Reals", 0), 0.5f);
    EXPECT_EQ(tracker.GetString("Game", "Names", 1), "b");
    // An index past the end gives the default.
    EXPECT_EQ(tracker.GetInt("Game", "Ints", 3), 0);
    EXPECT_EQ(tracker.GetReal("Game", "Reals", 1), 0.0f);
    EXPECT_EQ(tracker.GetString("Game", "Names", 99), "");
}

// Reads of missing properties return defaults and log nothing, unlike reads of the wrong type in
// the next test.
TEST_F(TrackerTest, MissingPropertiesGiveDefaultsSilently)
{
    TestEngine engine;
    EXPECT_EQ(tracker.GetInt("No", "Such"), 0);
    EXPECT_EQ(tracker.GetInt("No", "Such", 3), 0);
    EXPECT_EQ(tracker.GetReal("No", "Such"), 0.0f);
    EXPECT_EQ(tracker.GetString("No", "Such"), "");
    EXPECT_EQ(tracker.GetString("No", "Such", 0), "");
    EXPECT_EQ(tracker.GetCount("No", "Such"), 0u);
    EXPECT_TRUE(engine.Messages().empty());
}

// Every operation on a property of every type: the operation's own type works silently, any
// other type logs the operation's message and leaves the property as it was.
TEST_F(TrackerTest, OperationsOnAnotherTypeLogAndChangeNothing)
{
    // Each row builds property "P" as one type and gives the display text that type shows.
    struct Existing {
        const char* name;
        std::function<void(Tracker&)> make;
        const char* shown;
    };
    // Lists are shown joined by commas, so pushing 1 and then 2 shows "1,2".
    const std::vector<Existing> existing = {
        {"Int", [](Tracker& t) { t.SetInt(kFrame, "P", 5); }, "5"},
        {"IntList", [](Tracker& t) { t.PushInt(kFrame, "P", 1); t.PushInt(kFrame, "P", 2); }, "1,2"},
        {"Real", [](Tracker& t) { t.SetReal(kFrame, "P", 1.5f); }, "1.5"},
        {"RealList", [](Tracker& t) { t.PushReal(kFrame, "P", 0.25f); }, "0.25"},
        {"String", [](Tracker& t) { t.SetString(kFrame, "P", "s"); }, "s"},
        {"StringList", [](Tracker& t) { t.PushString(kFrame, "P", "x"); t.PushString(kFrame, "P", "y"); }, "x,y"},
    };
    struct Operation {
        const char* message; // the name in the log text
        const char* accepts; // the existing type it works on
        bool changes;        // whether it changes a property of its own type
        std::function<void(Tracker&)> run;
    };
    // The Get rows expect defaults because they only run against a wrong type; on their own type
    // they are skipped. Each message string is compared verbatim with the logged text.
    const std::vector<Operation> operations = {
        {"GetInt", "Int", false, [](Tracker& t) { EXPECT_EQ(t.GetInt(kFrame, "P"), 0); }},
        {"GetInt", "IntList", false, [](Tracker& t) { EXPECT_EQ(t.GetInt(kFrame, "P", 0), 0); }},
        {"GetReal", "Real", false, [](Tracker& t) { EXPECT_EQ(t.GetReal(kFrame, "P"), 0.0f); }},
        {"GetReal", "RealList", false, [](Tracker& t) { EXPECT_EQ(t.GetReal(kFrame, "P", 0), 0.0f); }},
        {"GetString", "String", false, [](Tracker& t) { EXPECT_EQ(t.GetString(kFrame, "P"), ""); }},
        {"GetString", "StringList", false, [](Tracker& t) { EXPECT_EQ(t.GetString(kFrame, "P", 0), ""); }},
        {"SetInt", "Int", true, [](Tracker& t) { t.SetInt(kFrame, "P", 9); }},
        {"IncrementInt", "Int", true, [](Tracker& t) { t.IncrementInt(kFrame, "P"); }},
        {"DevrementInt", "Int", true, [](Tracker& t) { t.DecrementInt(kFrame, "P"); }},
        {"SetReal", "Real", true, [](Tracker& t) { t.SetReal(kFrame, "P", 9.0f); }},
        {"SetString", "String", true, [](Tracker& t) { t.SetString(kFrame, "P", "changed"); }},
        {"PushInt", "IntList", true, [](Tracker& t) { t.PushInt(kFrame, "P", 9); }},
        {"PushReal", "RealList", true, [](Tracker& t) { t.PushReal(kFrame, "P", 9.0f); }},
        {"PushString", "StringList", true, [](Tracker& t) { t.PushString(kFrame, "P", "z"); }},
    };

    // There are 6 types times 14 operations, giving 84 combinations.
    TestEngine engine;
    for (const Existing& type : existing) {
        for (const Operation& operation : operations) {
            const bool own = std::string(type.name) == operation.accepts;
            SCOPED_TRACE(std::string(operation.message) + " on " + type.name);
            // Clearing and rebuilding each round makes every combination start from the same
            // single property.
            tracker.Clear();
            type.make(tracker);
            // Messages are cleared after the property is built, so only the operation's own
            // message is counted.
            engine.ClearMessages();
            if (own) {
                if (!operation.changes)
                    continue;
                operation.run(tracker);
                EXPECT_TRUE(engine.Messages().empty());
                // On its own type an operation must change the display. For example, SetInt turns
                // "5" into "9", and PushInt turns "1,2" into "1,2,9".
                EXPECT_NE(Shown("P"), type.shown);
                continue;
            }
            operation.run(tracker);
            const auto messages = engine.Messages();
            // Exactly one message is logged, at error priority, and it names the operation, the
            // category and the property.
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].priority, LOG_ERROR);
            EXPECT_EQ(messages[0].text, std::string("Tracker::") + operation.message +
                                            " has encountered an invalid type for property (FrameStats, P)");
            // The property keeps its old value and type.
            EXPECT_EQ(Shown("P"), type.shown);
        }
    }
}

// Update zeroes the "FrameStats" values and empties their lists. Properties in other categories,
// including ones with the same names, are untouched.
TEST_F(TrackerTest, UpdateResetsOnlyFrameStats)
{
    tracker.SetInt(kFrame, "Draws", 5);
    tracker.SetReal(kFrame, "Time", 1.5f);
    tracker.SetString(kFrame, "Mode", "fast");
    tracker.PushInt(kFrame, "List", 1);
    tracker.PushString(kFrame, "Names", "n");
    tracker.SetInt("Session", "Draws", 5);
    tracker.PushInt("Session", "List", 1);

    tracker.Update(16);
    EXPECT_EQ(tracker.GetInt(kFrame, "Draws"), 0);
    EXPECT_EQ(tracker.GetReal(kFrame, "Time"), 0.0f);
    EXPECT_EQ(tracker.GetString(kFrame, "Mode"), "");
    EXPECT_EQ(tracker.GetCount(kFrame, "List"), 0u);
    EXPECT_EQ(tracker.GetCount(kFrame, "Names"), 0u);
    EXPECT_EQ(tracker.GetInt("Session", "Draws"), 5);
    EXPECT_EQ(tracker.GetCount("Session", "List"), 1u);
    // Reset properties stay filed, with their types.
    tracker.PushInt(kFrame, "List", 3);
    EXPECT_EQ(tracker.GetInt(kFrame, "List", 0), 3);

    // Clear removes every category, not just "FrameStats".
    tracker.Clear();
    EXPECT_EQ(tracker.GetInt("Session", "Draws"), 0);
    EXPECT_TRUE(tracker.GetFrameStatsLines().empty());
    // With nothing tracked, Save reports false.
    EXPECT_FALSE(tracker.Save("tracker.txt"));
}

// Lines come sorted by name, not by insertion order. Lists are joined with bare commas, and reals
// use their short form, such as 0.125 and 2.5.
TEST_F(TrackerTest, FrameStatsLinesInNameOrder)
{
    tracker.SetInt(kFrame, "Draws", 5);
    for (int value : {1, 2, 3})
        tracker.PushInt(kFrame, "Batches", value);
    tracker.SetReal(kFrame, "Ms", 0.125f);
    tracker.PushReal(kFrame, "Waits", 1.0f);
    tracker.PushReal(kFrame, "Waits", 2.5f);
    tracker.SetString(kFrame, "Mode", "fast");
    tracker.PushString(kFrame, "Zones", "a");
    tracker.PushString(kFrame, "Zones", "b c");
    tracker.SetInt("Elsewhere", "Hidden", 1);

    const std::vector<std::string> expected = {"Batches - 1,2,3", "Draws - 5", "Mode - fast", "Ms - 0.125",
                                               "Waits - 1,2.5", "Zones - a,b c"};
    EXPECT_EQ(tracker.GetFrameStatsLines(), expected);

    // A host's comma locale does not change the text.
    std::locale previous = std::locale::global(std::locale("C"));
    try {
        // Constructing a locale with an unknown name throws std::runtime_error, which skips this
        // check.
        std::locale::global(std::locale("de_DE.utf8"));
        EXPECT_EQ(tracker.GetFrameStatsLines(), expected);
    } catch (const std::runtime_error&) {
        // The locale is not installed here.
    }
    std::locale::global(previous);

    {
        TestEngine idle; // not started: it has no statistics overlay and takes nothing
        // DisplayFrameStats must cope with an engine that has no overlay.
        tracker.DisplayFrameStats();
    }
    // A started engine's overlay shows the lines in the same order.
    TempFolder folder;
    TestEngine engine;
    engine.StartSmall(folder.File("log.html"));
    ASSERT_NE(engine.GetStatisticsOverlay(), nullptr);
    // The overlay is cleared so only the tracker's lines are compared.
    engine.GetStatisticsOverlay()->Clear();
    tracker.DisplayFrameStats();
    std::vector<std::string> shown;
    for (const StatisticsOverlay::Entry& entry : engine.GetStatisticsOverlay()->GetEntries())
        shown.push_back(entry.text);
    EXPECT_EQ(shown, expected);
    engine.Shutdown();
}

// Eight threads each do 500 rounds, so exact totals of 4000 increments and 4000 pushes show that
// no update was lost. Reads and frame-stats listings run mixed in with the writes.
TEST_F(TrackerTest, ThreadsCountAtOnce)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value so each thread pushes its own index.
        threads.emplace_back([this, t] {
            for (int round = 0; round < kRounds; ++round) {
                tracker.IncrementInt(kFrame, "Count");
                tracker.PushInt("Log", "Values", t);
                tracker.SetString("Last", "Thread", std::to_string(t));
                (void)tracker.GetString("Last", "Thread");
                if (round % 100 == 0)
                    (void)tracker.GetFrameStatsLines();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(tracker.GetInt(kFrame, "Count"), kThreads * kRounds);
    EXPECT_EQ(tracker.GetCount("Log", "Values"), unsigned(kThreads * kRounds));
}

} // namespace
} // namespace GAME
