#pragma once

#include "core/EngineApi.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace GAME {

class Name;
class UniqueId;
class WorldCoords;
struct Coords;

// Streams named properties with one code path: an object's serialize routine calls
// StreamPropertyEx(name, value) for each of its properties, and the same routine saves when
// given a writer and loads when given a reader. Each property is its name (a u32 length and the
// bytes) followed by its value; blocks group properties ("begin_block" with the int 0xB01DFACE,
// "end_block" with 0xDEADC0DE) and let a reader skip what it does not know.
// One thread at a time.
class GAME_API IOStream {
public:
    enum StreamType : int {
        // Reading through the engine's file system; writing relative to the current folder.
        STREAM_FILE_SYSTEM = 0,
        // A plain file path.
        STREAM_PLAIN_FILE = 1,
    };

    static constexpr std::uint32_t kBeginBlockValue = 0xB01DFACE;
    static constexpr std::uint32_t kEndBlockValue = 0xDEADC0DE;

    explicit IOStream(int type) : type_(type) {}
    virtual ~IOStream() = default;
    IOStream(const IOStream&) = delete;
    IOStream& operator=(const IOStream&) = delete;

    virtual void StreamPropertyEx(std::string_view name, std::vector<unsigned int>& value) = 0;
    virtual void StreamPropertyEx(std::string_view name, UniqueId& value) = 0;
    virtual void StreamPropertyEx(std::string_view name, WorldCoords& value) = 0;
    virtual void StreamPropertyEx(std::string_view name, Coords& value) = 0;
    // A name has no value of its own: it is followed by "md5ChunkCount" and that many
    // "md5Chunk" words of its digest. Reading takes the first four; a name stored with fewer
    // leaves the value as it was.
    virtual void StreamPropertyEx(std::string_view name, Name& value) = 0;
    virtual void StreamPropertyEx(std::string_view name, std::u16string& value) = 0;
    virtual void StreamPropertyEx(std::string_view name, bool& value) = 0;
    virtual void StreamPropertyEx(std::string_view name, unsigned int& value) = 0;
    virtual void StreamPropertyEx(std::string_view name, std::string& value) = 0;
    virtual void StreamPropertyEx(std::string_view name, float& value) = 0;
    virtual void StreamPropertyEx(std::string_view name, int& value) = 0;

    virtual bool IsReading() const = 0;
    // Ends the stream: a writer saves its data, a reader hands its file back. 1 on success.
    virtual int Shutdown() = 0;
    virtual int IsValid() const = 0;
    virtual void BeginBlock() = 0;
    virtual void EndBlock() = 0;
    // A writer writes the name; a reader consumes it when it is the next property's name.
    virtual bool HandlePropertyTag(std::string_view name) = 0;
    virtual void Rewind() = 0;

    int GetType() const { return type_; }

protected:
    static constexpr std::string_view kBeginBlock = "begin_block";
    static constexpr std::string_view kEndBlock = "end_block";
    static constexpr std::string_view kNameChunkCount = "md5ChunkCount";
    static constexpr std::string_view kNameChunk = "md5Chunk";

private:
    const int type_;
};

} // namespace GAME
