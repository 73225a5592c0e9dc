#include "graphics/Display.h"
#include "graphics/DirtyRectSet.h"
#include "graphics/DisplayWidget.h"
#include "graphics/GraphicsCanvas.h"

#include "support/SoftRenderAccess.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace GAME {
namespace {

// A widget that writes what happens to it into a shared journal.
class JournalWidget : public DisplayWidget {
public:
    JournalWidget(std::string name, std::vector<std::string>& journal) : name_(std::move(name)), journal_(journal) {}

    void Update() override
    {
        journal_.push_back("update " + name_);
        if (onUpdate)
            onUpdate();
    }
    void Render(GraphicsCanvas&) override { journal_.push_back("render " + name_); }
    bool HandleKeyEvent(const InputDevice::ButtonEvent& event) override
    {
        journal_.push_back("key " + name_ + " " + std::to_string(event.keyCode));
        return takesKey == event.keyCode;
    }
    bool HandleMouseEvent(const InputDevice::MouseEvent& event) override
    {
        journal_.push_back("mouse " + name_ + " " + std::to_string(event.type));
        return takesMouse;
    }

    std::function<void()> onUpdate;
    int takesKey = -1;
    bool takesMouse = false;

private:
    const std::string name_;
    std::vector<std::string>& journal_;
};

TEST(Display, UpdatesInOrderWhileWidgetsComeAndGo)
{
    std::vector<std::string> journal;
    JournalWidget a("a", journal), b("b", journal), c("c", journal), late("late", journal);
    Display display;
    display.AddWidget(&a);
    display.AddWidget(&b);
    display.AddWidget(&c);
    // b removes itself and adds another widget during its own update: c is not skipped and the
    // new one is updated in the same pass.
    b.onUpdate = [&] {
        display.RemoveWidget(&b);
        display.AddWidget(&late);
    };
    display.Update();
    EXPECT_EQ(journal, (std::vector<std::string>{"update a", "update b", "update c", "update late"}));

    // Removing another widget than the one updating leaves the cursor where it is.
    journal.clear();
    a.onUpdate = [&] { display.RemoveWidget(&late); };
    display.Update();
    EXPECT_EQ(journal, (std::vector<std::string>{"update a", "update c"}));
    display.RemoveWidget(&b); // absent: no effect
    EXPECT_EQ(display.GetNumWidgets(), 2);
}

TEST(Display, DrawsTheFirstAddedLastAndOffersItInputFirst)
{
    std::vector<std::string> journal;
    JournalWidget a("a", journal), b("b", journal), c("c", journal);
    Display display;
    for (JournalWidget* widget : {&a, &b, &c})
        display.AddWidget(widget);
    TestSupport::SoftRenderDeviceHolder device;
    GraphicsCanvas canvas(device.Device(), device.MakePrimary(16, 16));
    display.Render(canvas);
    EXPECT_EQ(journal, (std::vector<std::string>{"render c", "render b", "render a"}));

    // Keys go first added first until one takes them; keys and mouse events in the order they
    // come.
    journal.clear();
    b.takesKey = 30;
    InputDevice::ButtonEvent key;
    key.keyCode = 30;
    EXPECT_TRUE(display.HandleKeyEvent(key));
    key.keyCode = 31;
    EXPECT_FALSE(display.HandleKeyEvent(key));
    c.takesMouse = true;
    InputDevice::MouseEvent mouse;
    mouse.type = InputDevice::MouseEvent::LEFT_DOWN;
    EXPECT_TRUE(display.HandleMouseEvent(mouse));
    EXPECT_EQ(journal, (std::vector<std::string>{"key a 30", "key b 30", "key a 31", "key b 31", "key c 31",
                                                 "mouse a 1", "mouse b 1", "mouse c 1"}));
}

// --- Dirty rectangles ---

TEST(DirtyRect, TouchingEdgesOverlap)
{
    struct Case {
        DirtyRect a, b;
        bool overlap;
    };
    const Case cases[] = {
        {{0, 0, 10, 10}, {5, 5, 10, 10}, true},
        {{0, 0, 10, 10}, {10, 0, 5, 5}, true},   // shares the right edge
        {{0, 0, 10, 10}, {10, 10, 5, 5}, true},  // shares a corner
        {{0, 0, 10, 10}, {11, 0, 5, 5}, false},
        {{0, 0, 10, 10}, {0, -6, 5, 5}, false},
        {{0, 0, 10, 10}, {2, 2, 2, 2}, true},    // inside
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DirtyRect::Overlap(c.a, c.b), c.overlap) << c.b.x << "," << c.b.y;
        EXPECT_EQ(DirtyRect::Overlap(c.b, c.a), c.overlap) << c.b.x << "," << c.b.y;
    }
}

