#pragma once

#include "data/streams/BinaryReader.h"
#include "data/streams/IOStream.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace GAME {

class File;
class FileSystem;

// Reads a property stream. Properties are matched by name in order: when the next property is
// not the one asked for, nothing is consumed and the value is left as it was, so objects whose
// layout gained or lost properties still load; an unknown property blocks the later ones of its
// block until EndBlock skips to the block's end.
// Every read is checked against the end of the data. At the end of the data a property is simply
// absent; a value cut short or a malformed length stops the stream for good: the value is left
// as it was, IsValid turns false and every later read does nothing.
// One thread at a time.
class GAME_API IOStreamRead : public IOStream {
public:
    // STREAM_PLAIN_FILE reads the file whole (valid when it exists and is not empty);
    // STREAM_FILE_SYSTEM opens it through the engine's file system and locks it whole (valid when
    // it opened). Anything else gives an invalid stream over no data.
    IOStreamRead(const std::string& path, int type);
    // Reads bytes already in memory (type STREAM_PLAIN_FILE); valid when there are any.
    explicit IOStreamRead(std::vector<std::uint8_t> data);
    ~IOStreamRead() override;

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

    bool IsReading() const override { return true; }
    // Hands a file-system file back; the stream reads nothing afterwards. Always 1.
    int Shutdown() override;
    int IsValid() const override;
    // Consumes "begin_block" when it is next; otherwise nothing happens.
    void BeginBlock() override;
    // Consumes "end_block" when it is next; otherwise skips everything up to the "end_block" of
    // the current block (nested blocks included) and consumes it, or to the end of the data.
    void EndBlock() override;
    // True, and the name consumed, when the next property has this name. The first mismatch is
    // remembered.
    bool HandlePropertyTag(std::string_view name) override;
    void Rewind() override;

    std::size_t GetFileLength() const { return reader_->GetSize(); }
    // The first property asked for that was not the next one, and the name found instead.
    bool GetFirstMismatch(std::string& asked, std::string& found) const;

private:
    enum class Peek { Found, End, Corrupt };

    // The name at the cursor, without moving it.
    Peek PeekName(std::string_view& name) const;
    // Whether reads may go on.
    bool CanRead() const;
    // Marks the stream failed when the reader ran out of data; whether the read worked.
    bool Check();
    void ReadWord(std::uint32_t& value);
    void ReleaseFile();

    FileSystem* fileSystem_ = nullptr; // not owned; set while a file-system file is open
    File* file_ = nullptr;
    bool valid_ = false;
    bool failed_ = false;
    std::unique_ptr<BinaryReader> reader_;
    std::string mismatchAsked_;
    std::string mismatchFound_;
    bool hasMismatch_ = false;
};

} // namespace GAME
