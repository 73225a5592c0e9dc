#include "graphics/RenderDevice.h"

#include <gtest/gtest.h>

namespace GAME {
namespace {

// The back-end table has room for 32 libraries. A process that makes and destroys devices
// again and again (one engine start-up each) keeps using the entry of the library it loaded.
TEST(RenderDeviceTable, ADeviceMadeAgainReusesItsLibrarysFreeEntry)
{
    int entry = -1;
    for (int run = 0; run < 40; ++run) {
        RenderDevice* device = RenderDevice::Create("SoftRender");
        ASSERT_NE(device, nullptr) << "device " << run;
        if (run == 0)
            entry = RenderDevice::FindDeviceLibrary(device);
        EXPECT_EQ(RenderDevice::FindDeviceLibrary(device), entry) << "device " << run;
        RenderDevice::Destroy(device);
        EXPECT_EQ(device, nullptr);
    }

    // An entry still holding its device is not taken: two devices at once have two entries.
    RenderDevice* first = RenderDevice::Create("SoftRender");
    RenderDevice* second = RenderDevice::Create("SoftRender");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(RenderDevice::FindDeviceLibrary(first), RenderDevice::FindDeviceLibrary(second));
    RenderDevice::Destroy(first);
    RenderDevice::Destroy(second);
}

} // namespace
} // namespace GAME
