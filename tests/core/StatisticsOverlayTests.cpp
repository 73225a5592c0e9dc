/*
 * Tests an overlay that collects text lines and coloured bar lines in the order they were added
 * until Clear, and that accepts additions from several threads at once.
 */
#include "core/StatisticsOverlay.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace GAME {
namespace {

TEST(StatisticsOverlay, LinesKeepTheirOrderUntilCleared)
{
    StatisticsOverlay overlay;
    overlay.AddStatisticText("12 FPS");
    overlay.AddStatisticGraph("Main Thread", 40.0f, Color(1, 0, 0, 1));
    const auto entries = overlay.GetEntries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].text, "12 FPS");
    // Text lines carry a bar length of 0.
    EXPECT_EQ(entries[0].barLength, 0.0f);
    EXPECT_EQ(entries[1].barLength, 40.0f);
    EXPECT_EQ(entries[1].colour, Color(1, 0, 0, 1));

    overlay.Clear();
    EXPECT_TRUE(overlay.GetEntries().empty());
}

TEST(StatisticsOverlay, ThreadsAddLinesAtOnce)
{
    StatisticsOverlay overlay;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i)
                overlay.AddStatisticText("line");
        });
    for (std::thread& thread : threads)
        thread.join();
    // 8 threads of 500 lines each: none is lost.
    EXPECT_EQ(overlay.GetEntries().size(), 4000u);
}

} // namespace
} // namespace GAME