TEST(DirtyRectSet, AddsOnlyWhatIsNotCoveredYet)
{
    DirtyRectSet set;
    EXPECT_EQ(set.GetBoundingRect(), DirtyRect(INT_MAX, INT_MAX, 1, 1));
    set.AddRect(DirtyRect(0, 0, 10, 10));
    set.AddRect(DirtyRect(2, 2, 3, 3)); // covered
    set.AddRect(DirtyRect(5, 5, 0, 4)); // empty
    set.AddRect(DirtyRect(5, 5, 4, 0));
    set.AddRect(DirtyRect(5, 5, -4, 3));
    ASSERT_EQ(set.GetNumRects(), 1);
    EXPECT_EQ(set.GetRect(0), DirtyRect(0, 0, 10, 10));

    // Sticking out on every side: the covered area is one rectangle again.
    set.AddRect(DirtyRect(-2, -3, 14, 16));
    ASSERT_EQ(set.GetNumRects(), 1);
    EXPECT_EQ(set.GetRect(0), DirtyRect(-2, -3, 14, 16));
    EXPECT_EQ(set.GetBoundingRect(), DirtyRect(-2, -3, 14, 16));
    set.Clear();
    EXPECT_EQ(set.GetNumRects(), 0);
    EXPECT_EQ(set.GetBoundingRect(), DirtyRect(INT_MAX, INT_MAX, 1, 1));
}

// The pieces follow the area, not the rectangles that made it: neighbours join, and rows are
// read top to bottom, left to right.
TEST(DirtyRectSet, PiecesFollowTheAreaNotTheRectanglesAdded)
{
    struct Case {
        const char* what;
        std::vector<DirtyRect> added;
        std::vector<DirtyRect> pieces;
    };
    const Case cases[] = {
        {"side by side", {{0, 0, 10, 10}, {10, 0, 5, 10}}, {{0, 0, 15, 10}}},
        {"one above the other", {{0, 10, 10, 5}, {0, 0, 10, 10}}, {{0, 0, 10, 15}}},
        {"apart", {{20, 0, 5, 5}, {0, 0, 5, 5}}, {{0, 0, 5, 5}, {20, 0, 5, 5}}},
        {"a cross",
         {{0, 4, 12, 4}, {4, 0, 4, 12}},
         {{4, 0, 4, 4}, {0, 4, 12, 4}, {4, 8, 4, 4}}},
        {"a hole filled", {{0, 0, 9, 3}, {0, 6, 9, 3}, {0, 3, 3, 3}, {6, 3, 3, 3}, {3, 3, 3, 3}}, {{0, 0, 9, 9}}},
    };
    for (const Case& c : cases) {
        DirtyRectSet set;
        for (const DirtyRect& rect : c.added)
            set.AddRect(rect);
        std::vector<DirtyRect> pieces;
        for (int i = 0; i < set.GetNumRects(); ++i)
            pieces.push_back(set.GetRect(i));
        EXPECT_EQ(pieces, c.pieces) << c.what;
    }

    // A thousand overlapping tiles over a square leave one piece, not one for each overlap.
    DirtyRectSet tiles;
    std::mt19937 random(66);
    for (int i = 0; i < 1000; ++i)
        tiles.AddRect(DirtyRect(static_cast<int>(random() % 90), static_cast<int>(random() % 90), 10, 10));
    for (int y = 0; y < 100; y += 10)
        for (int x = 0; x < 100; x += 10)
            tiles.AddRect(DirtyRect(x, y, 10, 10));
    ASSERT_EQ(tiles.GetNumRects(), 1);
    EXPECT_EQ(tiles.GetRect(0), DirtyRect(0, 0, 100, 100));
}

// Random rectangles against a bitmap of the covered pixels: the stored rectangles never share a
// pixel, and together cover exactly what was added.
TEST(DirtyRectSet, StaysDisjointAndCoversExactlyWhatWasAdded)
{
    constexpr int kSide = 64;
    std::mt19937 random(20261212);
    for (int round = 0; round < 200; ++round) {
        DirtyRectSet set;
        std::vector<int> added(kSide * kSide, 0);
        const int count = 1 + static_cast<int>(random() % 30);
        for (int i = 0; i < count; ++i) {
            const int x = static_cast<int>(random() % kSide);
            const int y = static_cast<int>(random() % kSide);
            const int width = static_cast<int>(random() % (kSide - x + 1));
            const int height = static_cast<int>(random() % (kSide - y + 1));
            set.AddRect(DirtyRect(x, y, width, height));
            for (int py = y; py < y + height; ++py)
                for (int px = x; px < x + width; ++px)
                    added[py * kSide + px] = 1;
        }
        std::vector<int> stored(kSide * kSide, 0);
        for (int r = 0; r < set.GetNumRects(); ++r) {
            const DirtyRect& rect = set.GetRect(r);
            ASSERT_GT(rect.width, 0);
            ASSERT_GT(rect.height, 0);
            for (int py = rect.y; py < rect.y + rect.height; ++py) {
                for (int px = rect.x; px < rect.x + rect.width; ++px) {
                    ASSERT_TRUE(px >= 0 && px < kSide && py >= 0 && py < kSide);
                    ASSERT_EQ(stored[py * kSide + px]++, 0) << "round " << round << " pixel " << px << "," << py;
                }
            }
        }
        ASSERT_EQ(stored, added) << "round " << round;
    }
}

} // namespace
} // namespace GAME
