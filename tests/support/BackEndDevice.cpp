/*
 * Opens render back ends for tests and ties frame reads on one back end to those of the software
 * back end. BackEndDevice creates a device by its table name, initialises it and makes a primary
 * surface, and Screenshot reads that surface's frame. ReadFrame reads a frame and, when
 * ENGINE_TEST_FRAMES names a folder, uses a per-test counter so that a test's nth read maps to the
 * same file in every run. The software run writes that file and any other run compares against it,
 * so the software run has to come first. CompareScreenshots scores two frames channel by channel,
 * and SetGLDeviceLost reaches into the already loaded OpenGL back-end library.
 */
#include "support/BackEndDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include <dlfcn.h>

namespace GAME::TestSupport {

BackEndDevice::BackEndDevice(const char* name, int width, int height)
    : device_(RenderDevice::Create(name)), width_(width), height_(height)
{
    // When creation or initialisation fails, primary_ stays null, so IsReady reports false; the
    // destructor still passes device_ to RenderDevice::Destroy.
    if (device_ == nullptr || !device_->Initialize())
        return;
    RenderDeviceSettings settings;
    settings.width = width;
    settings.height = height;
    primary_ = device_->CreatePrimarySurface(nullptr, settings);
}

BackEndDevice::~BackEndDevice()
{
    // The surface is destroyed before the device that made it.
    if (device_ != nullptr && primary_ != nullptr)
        device_->DestroySurface(primary_);
    RenderDevice::Destroy(device_);
}

std::vector<Pixel> BackEndDevice::Screenshot() const
{
    // The multiplication is done in size_t so large sizes do not overflow int. A failed read
    // clears the vector, which gives the empty result the header describes.
    std::vector<Pixel> pixels(std::size_t(width_) * std::size_t(height_));
    if (device_ == nullptr || !device_->ReadFrameBuffer(pixels.data(), width_, height_))
        pixels.clear();
    return pixels;
}

const char* ScreenshotBackEnd()
{
    const char* name = std::getenv("ENGINE_TEST_BACKEND");
    // An empty value is treated like an unset one.
    return name != nullptr && *name != '\0' ? name : kSoftBackEnd;
}

namespace {

// The file that holds the software back end's frame for the current test's `index`th read.
std::string FramePath(const std::string& folder, int index)
{
    // Outside a running test current_test_info is null, and the frames go under the name
    // "outside".
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = test != nullptr ? std::string(test->test_suite_name()) + "." + test->name() : "outside";
    // Parameterised names hold '/': one file name per test all the same.
    std::replace(name.begin(), name.end(), '/', '_');
    // For example, suite "Draw/Shapes" and test "Quad/0" reading for the third time give
    // "Draw_Shapes.Quad_0.2.frame".
    return folder + "/" + name + "." + std::to_string(index) + ".frame";
}

// How many frames the current test has read so far.
int NextFrameIndex()
{
    // Each test has its own counter, starting at 0. The post-increment returns the current index
    // before advancing it, so the first read is frame 0.
    static std::map<const testing::TestInfo*, int> counts; // main thread only
    return counts[testing::UnitTest::GetInstance()->current_test_info()]++;
}

void KeepFrame(const std::string& path, const Pixel* pixels, std::size_t count)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    // Writes the raw pixel memory with no header; LoadKeptFrame works out the size from the pixel
    // count the caller expects.
    file.write(reinterpret_cast<const char*>(pixels), static_cast<std::streamsize>(count * sizeof(Pixel)));
    if (!file)
        ADD_FAILURE() << "cannot keep the software frame in " << path;
}

// The frame kept in `path` when it holds `count` pixels; empty otherwise.
std::vector<Pixel> LoadKeptFrame(const std::string& path, std::size_t count)
{
    std::vector<Pixel> kept(count);
    std::ifstream file(path, std::ios::binary);
    file.read(reinterpret_cast<char*>(kept.data()), static_cast<std::streamsize>(count * sizeof(Pixel)));
    // A short file leaves the stream failed, and a longer one leaves bytes before EOF. Either case
    // clears the vector, so a frame of another size is never compared.
    if (!file || file.peek() != std::char_traits<char>::eof())
        kept.clear();
    return kept;
}

void CompareWithKeptFrame(const std::string& path, const Pixel* pixels, std::size_t count)
{
    const std::vector<Pixel> expected = LoadKeptFrame(path, count);
    if (expected.empty()) {
        ADD_FAILURE() << "no software frame of this size in " << path << " (the soft run keeps them)";
        return;
    }
    const ScreenshotDifference difference =
        CompareScreenshots(expected, std::vector<Pixel>(pixels, pixels + count), kFrameChannelTolerance);
    // For example, 640 x 480 = 307200 pixels allows 307200 * 15 / 1000 = 4608 differing pixels.
    EXPECT_LE(difference.differing, static_cast<int>(count) * kFrameMaxDifferingPerMille / 1000)
        << ScreenshotBackEnd() << " against the software frame " << path << ": largest channel difference "
        << difference.largest;
}

} // namespace

