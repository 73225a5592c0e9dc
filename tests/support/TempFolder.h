#pragma once

#include <filesystem>
#include <string>

namespace GAME::TestSupport {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder();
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

private:
    std::filesystem::path path_;
};

} // namespace GAME::TestSupport
