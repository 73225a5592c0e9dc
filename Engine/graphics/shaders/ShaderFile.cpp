/*
 * Parses a shader file's bytes into the block of one named hardware generation, testing every
 * length, count and index against the bytes present. ShaderFile::Read walks the generation headers
 * from byte 4 and hands the first block whose name matches to a BlockReader. The BlockReader reads
 * that block's chunks through a bounded BinaryReader and fills the parameters, values and styles.
 * Only after the last chunk does it check the indices that point between them. Any failure sets
 * the error text and leaves the output block empty, while GetElementSize gives the per-element
 * cost that the reader sums against kMaxParameterStorage.
 */
#include "graphics/shaders/ShaderFile.h"

#include "data/streams/BinaryReader.h"

#include <cstring>

namespace GAME {

namespace {

// Types as files write them, mapped to the ones the engine keeps.
ShaderDataType ParameterType(std::uint32_t type)
{
    // File codes 12 and 13 fold into float3 and float4; every other code passes through unchanged
    // and is judged later by IsKnownType.
    if (type == 12)
        return SHADER_FLOAT3;
    if (type == 13)
        return SHADER_FLOAT4;
    return static_cast<ShaderDataType>(type);
}

// Unlike parameters, a value of code 7 is read as SHADER_TEXTURE, so it carries a texture name and
// SHADER_RENDER_TEXTURE never reaches the value switch.
ShaderDataType ValueType(std::uint32_t type)
{
    // A texture in the value pool is always named by the file.
    return type == SHADER_RENDER_TEXTURE ? SHADER_TEXTURE : ParameterType(type);
}

// Accepts 0 to 11 and 15; since ParameterType has already folded 12 and 13, the file codes
// rejected are 14 and those above 15.
bool IsKnownType(ShaderDataType type)
{
    return type <= SHADER_FLOAT4 || type == SHADER_TEXTURE;
}

// Only for the state ids this accepts does CheckIndices hold an entry's stage below kShaderStages;
// any other state may carry any stage.
bool IsSamplerOrStageState(std::uint32_t state)
{
    return state == 0 || state == 10 || state == 11 || (state >= 15 && state <= 17);
}

// Holds the caller's block and error by reference, so it must not outlive them; parameterStorage_
// carries one running byte total across every parameters chunk of the block.
class BlockReader {
public:
    BlockReader(const std::uint8_t* data, std::size_t size, ShaderFileBlock& block, std::string& error)
        : reader_(data, size), block_(block), error_(error)
    {
    }

    bool Read()
    {
        // Each pass reads one chunk header; a block of zero bytes reads no chunks and passes
        // CheckIndices with nothing in it.
        while (reader_.GetRemaining() > 0) {
            const std::uint32_t type = reader_.ReadUInt32();
            const std::uint32_t length = reader_.ReadUInt32();
            if (reader_.HasFailed())
                return Fail("a chunk header runs past the block");
            bool read = true;
            // The three known chunks are read by their content and their length word is not
            // consulted; it only moves the reader past other chunk types. A known type appearing
            // twice appends to what the first one read.
            switch (type) {
            case ShaderFile::CHUNK_PARAMETERS:
                read = ReadParameters();
                break;
            case ShaderFile::CHUNK_VALUES:
                read = ReadValues();
                break;
            case ShaderFile::CHUNK_STYLES:
                read = ReadStyles();
                break;
            default:
                // Compared before seeking so Seek is never asked for a position beyond the block:
                // with 10 bytes left, a length of 12 fails here.
                if (length > reader_.GetRemaining())
                    return Fail("a chunk runs past the block");
                reader_.Seek(reader_.Tell() + length);
                break;
            }
            if (!read)
                return false;
            // A last check after each chunk, for reads whose shortfall the chunk's own code did
            // not test.
            if (reader_.HasFailed())
                return Fail("a chunk runs past the block");
        }
        return CheckIndices();
    }

private:
    // Stores the reason and returns false; because each failing path returns at once, the first
    // reason set is the one Read reports.
    bool Fail(const char* reason)
    {
        error_ = reason;
        return false;
    }

