// Overlay activities: the boat's timing and ship, and the manager's order, skipping, removal
// and clearing.
#include "world/BoatOverlayActivity.h"
#include "world/OverlayActivityManager.h"

#include "data/resources/ResourceManager.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsTexture.h"

#include "support/RunningEngine.h"
#include "support/TextureFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace GAME {
namespace {

// Notes what happens to it in a shared journal.
class NotedActivity final : public OverlayActivity {
public:
    // Records its letter in the shared journal: "u" on each Update, "r" on each Render and "~"
    // when destroyed, so a test reads the call order from one string. It counts lifetimeMs down
    // and finishes once that reaches zero or less.
    NotedActivity(char name, std::string& journal, int lifetimeMs) : name_(name), journal_(journal), left_(lifetimeMs) {}
    ~NotedActivity() override { journal_ += std::string("~") + name_; }
    void Update(int ms) override
    {
        journal_ += std::string("u") + name_;
        left_ -= ms;
        // With <=, a step landing exactly on zero finishes it, as 'a' with 100 ms does after one
        // Update(100).
        if (left_ <= 0)
            SetFinished();
    }
    void Render(GraphicsCanvas&) const override { journal_ += std::string("r") + name_; }

private:
    char name_;
    // A reference, so the string must outlive the activity, whose destructor still writes to it.
    std::string& journal_;
    int left_;
};

// Positions are floats, so each coordinate is compared within a thousandth.
void ExpectAt(const Vec2& actual, float x, float y)
{
    EXPECT_NEAR(actual.x, x, 1e-3f);
    EXPECT_NEAR(actual.y, y, 1e-3f);
}

TEST(BoatOverlayActivity, EndsAfterFiveSecondsWithTheShipAcross)
{
    BoatOverlayActivity boat; // no graphics engine: no textures
    // The ship starts at (350, 460), the same corner the drawing test finds in pixels.
    ExpectAt(boat.GetShipPosition(), 350, 460);
    boat.Update(2000);
    boat.Update(2000);
    EXPECT_FALSE(boat.Finished()) << "4,000 ms";
    boat.Update(2000);
    EXPECT_TRUE(boat.Finished()) << "6,000 ms";

    BoatOverlayActivity half;
    half.Update(2500);
    // The midpoint of (350, 460) and (700, 314): 350 + 175 = 525 and 460 - 73 = 387 at 2,500 of
    // 5,000 ms.
    ExpectAt(half.GetShipPosition(), 525, 387);
    half.Update(2500);
    EXPECT_FALSE(half.Finished()) << "exactly 5,000 ms is not past the end";
    ExpectAt(half.GetShipPosition(), 700, 314);
}

TEST(OverlayActivityManager, UpdatesAndDrawsUnfinishedActivitiesInOrderAndClearsThemAll)
{
    std::string journal;
    {
        OverlayActivityManager manager;
        auto* a = new NotedActivity('a', journal, 100);
        auto* b = new NotedActivity('b', journal, 1000);
        manager.AddActivity(a);
        manager.AddActivity(b);
        // a's 100 ms reach exactly 0, so it is marked finished; b has 900 ms left.
        manager.Update(100); // a finishes
        manager.Update(100);
        EXPECT_EQ(journal, "uaubub") << "a finished one is not advanced";

        // Declared after the manager, so it is destroyed first when the block ends, giving "~s"
        // before the manager's "~d".
        NotedActivity stranger('s', journal, 1);
        manager.RemoveActivity(&stranger);
        EXPECT_EQ(manager.GetNumActivities(), 2) << "a pointer not held changes nothing";
        manager.RemoveActivity(b);
        // a stays counted though finished; only RemoveActivity or Clear takes it out.
        EXPECT_EQ(manager.GetNumActivities(), 1);
        journal.clear();
        delete b; // the caller owns it again
        EXPECT_EQ(journal, "~b");

        journal.clear();
        manager.AddActivity(new NotedActivity('c', journal, 1));
        manager.Clear();
        // Deleted in the order they were added: a, then c.
        EXPECT_EQ(journal, "~a~c") << "every activity deleted";
        EXPECT_EQ(manager.GetNumActivities(), 0);
        manager.AddActivity(new NotedActivity('d', journal, 1));
        // Cleared after adding d, so only what destruction writes is left to check.
        journal.clear();
    }
    EXPECT_EQ(journal, "~s~d") << "the manager's destructor clears it";
}

// The boat in pixels on the software back end, and its textures released with it.
TEST(BoatOverlayActivity, DrawsTheBlinkingMapAndTheShipAndReleasesItsTextures)
{
    using TestSupport::MakeSolidDds;
    using TestSupport::MakeTextureFile;
    constexpr Pixel kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu, kWhite = 0xFFFFFFFFu;
    TestSupport::RunningEngine running({{BoatOverlayActivity::kFirstMap, MakeTextureFile(1, {MakeSolidDds(64, 32, kGreen)})},
                                        {BoatOverlayActivity::kSecondMap, MakeTextureFile(1, {MakeSolidDds(64, 32, kBlue)})},
                                        {BoatOverlayActivity::kShip, MakeTextureFile(1, {MakeSolidDds(8, 8, kWhite)})}},
                                       TestSupport::RunningEngine::Setup::Sized(1024, 768));
    GraphicsEngine& graphics = running.Graphics();
    ResourceManager<GraphicsTexture>& textures = *graphics.GetTextureManager();
    const char* names[] = {BoatOverlayActivity::kFirstMap, BoatOverlayActivity::kSecondMap, BoatOverlayActivity::kShip};
    // Held here as well, so that they are loaded before they are drawn.
    std::vector<const GraphicsTexture*> held;
    for (const char* name : names) {
        held.push_back(graphics.LoadTexture(name));
        held.back()->EnsureAvailable();
    }

    OverlayActivityManager manager;
    auto* boat = new BoatOverlayActivity;
    manager.AddActivity(boat);
    // Two references each: one held by this test, one taken by the boat.
    for (const char* name : names)
        EXPECT_EQ(textures.GetReferenceCount(name), 2) << name;

    GraphicsCanvas& canvas = *graphics.GetCanvas();
    std::vector<Pixel> frame(1024 * 768);
    const auto draw = [&] {
        // Cleared to black first, so no colour from an earlier frame survives.
        canvas.ClearRenderSurface(nullptr, Color(0, 0, 0, 1), RENDER_CLEAR_COLOR);
        manager.Render(canvas);
        EXPECT_TRUE(running.Device().ReadFrameBuffer(frame.data(), 1024, 768));
    };
    // Full alpha is forced on, so comparisons look only at the colour.
    const auto at = [&](int x, int y) { return frame[std::size_t(y) * 1024 + std::size_t(x)] | 0xFF000000u; };

    draw();
    EXPECT_EQ(at(512, 384), kBlue) << "the second map at 0 ms";
    // The 64 by 32 map centred on 1024 by 768 has its top left at (512 - 32, 384 - 16) = (480,
    // 368).
    EXPECT_EQ(at(480, 368), kBlue) << "centred: its corner";
    EXPECT_NE(at(479, 367), kBlue);
    EXPECT_EQ(at(350, 460), kWhite) << "the ship's corner";
    // The 8 by 8 ship covers 350 to 357 across and 460 to 467 down.
    EXPECT_EQ(at(357, 467), kWhite);
    EXPECT_NE(at(349, 459), kWhite);

    // The maps alternate: the second shows at 0 ms, the first at 500 ms.
    manager.Update(500);
    draw();
    EXPECT_EQ(at(512, 384), kGreen) << "the first map at 500 ms";

    manager.Update(2000);
    draw();
    EXPECT_EQ(at(525, 387), kWhite) << "the ship's corner at 2,500 ms";
    EXPECT_NE(at(524, 386), kWhite);
    EXPECT_NE(at(350, 460), kWhite);

    manager.Clear();
    // Clear deletes the boat, whose references go with it, leaving only this test's.
    for (const char* name : names)
        EXPECT_EQ(textures.GetReferenceCount(name), 1) << name << " released by Clear";
    for (const GraphicsTexture* texture : held)
        graphics.UnloadTexture(texture);
}

} // namespace
} // namespace GAME
