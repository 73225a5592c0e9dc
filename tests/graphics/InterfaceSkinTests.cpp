/*
 * Tests the interface skin text format and InterfaceSkin. InterfaceSkinReader::Read collects the
 * named Area blocks from the text and stops at the first malformed one. ReadRegion parses the
 * four-number region rectangle. The fixture runs an engine over in-memory files: two small DDS
 * textures and several skin texts. Each test checks texture reference counts to see when an
 * InterfaceSkin loads an area's bitmap, shares it between copies and releases it. A reference
 * count of -1 marks a texture that was never loaded; 0 marks one that was loaded and then
 * released.
 */
#include "graphics/skins/InterfaceSkin.h"
#include "graphics/skins/InterfaceSkinReader.h"

#include "data/resources/ResourceManager.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsTexture.h"

#include "support/RunningEngine.h"
#include "support/TextureFiles.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace GAME {
namespace {

using TestSupport::RunningEngine;

TEST(InterfaceSkinReader, ReadsAreasAndStopsAtDamage)
{
    struct Case {
        const char* text;
        bool read;
        std::vector<std::string> names;
    };
    // Read returns false exactly when it sets an error, and keeps the areas it read before the
    // damage. Words outside Area blocks and unknown keys inside them are skipped. An area with no
    // name is dropped.
    const Case cases[] = {
        {"Area { name \"A\" bitmap \"a.tex\" region ( 0 , 0 , 64 , 32 ) }", true, {"A"}},
        {"junk words Area { name \"A\" colour red } more Area { name \"B\" }", true, {"A", "B"}},
        {"Area { bitmap \"a.tex\" } Area { name \"B\" }", true, {"B"}},          // no name: dropped
        {"Area { name \"A\" } Area name \"B\" } Area { name \"C\" }", false, {"A"}}, // no "{": stop
        {"Area { name \"A\" } Area { name \"B\" bitmap", false, {"A"}},           // ends inside a block
        {"Area", false, {}},
        {"", true, {}},
    };
    for (const Case& c : cases) {
        std::vector<InterfaceSkinReader::AreaText> areas;
        std::string error;
        EXPECT_EQ(InterfaceSkinReader::Read(c.text, areas, error), c.read) << c.text;
        EXPECT_EQ(error.empty(), c.read) << c.text;
        std::vector<std::string> names;
        for (const InterfaceSkinReader::AreaText& area : areas)
            names.push_back(area.name);
        EXPECT_EQ(names, c.names) << c.text;
    }
}

TEST(InterfaceSkinReader, RegionsAreFourNumbersInParentheses)
{
    struct Case {
        const char* text;
        Rect region;
    };
    // Numbers are read in order until one fails to parse, and the rest stay 0. So "( 1 , x , 3 , 4
    // )" gives only x = 1, and "3e1" reads as 30.
    const Case cases[] = {
        {"( 0 , 0 , 64 , 32 )", Rect(0.0f, 0.0f, 64.0f, 32.0f)},
        {"(1.5,-2,3e1,4)", Rect(1.5f, -2.0f, 30.0f, 4.0f)},
        {"( 1 , 2 )", Rect(1.0f, 2.0f, 0.0f, 0.0f)},
        {"( 1 , x , 3 , 4 )", Rect(1.0f, 0.0f, 0.0f, 0.0f)},
        {"", Rect(0.0f, 0.0f, 0.0f, 0.0f)},
    };
    for (const Case& c : cases) {
        const Rect region = InterfaceSkinReader::ReadRegion(c.text);
        EXPECT_EQ(region.x, c.region.x) << c.text;
        EXPECT_EQ(region.y, c.region.y) << c.text;
        EXPECT_EQ(region.width, c.region.width) << c.text;
        EXPECT_EQ(region.height, c.region.height) << c.text;
    }
}

class InterfaceSkinTest : public ::testing::Test {
protected:
    // skin.uis has three areas, and its middle one has no name. twice.uis names "A" twice with
    // different bitmaps. broken.uis has a good area followed by an Area with no "{".
    InterfaceSkinTest()
        : running_({{"UI/one.dds", TestSupport::MakeDds(2, 2, std::vector<Pixel>(4, 0xFFFFFFFFu))},
                    {"UI/two.dds", TestSupport::MakeDds(2, 2, std::vector<Pixel>(4, 0xFF000000u))},
                    {"skin.uis",
                     "Area { name \"Button\" bitmap \"UI/one.dds\" region ( 0 , 0 , 64 , 32 ) }\n"
                     "Area { bitmap \"UI/two.dds\" region ( 1 , 1 , 1 , 1 ) }\n"
                     "Area { name \"Frame\" bitmap \"UI/one.dds\" region ( 2 , 4 , 8 , 16 ) }\n"},
                    {"twice.uis", "Area { name \"A\" bitmap \"UI/one.dds\" }\nArea { name \"A\" bitmap \"UI/two.dds\" }\n"},
                    {"broken.uis", "Area { name \"A\" bitmap \"UI/one.dds\" }\nArea name\n"}})
    {
    }