bool ReadFrame(RenderDevice& device, Pixel* pixels, int width, int height)
{
    // A failed read returns before the counter advances, so it uses up no frame index.
    if (!device.ReadFrameBuffer(pixels, width, height))
        return false;
    const char* folder = std::getenv("ENGINE_TEST_FRAMES");
    if (folder == nullptr || *folder == '\0')
        return true;
    const std::string path = FramePath(folder, NextFrameIndex());
    const std::size_t count = std::size_t(width) * std::size_t(height);
    if (OnSoftBackEnd())
        KeepFrame(path, pixels, count);
    else
        CompareWithKeptFrame(path, pixels, count);
    return true;
}

std::vector<Pixel> KeptSoftwareFrame(int index, int width, int height)
{
    const char* folder = std::getenv("ENGINE_TEST_FRAMES");
    // The software run writes the frames rather than reading them, so it gets none back.
    if (folder == nullptr || *folder == '\0' || OnSoftBackEnd())
        return {};
    return LoadKeptFrame(FramePath(folder, index), std::size_t(width) * std::size_t(height));
}

bool SetGLDeviceLost(RenderDevice* device, bool lost)
{
    // The back end sits beside libEngine.so, where the engine loaded it from.
    Dl_info info{};
    // dladdr on an engine function yields the path of the library that holds it; the back end is
    // looked for in the same folder.
    if (device == nullptr || dladdr(reinterpret_cast<void*>(&RenderDevice::GetNameForGeneration), &info) == 0 ||
        info.dli_fname == nullptr)
        return false;
    std::string path = info.dli_fname;
    // When the path has no '/', rfind gives npos and npos + 1 wraps to 0, which leaves just the
    // bare library file name.
    path = path.substr(0, path.rfind('/') + 1) + kGLBackEnd + ".so";
    // RTLD_NOLOAD returns a handle only when the library is already loaded, so no second copy is
    // ever loaded. If the engine has not loaded it, the result is false.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (module == nullptr)
        return false;
    using SetLost = bool (*)(RenderDevice*, bool);
    auto set = reinterpret_cast<SetLost>(dlsym(module, "SetGLRenderDeviceLost"));
    const bool result = set != nullptr && set(device, lost);
    dlclose(module); // the engine's own reference keeps it loaded
    return result;
}

ScreenshotDifference CompareScreenshots(const std::vector<Pixel>& a, const std::vector<Pixel>& b,
                                        int channelTolerance)
{
    ScreenshotDifference difference;
    // Frames of different sizes count every pixel of the larger one as differing, with the largest
    // difference set to 255.
    if (a.size() != b.size()) {
        difference.differing = static_cast<int>(std::max(a.size(), b.size()));
        difference.largest = 255;
        return difference;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        int worst = 0;
        // Compares the four 8-bit channels of each 32-bit pixel. For example, 0xFF102030 against
        // 0xFF10202A gives a worst difference of 6.
        for (int shift = 0; shift < 32; shift += 8)
            worst = std::max(worst, std::abs(int((a[i] >> shift) & 0xFF) - int((b[i] >> shift) & 0xFF)));
        difference.largest = std::max(difference.largest, worst);
        if (worst > channelTolerance)
            ++difference.differing;
    }
    return difference;
}

} // namespace GAME::TestSupport
