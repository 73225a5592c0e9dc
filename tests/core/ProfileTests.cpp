/*
 * Tests a scoped profiler and the widget that keeps its frames. A Profile object counts one call
 * of its name in the current frame's table when it begins and ends on the main thread with
 * profiling on, and Profile::Update starts an empty table. ProfileWidget::Show turns profiling on
 * or off. UpdateProfile stores the current table in a ring of kFrames slots and starts a new
 * frame. Key events, or held keys polled in Update, pause the widget, switch its sorting, step the
 * chosen frame and scroll the list.
 */
#include "core/system/Profile.h"
#include "core/system/TimeSystem.h"
#include "graphics/ProfileWidget.h"

#include "platform/HeadlessInputDevice.h"

#include "support/RunningEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace GAME {
namespace {

// The calls of each name in the current frame's table.
std::vector<std::pair<std::string, unsigned int>> Calls()
{
    std::vector<Profile::TimeInfo> info;
    Profile::GetTimeInfo(info);
    std::vector<std::pair<std::string, unsigned int>> calls;
    for (const Profile::TimeInfo& record : info)
        calls.emplace_back(record.name, record.calls);
    // Sorted by name, so the comparison does not depend on the table's own order.
    std::sort(calls.begin(), calls.end());
    return calls;
}

class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Profile::Enable(true);
        // Update after Enable empties the table, so each test starts from a frame with no records.
        Profile::Update();
    }
    void TearDown() override
    {
        Profile::Enable(false);
        // Leaves profiling off for the tests that follow.
        Profile::Update();
    }
};

TEST_F(ProfileTest, ScopesOfOneNameAddUpOnTheMainThreadOnly)
{
    char sameText[] = "Scope";
    {
        Profile first("Scope");
        Profile second(sameText); // another pointer to the same text
        Profile other("Other");
    }
    std::thread([] { Profile elsewhere("Thread"); }).join();
    // Two scopes with distinct pointers to "Scope" count as 2 under one record, so names are
    // matched by their text; the other thread's scope is absent.
    EXPECT_EQ(Calls(), (std::vector<std::pair<std::string, unsigned int>>{{"Other", 1}, {"Scope", 2}}));

    // Off, or begun while off, nothing is counted.
    Profile::Update();
    // Update began a new, empty frame.
    EXPECT_TRUE(Calls().empty());
    Profile::Enable(false);
    {
        // Begun while profiling was off, so turning it on before the scope ends does not make it
        // count.
        Profile off("Off");
        Profile::Enable(true);
    }
    {
        Profile::Enable(false);
        // Also begun while off; turning profiling back on after it ends adds nothing.
        Profile endsOff("EndsOff");
    }
    Profile::Enable(true);
    EXPECT_TRUE(Calls().empty());
}

TEST_F(ProfileTest, CycleCountsGiveTheTicksBetween)
{
    unsigned int count = 0;
    Profile::StartCycleCount(count);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    Profile::EndCycleCount(count);
    // count is in ticks; dividing by kTicksPerSecond gives seconds, which must be at least the 2
    // ms slept and well under a second.
    EXPECT_GE(count / Profile::kTicksPerSecond, 0.002);
    EXPECT_LT(count / Profile::kTicksPerSecond, 1.0);
}

// Records one frame in which each name is measured once.
void RecordFrame(ProfileWidget& widget, const std::vector<const char*>& names)
{
    // Each scope is destroyed at the end of its loop pass, so each name gets exactly one begin and
    // end.
    for (const char* name : names)
        Profile scope(name);
    // UpdateProfile stores this frame and begins the next one empty.
    widget.UpdateProfile();
}

