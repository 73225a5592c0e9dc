/*
 * Checks the render statistics overlay. One test covers its slider alone: thumb position,
 * dragging, and clamping. The other runs the whole overlay against a 200 by 100 software-rendered
 * engine. It checks that Render first lifts the device's draw-call limit and then sets the limit
 * to the count chosen for the frame. It also checks the debug switches that keys toggle, and that
 * a drag of the slider picks the count.
 */
#include "graphics/RenderStatistics.h"

#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"

#include "support/RunningEngine.h"

#include <gtest/gtest.h>

#include <vector>

namespace GAME {
namespace {

using TestSupport::RunningEngine;

// Builds a mouse event from a type and a position; the default y of 10 falls inside the sliders
// used here, which start at y 0.
InputDevice::MouseEvent Mouse(int type, float x, float y = 10.0f)
{
    InputDevice::MouseEvent event;
    event.type = type;
    event.x = x;
    event.y = y;
    return event;
}

TEST(RenderStatistics, TheSliderIsDraggedByItsThumb)
{
    RenderStatistics::Slider slider;
    // The rect starts at x 5 and is 115 wide; after the 15-pixel thumb, 100 pixels are left for
    // travel. A value of 10 out of 50 is 20 percent of the travel, so the thumb's x is 5 + 20 =
    // 25.
    slider.rect = Rect(5.0f, 0.0f, 115.0f, 25.0f); // 100 pixels of travel
    slider.maximum = 50;
    slider.value = 10;
    EXPECT_EQ(slider.GetThumb().x, 25.0f);
    EXPECT_EQ(slider.GetThumb().width, 15.0f);

    // A move while not dragging is not handled, and a press at x 60 misses the thumb's span from
    // 25 to 40; the press at x 30 lands on the thumb and starts a drag.
    EXPECT_FALSE(slider.HandleMouseEvent(Mouse(InputDevice::MouseEvent::STATE, 60.0f))) << "not dragging";
    EXPECT_FALSE(slider.HandleMouseEvent(Mouse(InputDevice::MouseEvent::LEFT_DOWN, 60.0f))) << "beside the thumb";
    EXPECT_TRUE(slider.HandleMouseEvent(Mouse(InputDevice::MouseEvent::LEFT_DOWN, 30.0f)));
    struct Move {
        float x;
        int value;
    };
    // While dragging, x 55 gives 25, half the maximum. Moves far past either end give 0 and 50, so
    // the value is clamped.
    for (const Move move : {Move{55.0f, 25}, Move{-40.0f, 0}, Move{500.0f, 50}}) {
        EXPECT_TRUE(slider.HandleMouseEvent(Mouse(InputDevice::MouseEvent::STATE, move.x)));
        EXPECT_EQ(slider.value, move.value) << move.x;
    }
    // The release is still reported as handled, and it ends the drag.
    EXPECT_TRUE(slider.HandleMouseEvent(Mouse(InputDevice::MouseEvent::LEFT_UP, 0.0f)));
    EXPECT_FALSE(slider.dragging);

    // Too narrow to travel: moves are taken and change nothing; a maximum of 0 keeps the thumb left.
    slider.rect.width = 15.0f;
    slider.maximum = 0;
    EXPECT_EQ(slider.GetThumb().x, 5.0f);
    slider.dragging = true;
    EXPECT_TRUE(slider.HandleMouseEvent(Mouse(InputDevice::MouseEvent::STATE, 10.0f)));
    // With no travel the move is handled but the value stays at the 50 left by the last drag.
    EXPECT_EQ(slider.value, 50);
}

TEST(RenderStatistics, LimitsTheDrawCallsOfTheNextFrameAndPutsTheDeviceBackFirst)
{
    // Builds an engine of 200 by 100 with no files.
    RunningEngine running({}, RunningEngine::Setup::Sized(200, 100));
    RenderStatistics statistics;
    GraphicsCanvas& canvas = *running.Graphics().GetCanvas();
    SoftRenderControl& control = running.Control();

    // Hidden, it only puts the device back to normal.
    control.ClearCalls();
    statistics.Render(canvas);
    // While the overlay is hidden, Render only passes -1 to SetDrawCallLimit and draws nothing.
    std::vector<SoftRenderCall> limits = control.GetCalls("SetDrawCallLimit");
    ASSERT_EQ(limits.size(), 1u);
    EXPECT_EQ(limits[0].Int(0), -1);
    EXPECT_EQ(control.CountCalls("RenderRect"), 0u);
    InputDevice::ButtonEvent key;
    key.keyCode = RenderStatistics::KEY_FIRST_SWITCH;
    EXPECT_FALSE(statistics.HandleKeyEvent(key)) << "hidden: keys pass by";

    // Once the overlay is shown, the same key is used and turns on debug switch 0.
    statistics.Show(true);
    EXPECT_TRUE(statistics.HandleKeyEvent(key));
    EXPECT_TRUE(statistics.GetDebugSwitch(0));
    // These three rects give the frame some draw calls; the count is read before Render, so it
    // covers only what the frame drew beforehand.
    for (int i = 0; i < 3; ++i)
        canvas.RenderRect(Rect(0.0f, 0.0f, 1.0f, 1.0f), Color());
    statistics.SetSelectedCount(100);
    control.ClearCalls();
    const int calls = running.Device().GetNumDrawCalls();
    statistics.Render(canvas);
    // The selected count of 100 is more than the frame has, so Render lowers it to the frame's
    // number of calls.
    EXPECT_EQ(statistics.GetSelectedCount(), calls) << "no more than the frame had";
    limits = control.GetCalls("SetDrawCallLimit");
    ASSERT_EQ(limits.size(), 2u);
    // The first limit call, -1, lifts any limit; only then is the frame's count applied.
    EXPECT_EQ(limits[1].Int(0), calls);
    const std::vector<SoftRenderCall> switches = control.GetCalls("SetDebugSwitch");
    ASSERT_EQ(switches.size(), 4u);
    // Of the four SetDebugSwitch calls, the third carries 1 for the toggled switch and the fourth
    // carries 0.
    EXPECT_EQ(switches[2].Int(1), 1) << "the first switch as toggled";
    EXPECT_EQ(switches[3].Int(1), 0);
    // Two panels and the slider's three quads, the slider along the bottom.
    const std::vector<SoftRenderCall> rects = control.GetCalls("RenderRect");
    ASSERT_EQ(rects.size(), 5u);
    // The third rect is the slider's first quad, and these two arguments fix where the slider is
    // drawn.
    EXPECT_EQ(rects[2].Real(1), 70.0);
    EXPECT_EQ(rects[2].Real(2), 190.0);
    // The slider's maximum follows the number of draw calls in the frame.
    EXPECT_EQ(statistics.GetSlider().maximum, calls);

    // A drag of the slider chooses the count.
    const Rect thumb = statistics.GetSlider().GetThumb();
    // The press lands 1 pixel inside the thumb at y 80, on the slider; dragging to x 5 takes the
    // slider to its left end, so the count drops to 0.
    EXPECT_TRUE(statistics.HandleMouseEvent(Mouse(InputDevice::MouseEvent::LEFT_DOWN, thumb.x + 1.0f, 80.0f)));
    EXPECT_TRUE(statistics.HandleMouseEvent(Mouse(InputDevice::MouseEvent::STATE, 5.0f, 80.0f)));
    EXPECT_EQ(statistics.GetSelectedCount(), 0);
    // Lifts the limit again so that later frames are not cut short.
    running.Device().SetDrawCallLimit(-1);
}

} // namespace
} // namespace GAME
