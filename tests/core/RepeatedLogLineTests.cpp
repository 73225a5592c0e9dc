// A kind of log line that comes in floods: the first of each second is logged, the rest counted,
// and the count follows once the second is over. Test clock.
#include "core/system/RepeatedLogLine.h"
#include "core/system/TimeSystem.h"

#include "support/FakeOs.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace GAME {
namespace {

// Each test gets a started time system, a fake OS whose clock the test moves, and a test engine
// that collects the logged messages.
class RepeatedLogLineTest : public ::testing::Test {
protected:
    void SetUp() override { InitializeTimeSystem(); }

    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        for (const auto& message : engine.Messages())
            texts.push_back(message.text);
        return texts;
    }

    TestSupport::FakeOs os;
    TestSupport::TestEngine engine;
};

TEST_F(RepeatedLogLineTest, AFloodIsItsFirstLineAndThenItsCount)
{
    RepeatedLogLine line;
    for (int i = 0; i < 12800; ++i) {
        line.Log(LOG_ERROR, "Refused %d\n", i);
        if (i % 100 == 99)
            os.AdvanceMilliseconds(7); // 896 ms in all: one second
    }
    // Only the first of the 12800 lines was logged; the other 12799 are held back.
    EXPECT_EQ(line.GetHeldBack(), 12799u);
    line.Flush();
    EXPECT_EQ(Texts(), std::vector<std::string>{"Refused 0\n"}) << "the second is not over";
    // 104 ms more makes 1000 ms since the first line, which closes the second; the second Flush
    // then finds nothing left to report.
    os.AdvanceMilliseconds(104);
    line.Flush();
    line.Flush();
    // The count line repeats the first line's text without its newline, followed by the grouped
    // count.
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Refused 0\n", "Refused 0 ... 12,799 more in the last second"}));
    const auto messages = engine.Messages();
    // The count is logged at the priority of the flooded line.
    EXPECT_EQ(messages.back().priority, LOG_ERROR);
    EXPECT_EQ(line.GetHeldBack(), 0u);
}

// A frame of 16 ms with a line of the kind `perFrame` times, for five seconds.
TEST_F(RepeatedLogLineTest, EachSecondOfAFloodCostsTwoLinesAtMost)
{
    struct Case {
        int perFrame;
        int frameMs;
    };
    for (const Case c : {Case{1, 16}, Case{50, 16}, Case{3, 700}}) {
        engine.ClearMessages();
        RepeatedLogLine line;
        std::size_t before = 0;
        int elapsed = 0;
        std::vector<std::size_t> perSecond;
        while (elapsed < 5000) {
            // Flushing every frame reports held counts once their second has ended.
            line.Flush();
            for (int i = 0; i < c.perFrame; ++i)
                line.Log(LOG_WARNING, "flooded");
            os.AdvanceMilliseconds(c.frameMs);
            elapsed += c.frameMs;
            // True when this frame crossed a whole second: with 16 ms frames, elapsed 1008 gives 1
            // against 992's 0.
            if (elapsed / 1000 != (elapsed - c.frameMs) / 1000) {
                perSecond.push_back(engine.Messages().size() - before);
                before = engine.Messages().size();
            }
        }
        for (const std::size_t lines : perSecond)
            EXPECT_LE(lines, 2u) << c.perFrame << " a frame of " << c.frameMs << " ms";
        // Five seconds of flood give at least one line for each second.
        EXPECT_GE(engine.Messages().size(), 5u) << "every second of the flood shows";
    }
}

TEST_F(RepeatedLogLineTest, LinesASecondApartAreLoggedWithoutACount)
{
    RepeatedLogLine line;
    line.Log(LOG_INFO, "one");
    // Exactly 1000 ms later already counts as a new second, so "two" is logged rather than
    // counted.
    os.AdvanceMilliseconds(1000);
    line.Log(LOG_INFO, "two");
    os.AdvanceMilliseconds(2500);
    // Nothing is held back, so this Flush adds no line.
    line.Flush();
    line.Log(LOG_INFO, "three");
    EXPECT_EQ(Texts(), (std::vector<std::string>{"one", "two", "three"}));
}

TEST_F(RepeatedLogLineTest, TheNextLineOrTheEndReportsTheCount)
{
    {
        RepeatedLogLine line;
        line.Log(LOG_INFO, "first");
        line.Log(LOG_INFO, "second");
        os.AdvanceMilliseconds(1500);
        // A line after the second is over first reports the held count of the one before, then is
        // logged itself.
        line.Log(LOG_INFO, "third");
        line.Log(LOG_INFO, "fourth");
        line.Log(LOG_INFO, "fifth");
    }
    // Leaving the scope reports the held-back fourth and fifth lines as a count of 2 after
    // "third".
    EXPECT_EQ(Texts(), (std::vector<std::string>{"first", "first ... 1 more in the last second", "third",
                                                 "third ... 2 more in the last second"}));
}

TEST_F(RepeatedLogLineTest, CountsAreWrittenInGroupsOfThousands)
{
    const std::pair<unsigned long, const char*> cases[] = {
        {0, "0"}, {7, "7"}, {999, "999"}, {1000, "1,000"}, {12799, "12,799"}, {100000, "100,000"}, {1234567, "1,234,567"},
    };
    for (const auto& [count, text] : cases)
        EXPECT_EQ(RepeatedLogLine::GroupThousands(count), text);
}

} // namespace
} // namespace GAME