    // Caps each chunk's item count at kMaxCount (1000) before any item is read, which bounds every
    // loop and push that follows.
    bool ReadCount(std::uint32_t& count)
    {
        count = reader_.ReadUInt32();
        if (reader_.HasFailed())
            return Fail("a count runs past the block");
        if (count > ShaderFile::kMaxCount)
            return Fail("a count above 1000");
        return true;
    }

    // The length limit and bound check are BinaryReader::ReadString's; here a false result only
    // becomes an error message.
    bool ReadName(std::string& name)
    {
        if (!reader_.ReadString(name))
            return Fail("a name is too long or runs past the block");
        return true;
    }

    // Appends to block_.parameters; an unknown type, arrays that would push the block's storage
    // past kMaxParameterStorage, or a default index that does not fit an int32 ends the whole
    // block.
    bool ReadParameters()
    {
        std::uint32_t count = 0;
        if (!ReadCount(count))
            return false;
        for (std::uint32_t i = 0; i < count; ++i) {
            ShaderFileParameter parameter;
            if (!ReadName(parameter.name))
                return false;
            parameter.type = ParameterType(reader_.ReadUInt32());
            parameter.arrayLength = reader_.ReadUInt32();
            const bool hasDefault = reader_.ReadUInt32() != 0;
            const std::uint32_t defaultValue = reader_.ReadUInt32();
            if (reader_.HasFailed())
                return Fail("a parameter runs past the block");
            if (!IsKnownType(parameter.type))
                return Fail("a parameter of an unknown type");
            // Storage is made for the whole array when the shader loads.
            const std::size_t bytes = std::size_t(parameter.arrayLength) * ShaderFile::GetElementSize(parameter.type);
            // Subtracting from the limit rather than adding to the total keeps the test from
            // overflowing, since parameterStorage_ never exceeds the limit. Example: a float4x4
            // array of 4 needs 4 × 64 = 256 bytes; with 1,048,400 already taken only 176 remain
            // and the block fails.
            if (bytes > ShaderFile::kMaxParameterStorage - parameterStorage_)
                return Fail("the parameters' arrays are too large");
            parameterStorage_ += bytes;
            // Without the flag the default stays -1 and the word read above is ignored; with it,
            // the index must fit an int32 so it can never collide with -1, and whether the value
            // exists is left to CheckIndices.
            if (hasDefault) {
                if (defaultValue > INT32_MAX)
                    return Fail("a parameter's default value does not exist");
                parameter.defaultValue = static_cast<std::int32_t>(defaultValue);
            }
            block_.parameters.push_back(std::move(parameter));
        }
        return true;
    }

    // Fills the first count floats and reports only the reader's failure, setting no error text,
    // so ReadValues supplies the generic reason.
    bool ReadFloats(float* floats, int count)
    {
        for (int i = 0; i < count; ++i)
            floats[i] = reader_.ReadFloat();
        return !reader_.HasFailed();
    }

    // Reads a vertex or pixel program: a binding count, 16 bytes per binding, then a
    // length-prefixed code blob kept as raw bytes. Both counts are bounded by the bytes left
    // before anything is allocated, and binding sources wait for CheckIndices.
    bool ReadProgram(ShaderFileValue& value)
    {
        const std::uint32_t bindings = reader_.ReadUInt32();
        // Each binding takes 16 bytes: a count that the block cannot hold is damage.
        if (reader_.HasFailed() || bindings > reader_.GetRemaining() / 16)
            return Fail("a program's bindings run past the block");
        // With 100 bytes left at most 6 bindings pass (100 / 16), so resize is never asked for
        // more than the block could hold.
        value.bindings.resize(bindings);
        for (ShaderFileBinding& binding : value.bindings) {
            binding.firstRegister = reader_.ReadUInt32();
            binding.maxRegisters = reader_.ReadUInt32();
            binding.constant = reader_.ReadUInt32() != 0;
            binding.source = reader_.ReadUInt32();
        }
        const std::uint32_t length = reader_.ReadUInt32();
        if (reader_.HasFailed() || length > reader_.GetRemaining())
            return Fail("a program's code runs past the block");
        // The length was checked against the bytes left, so ReadBytes is asked for no more than
        // the block holds.
        value.code.resize(length);
        reader_.ReadBytes(value.code.data(), length);
        return true;
    }

