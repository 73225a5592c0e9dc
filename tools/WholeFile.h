#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace GAME::Tools {

// Writes `bytes` as the whole file at `path`, making the folders on the way; false when the file
// cannot be written. For the build tools, which make their outputs afresh.
inline bool WriteWholeFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.close();
    return static_cast<bool>(file);
}

} // namespace GAME::Tools