TEST_F(ProfileTest, TheWidgetAveragesTheLastFiveFramesOfTheChosenOnesNames)
{
    ProfileWidget widget;
    widget.Show(true);
    // Showing the widget turns profiling on.
    EXPECT_TRUE(Profile::IsEnabled());
    RecordFrame(widget, {"Old", "beta"});
    for (int i = 0; i < 5; ++i)
        RecordFrame(widget, {"beta", "Alpha", "gamma"});
    RecordFrame(widget, {"beta"});
    EXPECT_TRUE(Calls().empty()) << "recording starts a new frame";

    // The chosen frame has only "beta": older frames add to it, and their other names stay out.
    std::vector<Profile::TimeInfo> listed = widget.GetListedRecords();
    // The chosen frame is the latest and holds only beta. Its calls are added over it and the four
    // frames before, each of which had beta once, giving 5, while Old, Alpha and gamma are left
    // out.
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_STREQ(listed[0].name, "beta");
    EXPECT_EQ(listed[0].calls, 5u);

    // Paused, the list shows the one chosen frame; the other mode sorts by name without case.
    InputDevice::ButtonEvent key;
    key.keyCode = ProfileWidget::KEY_PAUSE;
    // A key press returns true when the widget handles it.
    EXPECT_TRUE(widget.HandleKeyEvent(key));
    key.keyCode = ProfileWidget::KEY_DISPLAY_MODE;
    EXPECT_TRUE(widget.HandleKeyEvent(key));
    key.released = 1;
    EXPECT_FALSE(widget.HandleKeyEvent(key)) << "a key going up does nothing";
    EXPECT_TRUE(widget.IsPaused());
    EXPECT_TRUE(widget.IsSortedByName());

    const int chosen = widget.GetChosenFrame();
    // While paused, UpdateProfile keeps the chosen frame and stores nothing.
    RecordFrame(widget, {"ignored"});
    EXPECT_EQ(widget.GetChosenFrame(), chosen) << "paused: nothing is recorded";
    EXPECT_TRUE(Calls().empty()) << "but each frame still starts empty";
    listed = widget.GetListedRecords();
    ASSERT_EQ(listed.size(), 1u);
    // While paused, beta's calls come from the chosen frame alone: 1 rather than 5.
    EXPECT_EQ(listed[0].calls, 1u);

    key.released = 0;
    key.keyCode = ProfileWidget::KEY_PAUSE;
    // Pressing pause again resumes recording.
    widget.HandleKeyEvent(key);
    RecordFrame(widget, {"gamma", "beta", "Alpha"});
    listed = widget.GetListedRecords();
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_STREQ(listed[0].name, "Alpha");
    EXPECT_STREQ(listed[1].name, "beta");
    EXPECT_STREQ(listed[2].name, "gamma");
    widget.Show(false);
    // Hiding the widget turns profiling off.
    EXPECT_FALSE(Profile::IsEnabled());
}

TEST_F(ProfileTest, TheHistoryWrapsAfterTwoHundredFrames)
{
    ProfileWidget widget;
    widget.Show(true);
    std::set<int> chosen;
    // Each UpdateProfile moves the chosen frame one slot on: 1, 2, ..., kFrames - 1, 0 and then 1
    // again. So kFrames + 1 updates show every slot once and end on 1.
    for (int i = 0; i < ProfileWidget::kFrames + 1; ++i) {
        widget.UpdateProfile();
        chosen.insert(widget.GetChosenFrame());
    }
    EXPECT_EQ(chosen.size(), static_cast<std::size_t>(ProfileWidget::kFrames));
    EXPECT_EQ(widget.GetChosenFrame(), 1) << "the 201st frame went to slot 1 after slot 0";
}

// Keys held down, for the widget's polling.
class HeldKeys : public HeadlessInputDevice {
public:
    // Static, so the device that the engine makes and the test read the same set of held keys.
    static inline std::set<int> down;
    bool IsKeyDown(int key) override { return down.count(key) != 0; }
};

InputDevice* MakeHeldKeys()
{
    return new HeldKeys;
}

TEST_F(ProfileTest, HeldKeysStepThroughFramesAndScroll)
{
    // The factory must be set before the engine starts so that its input device is a HeldKeys; it
    // is unset right after.
    InputDevice::SetFactory(&MakeHeldKeys);
    TestSupport::RunningEngine::Setup setup;
    setup.editorMode = false;
    TestSupport::RunningEngine running({}, setup);
    InputDevice::SetFactory(nullptr);
    ProfileWidget widget;
    widget.Show(true);

    // Polled at most every 80 ms: wait that long before each poll.
    const auto poll = [&](std::set<int> keys) {
        HeldKeys::down = std::move(keys);
        std::this_thread::sleep_for(std::chrono::milliseconds(ProfileWidget::kRepeatMs + 5));
        // UpdateTime advances the engine clock so that the widget sees the time that has passed.
        UpdateTime();
        widget.Update();
    };
    ASSERT_EQ(widget.GetChosenFrame(), 0);
    poll({ProfileWidget::KEY_PREVIOUS_FRAME});
    EXPECT_EQ(widget.GetChosenFrame(), ProfileWidget::kFrames - 1) << "wraps from 0 to 199";
    // Two keys held in one poll act together: the frame steps and the list scrolls by kScrollStep.
    poll({ProfileWidget::KEY_NEXT_FRAME, ProfileWidget::KEY_SCROLL_DOWN});
    EXPECT_EQ(widget.GetChosenFrame(), 0) << "and from 199 to 0";
    EXPECT_EQ(widget.GetScrollOffset(), ProfileWidget::kScrollStep);
    poll({ProfileWidget::KEY_SCROLL_UP});
    poll({ProfileWidget::KEY_SCROLL_UP});
    EXPECT_EQ(widget.GetScrollOffset(), 0.0f) << "never below 0";
    // Cleared because the set is static and would outlive this test.
    HeldKeys::down.clear();
    widget.Show(false);
}

} // namespace
} // namespace GAME
