#pragma once

#include <filesystem>
#include <string>

namespace GAME::TestSupport {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
public:
    // A folder that one test makes and removes, or one made once and kept until the program ends
    // (shared fixtures), which the test program's leftover check leaves alone.
    enum class Lifetime { Test, WholeProgram };

    explicit TempFolder(Lifetime lifetime = Lifetime::Test);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // The path of `name` inside the folder, as text.
    std::string File(const std::string& name) const { return (path_ / name).string(); }
    // Writes `bytes` to `name` (folders on the way are made) and returns its path.
    std::string Write(const std::string& name, const std::string& bytes) const;
    // The whole content of a file, empty when it cannot be read.
    static std::string Read(const std::string& path);

    // Whether `path` was made to last the whole program (by a TempFolder or by KeepForTheProgram).
    static bool IsKeptForTheProgram(const std::filesystem::path& path);
    // Marks a folder that something else made to last the whole program.
    static void KeepForTheProgram(const std::filesystem::path& path);

private:
    std::filesystem::path path_;
};

} // namespace GAME::TestSupport