    // Each value's payload follows its type: ints and bools take one word, floats one to four,
    // textures a name, programs their bindings and code. Matrices carry nothing and keep zero
    // floats, and strings are read only to be skipped. An unknown type ends the block, since the
    // bytes after it could not be placed.
    bool ReadValues()
    {
        std::uint32_t count = 0;
        if (!ReadCount(count))
            return false;
        for (std::uint32_t i = 0; i < count; ++i) {
            ShaderFileValue value;
            value.type = ValueType(reader_.ReadUInt32());
            if (reader_.HasFailed())
                return Fail("a value runs past the block");
            bool read = true;
            switch (value.type) {
            case SHADER_INT:
                value.integer = reader_.ReadInt32();
                break;
            case SHADER_BOOL:
                value.integer = reader_.ReadUInt32() != 0 ? 1 : 0;
                break;
            case SHADER_STRING: {
                std::string dropped;
                read = ReadName(dropped);
                break;
            }
            case SHADER_FLOAT4X3:
            case SHADER_FLOAT4X4:
                break;
            case SHADER_VERTEX_SHADER:
            case SHADER_PIXEL_SHADER:
                read = ReadProgram(value);
                break;
            case SHADER_FLOAT2:
                read = ReadFloats(value.floats, 2);
                break;
            case SHADER_FLOAT3:
                read = ReadFloats(value.floats, 3);
                break;
            case SHADER_FLOAT:
                read = ReadFloats(value.floats, 1);
                break;
            case SHADER_FLOAT4:
                read = ReadFloats(value.floats, 4);
                break;
            case SHADER_TEXTURE:
                read = ReadName(value.textureName);
                break;
            default:
                return Fail("a value of an unknown type");
            }
            if (!read || reader_.HasFailed())
                return error_.empty() ? Fail("a value runs past the block") : false;
            block_.values.push_back(std::move(value));
        }
        return true;
    }

    // Each style is a name, a sort order, a word that must be 1, then 16-byte state entries
    // bounded by the bytes left as in ReadProgram; sources and stages are checked in CheckIndices.
    bool ReadStyles()
    {
        std::uint32_t count = 0;
        if (!ReadCount(count))
            return false;
        for (std::uint32_t i = 0; i < count; ++i) {
            ShaderFileStyle style;
            if (!ReadName(style.name))
                return false;
            style.sortOrder = reader_.ReadInt32();
            const std::uint32_t fixed = reader_.ReadUInt32();
            const std::uint32_t entries = reader_.ReadUInt32();
            if (reader_.HasFailed())
                return Fail("a style runs past the block");
            if (fixed != 1)
                return Fail("a style's fixed word is not 1");
            if (entries > reader_.GetRemaining() / 16)
                return Fail("a style's entries run past the block");
            style.entries.resize(entries);
            for (ShaderFileStateEntry& entry : style.entries) {
                entry.state = reader_.ReadUInt32();
                entry.stage = reader_.ReadUInt32();
                entry.constant = reader_.ReadUInt32() != 0;
                entry.source = reader_.ReadUInt32();
            }
            block_.styles.push_back(std::move(style));
        }
        return true;
    }

    // A constant source indexes the block's values, any other its parameters; both bounds are the
    // final sizes once every chunk is read.
    bool IsSource(bool constant, std::uint32_t source) const
    {
        return constant ? source < block_.values.size() : source < block_.parameters.size();
    }

    // Indices may point into chunks that come later, so they are checked once the block is read.
    bool CheckIndices()
    {
        // Stops at the first bad index in the order defaults, program bindings, style entries, so
        // the error names only that one.
        for (const ShaderFileParameter& parameter : block_.parameters) {
            if (parameter.defaultValue >= 0 && static_cast<std::size_t>(parameter.defaultValue) >= block_.values.size())
                return Fail("a parameter's default value does not exist");
        }
        for (const ShaderFileValue& value : block_.values) {
            for (const ShaderFileBinding& binding : value.bindings) {
                if (!IsSource(binding.constant, binding.source))
                    return Fail("a program's binding names a source that does not exist");
            }
        }
        for (const ShaderFileStyle& style : block_.styles) {
            for (const ShaderFileStateEntry& entry : style.entries) {
                if (!IsSource(entry.constant, entry.source))
                    return Fail("a style names a source that does not exist");
                // A stage of 16 or more fails only for the state ids IsSamplerOrStageState picks.
                if (IsSamplerOrStageState(entry.state) && entry.stage >= kShaderStages)
                    return Fail("a style names a stage beyond 15");
            }
        }
        return true;
    }

