#pragma once

#include "core/EngineApi.h"
#include "core/math/Coords.h"
#include "core/math/Vec3.h"
#include "core/objects/UniqueId.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace GAME {

// Reads the encodings of the binary writers from a memory range. Every read checks the end of
// the data: a read that does not fit gives 0 (or false), leaves the destination alone and marks
// the reader failed, and the mark stays, so a format reader may check HasFailed() once at the
// end. One thread at a time.
class GAME_API BinaryReader {
public:
    // Strings longer than this are refused as corrupt.
    static constexpr std::uint32_t kMaxStringLength = 0x100000;

    // Reads the caller's bytes, which must outlive the reader.
    BinaryReader(const void* data, std::size_t size);
    // Reads, and owns, the given bytes.
    explicit BinaryReader(std::vector<std::uint8_t> owned);
    BinaryReader(const BinaryReader&) = delete;
    BinaryReader& operator=(const BinaryReader&) = delete;

    std::uint8_t ReadUInt8();
    std::uint16_t ReadUInt16();
    std::uint32_t ReadUInt32();
    std::int32_t ReadInt32() { return static_cast<std::int32_t>(ReadUInt32()); }
    float ReadFloat();
    // A 4-byte word, non-zero meaning true.
    bool ReadBool() { return ReadUInt32() != 0; }
    bool ReadBytes(void* destination, std::size_t count);
    Vec3 ReadVec3();
    // The axes, then the origin.
    Coords ReadCoords();
    // Words in index order 0 to 3.
    UniqueId ReadUniqueId();
    // The length word is consumed in every case; a length above kMaxStringLength or past the end
    // gives false with the string unchanged and the cursor after the length word.
    bool ReadString(std::string& text);
    bool ReadWideString(std::u16string& text);

    std::size_t Tell() const { return cursor_; }
    // False (and nothing moves) past the end.
    bool Seek(std::size_t offset);
    std::size_t GetSize() const { return size_; }
    std::size_t GetRemaining() const { return size_ - cursor_; }
    const std::uint8_t* GetData() const { return data_; }
    bool HasFailed() const { return failed_; }

private:
    bool Take(void* destination, std::size_t count);

    std::vector<std::uint8_t> owned_;
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t cursor_ = 0;
    bool failed_ = false;
};

} // namespace GAME
