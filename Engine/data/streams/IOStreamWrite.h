#pragma once

#include "data/streams/BinaryWriter.h"
#include "data/streams/IOStream.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace GAME {

// Writes a property stream into memory; Shutdown saves it. The save goes to a temporary file in
// the target's folder that is flushed and renamed over the target, so a failed save (reported,
// and logged as "GAME::IOStream Error: " with the system's reason) leaves the old file whole.
// One thread at a time.
class GAME_API IOStreamWrite : public IOStream {
public:
    // STREAM_FILE_SYSTEM saves to the current folder + "/" + path, STREAM_PLAIN_FILE to path.
    IOStreamWrite(const std::string& path, int type);

    void StreamPropertyEx(std::string_view name, std::vector<unsigned int>& value) override;
    void StreamPropertyEx(std::string_view name, UniqueId& value) override;
    void StreamPropertyEx(std::string_view name, WorldCoords& value) override;
    void StreamPropertyEx(std::string_view name, Coords& value) override;
    void StreamPropertyEx(std::string_view name, Name& value) override;
    void StreamPropertyEx(std::string_view name, std::u16string& value) override;
    void StreamPropertyEx(std::string_view name, bool& value) override;
    void StreamPropertyEx(std::string_view name, unsigned int& value) override;
    void StreamPropertyEx(std::string_view name, std::string& value) override;
    void StreamPropertyEx(std::string_view name, float& value) override;
    void StreamPropertyEx(std::string_view name, int& value) override;

    bool IsReading() const override { return false; }
    // Saves the bytes written (up to the highest offset reached); 1 when the file was replaced,
    // 0 when it could not be (the old file stays as it was).
    int Shutdown() override;
    // 0 once memory ran out and writes were lost.
    int IsValid() const override { return writer_.HasFailed() ? 0 : 1; }
    void BeginBlock() override;
    void EndBlock() override;
    // Writes the name; always true.
    bool HandlePropertyTag(std::string_view name) override;
    // Later writes overwrite from the start.
    void Rewind() override { writer_.Seek(0); }

    std::size_t GetFileLength() const { return writer_.GetSize(); }
    const std::uint8_t* GetFileBuffer() const { return writer_.GetBuffer(); }

private:
    std::string TargetPath() const;

    const std::string path_;
    BinaryWriter writer_;
};

} // namespace GAME
