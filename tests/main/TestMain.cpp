// The main program of every test binary: headless platform stand-ins, a temporary folder of the
// program's own, then GoogleTest.
#include "support/TempFolder.h"
#include "world/regions/RegionPaths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

// Set in the environment of a program that made its own temporary folder, so that the child
// processes of its death tests use the same one.
constexpr const char* kOwnFolderVariable = "ENGINE_TEST_OWN_TMPDIR";

// Every test cleans up after itself, death tests included: whatever a test leaves in the
// program's temporary folder is reported with the test's name and fails the program.
class LeftoverCheck : public ::testing::EmptyTestEventListener {
public:
    explicit LeftoverCheck(std::filesystem::path folder) : folder_(std::move(folder)) {}

    void OnTestEnd(const ::testing::TestInfo& test) override
    {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder_, error)) {
            if (GAME::TestSupport::TempFolder::IsKeptForTheProgram(entry.path()))
                continue;
            std::fprintf(stderr, "%s.%s left %s behind\n", test.test_suite_name(), test.name(),
                         entry.path().filename().c_str());
            std::filesystem::remove_all(entry.path(), error);
            leftovers_ = true;
        }
    }

    bool Leftovers() const { return leftovers_; }

private:
    std::filesystem::path folder_;
    bool leftovers_ = false;
};

} // namespace

int main(int argc, char** argv)
{
    // Values a developer set in the environment win.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("ALSOFT_DRIVERS", "null", 0);

    std::filesystem::path folder;
    if (std::getenv(kOwnFolderVariable) == nullptr) {
        std::string pattern = (std::filesystem::temp_directory_path() / "engine-tests-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("cannot make the tests' temporary folder");
            return 2;
        }
        folder = pattern;
        setenv("TMPDIR", pattern.c_str(), 1);
        setenv(kOwnFolderVariable, "1", 1);
    }

    ::testing::InitGoogleTest(&argc, argv);
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    LeftoverCheck* check = nullptr;
    if (!folder.empty()) {
        // The engine keeps one folder for the whole process, for the regions' private temporary
        // levels; it is made here, before any test, so that no test is blamed for it.
        const std::string& levels = GAME::RegionPaths::GetPrivateTemporaryFolder();
        if (!levels.empty())
            GAME::TestSupport::TempFolder::KeepForTheProgram(std::filesystem::path(levels).parent_path());
        check = new LeftoverCheck(folder);
        ::testing::UnitTest::GetInstance()->listeners().Append(check); // owned by GoogleTest
    }
    int result = RUN_ALL_TESTS();
    if (check != nullptr && check->Leftovers())
        result = 1;
    if (!folder.empty()) {
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }
    return result;
}
