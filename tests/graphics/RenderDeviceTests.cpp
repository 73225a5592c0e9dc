/*
 * Checks RenderDevice's static functions: turning generation ids into names and back, turning down
 * unusable back-end library names before any load, and removing a device from the library table on
 * Destroy. The devices come from the SoftRender back end, and TestEngine records log messages so
 * the tests can look for them.
 */
#include "graphics/RenderDevice.h"

#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <string>

namespace GAME {
namespace {

TEST(RenderDevice, GenerationNamesAreExactAndCaseSensitive)
{
    const char* names[] = {"Unknown", "GeForce3", "GeForce4", "GeForce5", "GeForce6", "Radeon9000", "R200"};
    // Ids 0 to 6 match the names in this order, and each lookup must work in both directions.
    for (int id = 0; id < 7; ++id) {
        EXPECT_STREQ(RenderDevice::GetNameForGeneration(static_cast<RenderGenerationId>(id)), names[id]);
        EXPECT_EQ(RenderDevice::GetGenerationForName(names[id]), id);
    }
    // Lookup by name needs an exact match: a lower-case name, a trailing space or a null name all
    // give the unknown generation.
    EXPECT_EQ(RenderDevice::GetGenerationForName("geforce5"), RENDER_GENERATION_UNKNOWN);
    EXPECT_EQ(RenderDevice::GetGenerationForName("GeForce5 "), RENDER_GENERATION_UNKNOWN);
    EXPECT_EQ(RenderDevice::GetGenerationForName(nullptr), RENDER_GENERATION_UNKNOWN);
}

TEST(RenderDevice, NamesThatWouldLeaveTheEngineFolderAreRefusedWithoutLoading)
{
    TestSupport::TestEngine engine;
    const int entries = RenderDevice::GetNumDeviceLibraries();
    // The names to refuse are: an empty name, names with a path separator or "..", an absolute
    // path, and a name of 251 characters, which is over the length limit. Each refusal must be
    // logged.
    const std::string names[] = {"", "../SoftRender", "bin/SoftRender", "bin\\SoftRender", "..",
                                 "Soft..Render", "/usr/lib/x86_64-linux-gnu/libc", std::string(251, 'a')};
    for (const std::string& name : names) {
        EXPECT_EQ(RenderDevice::Create(name.c_str()), nullptr) << name;
        EXPECT_TRUE(engine.Logged("Render device library name refused")) << name;
        engine.ClearMessages();
    }
    EXPECT_EQ(RenderDevice::Create(nullptr), nullptr);
    // A well-formed name that matches no library gets as far as loading and logs a load failure
    // instead of a refusal.
    EXPECT_EQ(RenderDevice::Create("NoSuchBackEnd"), nullptr);
    EXPECT_TRUE(engine.Logged("Unable to load render device library"));
    // The entry count is unchanged, so neither a refused name nor a failed load leaves an entry
    // behind.
    EXPECT_EQ(RenderDevice::GetNumDeviceLibraries(), entries);
}

TEST(RenderDevice, DestroyGivesTheDeviceBackAndClearsItsEntry)
{
    RenderDevice* device = RenderDevice::Create("SoftRender");
    ASSERT_NE(device, nullptr);
    const int entry = RenderDevice::FindDeviceLibrary(device);
    EXPECT_GE(entry, 0);
    const int entries = RenderDevice::GetNumDeviceLibraries();
    // Keeps the address, because Destroy takes the pointer by reference and sets it to null.
    const RenderDevice* gone = device;
    RenderDevice::Destroy(device);
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(RenderDevice::FindDeviceLibrary(gone), -1);
    // The entry count stays the same: the device's entry is emptied, not removed.
    EXPECT_EQ(RenderDevice::GetNumDeviceLibraries(), entries);

    // A device the table does not hold: only the pointer is cleared.
    RenderDevice* stranger = reinterpret_cast<RenderDevice*>(0x1000);
    RenderDevice::Destroy(stranger);
    EXPECT_EQ(stranger, nullptr);
    // A null device is never found in the table.
    EXPECT_EQ(RenderDevice::FindDeviceLibrary(nullptr), -1);
}

} // namespace
} // namespace GAME