    // Asks the running engine's texture manager how many references it holds to the named file.
    int References(const char* name)
    {
        return running_.Graphics().GetTextureManager()->GetReferenceCount(name);
    }

    RunningEngine running_;
};

TEST_F(InterfaceSkinTest, AreasLoadTheirBitmapsAndLookUpByName)
{
    InterfaceSkin skin("skin.uis");
    EXPECT_TRUE(skin.IsLoaded());
    EXPECT_EQ(skin.GetNumAreas(), 2);
    const InterfaceSkin::Area* button = skin.GetArea("Button");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->bitmap->GetFileName(), "UI/one.dds");
    EXPECT_EQ(button->region.width, 64.0f);
    EXPECT_EQ(button->region.height, 32.0f);
    EXPECT_EQ(skin.GetArea("Missing"), nullptr);
    EXPECT_EQ(skin.GetArea(nullptr), nullptr);
    // The Button and Frame areas each hold one reference to UI/one.dds.
    EXPECT_EQ(References("UI/one.dds"), 2);
    EXPECT_EQ(References("UI/two.dds"), -1) << "the nameless area's bitmap is never loaded";

    InterfaceSkin missing("nothing.uis");
    EXPECT_FALSE(missing.IsLoaded());
    EXPECT_EQ(missing.GetNumAreas(), 0);
}

TEST_F(InterfaceSkinTest, CopiesShareAreasAndEachBitmapGoesBackOnce)
{
    std::optional<InterfaceSkin> skin(std::in_place, "skin.uis");
    std::optional<InterfaceSkin> copy(*skin);
    InterfaceSkin assigned("twice.uis");
    // Assigning makes the skin share the copy's areas. The twice.uis areas it held are released,
    // which is why UI/two.dds reads 0 rather than -1. The self-assignment just below must not
    // change any count.
    assigned = *copy;
    const InterfaceSkin& self = assigned;
    assigned = self;
    EXPECT_EQ(References("UI/one.dds"), 2) << "copies load nothing more";
    EXPECT_EQ(References("UI/two.dds"), 0) << "the assigned skin let go of its own areas";
    // With the original and the copy gone, the assigned skin still holds the shared areas, so
    // UI/one.dds keeps both references.
    skin.reset();
    copy.reset();
    ASSERT_NE(assigned.GetArea("Frame"), nullptr);
    EXPECT_EQ(References("UI/one.dds"), 2);
    // Assigning a skin that failed to load drops the last holder of the shared areas, so the count
    // falls to 0.
    assigned = InterfaceSkin("nothing.uis");
    EXPECT_EQ(References("UI/one.dds"), 0);
}

TEST_F(InterfaceSkinTest, ALaterAreaOfTheSameNameReplacesTheFirst)
{
    {
        // The second "A" replaces the first, so only one area remains. The first area's UI/one.dds
        // reference is released during the load itself.
        InterfaceSkin skin("twice.uis");
        ASSERT_EQ(skin.GetNumAreas(), 1);
        EXPECT_EQ(skin.GetArea("A")->bitmap->GetFileName(), "UI/two.dds");
        EXPECT_EQ(References("UI/one.dds"), 0) << "the replaced area's bitmap went back";
        EXPECT_EQ(References("UI/two.dds"), 1);
    }
    EXPECT_EQ(References("UI/two.dds"), 0);

    // Damage stops the load; the areas before it stay, with a log line.
    InterfaceSkin broken("broken.uis");
    // The load is reported as failed, yet area "A" from before the damage can still be looked up.
    EXPECT_FALSE(broken.IsLoaded());
    EXPECT_NE(broken.GetArea("A"), nullptr);
    EXPECT_TRUE(running_.Engine().Logged("Interface skin 'broken.uis'"));
}

} // namespace
} // namespace GAME
