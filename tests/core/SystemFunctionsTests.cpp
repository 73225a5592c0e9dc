/*
 * Tests OS helper functions: memory queries that clamp to unsigned int, path and folder helpers,
 * read-only flags on files, fatal errors and assert settings. While a FakeOs object is alive it
 * takes the OS's place, so the memory figures and the exit of a fatal error come from it.
 */
#include "core/system/SystemFunctions.h"

#include "support/FakeOs.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace GAME {
namespace {

class MemoryOs : public TestSupport::FakeOs {
public:
    // Reports figures above 32 bits, so the clamp can be seen, and small ones that pass through
    // unchanged.
    MemoryStatus GetMemoryStatus() override
    {
        MemoryStatus status;
        status.totalPhysical = std::uint64_t(64) << 30; // more than 32 bits hold
        status.availPhysical = 1234;
        status.totalVirtual = UINT64_MAX;
        status.availVirtual = 5678;
        return status;
    }
};

TEST(SystemFunctions, MemoryIsClampedToUnsignedInt)
{
    MemoryOs os;
    // 64 << 30 bytes exceed UINT_MAX, so the result is clamped.
    EXPECT_EQ(GetTotalPhysicalMemory(), UINT_MAX);
    EXPECT_EQ(GetAvailPhysicalMemory(), 1234u);
    EXPECT_EQ(GetTotalVirtualMemory(), UINT_MAX);
    EXPECT_EQ(GetAvailVirtualMemory(), 5678u);
}

TEST(SystemFunctions, MachineQueries)
{
    EXPECT_GE(GetPhysicalCoreCount(), 1);
    EXPECT_GT(GetProcessWorkingSetSize(), 0u);
    // The temp directory ends in a slash; the documents path does not.
    EXPECT_EQ(GetTempDirectory().back(), '/');
    const std::string documents = GetMyDocumentsPath();
    ASSERT_FALSE(documents.empty());
    EXPECT_NE(documents.back(), '/');
}

TEST(SystemFunctions, PathHasDriveMeansAbsolute)
{
    // Here a leading slash is what marks a path as absolute.
    EXPECT_TRUE(PathHasDrive("/home/user/save"));
    EXPECT_FALSE(PathHasDrive("Records/UI/x.dbr"));
    EXPECT_FALSE(PathHasDrive(""));
}

TEST(SystemFunctions, ReadOnlyClearsOnlyWriteBits)
{
    TestSupport::TempFolder folder;
    const std::string path = folder.Write("options.txt", "a=1\n");
    // Owner rwx, group rw, others r, so the change can be checked for each class.
    chmod(path.c_str(), 0764);
    ASSERT_TRUE(SetFileReadOnly(path, true));
    struct stat status {};
    stat(path.c_str(), &status);
    // 0764 without its write bits 0222 is 0544.
    EXPECT_EQ(status.st_mode & 07777, 0544u);
    ASSERT_TRUE(SetFileReadOnly(path, false));
    stat(path.c_str(), &status);
    // Only the owner's write bit comes back: 0544 | 0200 = 0744, and the group's does not.
    EXPECT_EQ(status.st_mode & 07777, 0744u);
    // A missing file gives false.
    EXPECT_FALSE(SetFileReadOnly(folder.File("missing"), true));
}

TEST(SystemFunctions, CreateDirectoriesMakesEveryLevel)
{
    TestSupport::TempFolder folder;
    const std::string path = folder.File("My Games\\Kerravelon/CustomMaps/x");
    EXPECT_TRUE(CreateDirectories(path));
    // The backslash is taken as a separator too, and every level exists.
    EXPECT_TRUE(std::filesystem::is_directory(folder.Path() / "My Games/Kerravelon/CustomMaps/x"));
    EXPECT_TRUE(CreateDirectories(path)) << "already there";
    EXPECT_FALSE(CreateDirectories(""));
}

TEST(SystemFunctions, FatalErrorShowsTheTextAndExitsWithMinusOne)
{
    TestSupport::FakeOs os;
    try {
        // The FakeOs turns the exit into an ExitCalled exception, so the test can go on.
        ShowFatalErrorAndExit(u"Device could not be made");
        FAIL() << "returned";
    } catch (const TestSupport::FakeOs::ExitCalled& exit) {
        EXPECT_EQ(exit.status, -1);
    }
    EXPECT_EQ(os.fatalText, u"Device could not be made");
}

// Does nothing; only its address is compared.
void IgnoreAssert(const char*) {}

TEST(SystemFunctions, AssertSettingsAreKept)
{
    SetAssertHandlerLogPath("asserts.log");
    InitializeAssertHandler(&IgnoreAssert, true, false);
    const AssertSettings settings = GetAssertSettings();
    EXPECT_EQ(settings.logPath, "asserts.log");
    EXPECT_EQ(settings.handler, &IgnoreAssert);
    EXPECT_TRUE(settings.first);
    // The two flags are kept as passed, in order.
    EXPECT_FALSE(settings.second);
}

TEST(SystemFunctionsDeathTest, FatalErrorEndsTheProcess)
{
    // Without a FakeOs the process really exits: -1 shows as exit code 255, and the text is
    // printed as UTF-8 after "Fatal Error: ".
    EXPECT_EXIT(ShowFatalErrorAndExit(u"tag text \u00e9"), ::testing::ExitedWithCode(255),
                "Fatal Error: tag text \xc3\xa9");
}

} // namespace
} // namespace GAME
