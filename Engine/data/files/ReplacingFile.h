#pragma once

#include "core/EngineApi.h"
#include "data/files/DiskFile.h"

#include <optional>
#include <string>

namespace GAME {

// Writes a new version of a file without ever leaving a half-written one at its path: the data
// goes to a fresh temporary file in the same folder, which Commit flushes and renames over the
// target. Until then the old file (if any) stays whole; a writer destroyed without Commit
// removes its temporary file. One thread at a time.
class GAME_API ReplacingFile {
public:
    // `mode`: the permission bits of the new file (less the umask). Without one the new file
    // takes the permission bits of the file it replaces (0666 less the umask when there is none);
    // with one it keeps exactly those, so that a caller that asks for a private file gets one.
    explicit ReplacingFile(std::string targetPath, std::optional<unsigned int> mode = std::nullopt);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Makes the temporary file; false when the folder does not allow it.
    bool Create();
    DiskFile& File() { return file_; }
    const std::string& TargetPath() const { return target_; }
    const std::string& TemporaryPath() const { return temporary_; }

    // Flushes, closes and renames the temporary file over the target, with the target's
    // permission bits when there was one and no mode was asked for.
    bool Commit();
    // Closes and removes the temporary file; the target is left as it was.
    void Discard();

private:
    std::string target_;
    std::string temporary_;
    std::optional<unsigned int> mode_;
    DiskFile file_;
};

} // namespace GAME