    BinaryReader reader_;
    ShaderFileBlock& block_;
    std::string& error_;
    // Summed over every parameters chunk of the block, never reset per chunk.
    std::size_t parameterStorage_ = 0;
};

// Assembles a little-endian word byte by byte, so the result depends neither on the host's byte
// order nor on the pointer's alignment; bytes 01 00 00 00 give 1.
std::uint32_t Read32(const std::uint8_t* bytes)
{
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
           std::uint32_t(bytes[3]) << 24;
}

} // namespace

// Each vector type, even a single float, takes one whole register; the matrix types take 3 and 4,
// and every other type gives 0.
unsigned int GetShaderRegistersPerElement(ShaderDataType type)
{
    switch (type) {
    case SHADER_FLOAT2:
    case SHADER_FLOAT3:
    case SHADER_FLOAT:
    case SHADER_FLOAT4:
        return 1;
    case SHADER_FLOAT4X3:
        return 3;
    case SHADER_FLOAT4X4:
        return 4;
    default:
        return 0;
    }
}

// The program types, ints and both texture types cost 4 bytes, a bool 1 and a string nothing; the
// numeric types cost 16 bytes per register, so a float takes 16 and a float4x4 64.
std::size_t ShaderFile::GetElementSize(ShaderDataType type)
{
    switch (type) {
    case SHADER_INT:
    case SHADER_VERTEX_SHADER:
    case SHADER_PIXEL_SHADER:
    case SHADER_RENDER_TEXTURE:
    case SHADER_TEXTURE:
        return 4;
    case SHADER_BOOL:
        return 1;
    case SHADER_STRING:
        return 0;
    default:
        return std::size_t(GetShaderRegistersPerElement(type)) * 16;
    }
}

// Resets block and error first, so any failing return leaves an empty block. Each length is
// compared with size - at, which cannot underflow because at never passes size. The first block
// whose name matches byte for byte is read and the rest of the file is ignored; earlier blocks'
// headers are checked but their contents are never parsed.
bool ShaderFile::Read(const void* data, std::size_t size, const std::string& generation, ShaderFileBlock& block,
                      std::string& error)
{
    block = ShaderFileBlock{};
    error.clear();
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // Only the three magic bytes are compared here; the fourth is the version byte tested next.
    if (bytes == nullptr || size < 4 || std::memcmp(bytes, "SSH", 3) != 0) {
        error = "not a shader file";
        return false;
    }
    if (bytes[3] != kVersion) {
        error = "shader file version " + std::to_string(bytes[3]) + ", not 4";
        return false;
    }

    // Example: with 20 bytes, a 3-byte name and a 5-byte block, at goes 4, 8, 11, 15, 20 and the
    // loop ends exactly at size; with 19 bytes the block would run past the end and the read
    // fails.
    for (std::size_t at = 4; at < size;) {
        if (size - at < 4) {
            error = "a generation name runs past the end";
            return false;
        }
        const std::uint32_t nameLength = Read32(bytes + at);
        at += 4;
        // A name longer than kMaxNameLength fails even when its bytes are present.
        if (nameLength > kMaxNameLength || nameLength > size - at) {
            error = "a generation name is too long or runs past the end";
            return false;
        }
        const bool match =
            nameLength == generation.size() && std::memcmp(bytes + at, generation.data(), nameLength) == 0;
        at += nameLength;
        if (size - at < 4) {
            error = "a generation block's length runs past the end";
            return false;
        }
        const std::uint32_t blockLength = Read32(bytes + at);
        at += 4;
        if (blockLength > size - at) {
            error = "a generation block runs past the end";
            return false;
        }
        if (match) {
            if (!BlockReader(bytes + at, blockLength, block, error).Read()) {
                // Clears whatever chunks were read before the failure, so a caller never sees a
                // half-read block.
                block = ShaderFileBlock{};
                return false;
            }
            return true;
        }
        at += blockLength;
    }
    // Reached when every block was passed over, including a file of only the four header bytes.
    error = "no block for the generation " + generation;
    return false;
}

} // namespace GAME
