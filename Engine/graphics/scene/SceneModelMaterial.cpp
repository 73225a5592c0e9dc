/*
 * Reads and writes a material record: shader name, parameter count, then each parameter's name,
 * type and a value whose form the type decides. Read works on copies. It takes the current shader
 * name and, by index, the current parameter names as starting values, so a skipped over-long
 * string keeps them. It commits only when nothing failed.
 */
#include "graphics/scene/SceneModelMaterial.h"

#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"
#include "graphics/scene/SceneModelNode.h"

#include <utility>

namespace GAME {

namespace {

// Every parameter has at least its name's length word and its type.
constexpr std::uint64_t kMinParameterBytes = 8;

bool IsText(std::uint32_t type)
{
    return type == 2 || type == 7;
}

bool IsInteger(std::uint32_t type)
{
    return type == 0 || type == 1;
}

} // namespace

// Types 12 and 13 take the same counts as 9 and 11, which is what lets Read rename them after
// reading; for example, type 3 reads 12 floats.
unsigned int SceneModelMaterial::GetFloatCount(std::uint32_t type)
{
    switch (type) {
    case 3:
        return 12;
    case 4:
        return 16;
    case 8:
        return 2;
    case 9:
    case 12:
        return 3;
    case 10:
        return 1;
    case 11:
    case 13:
        return 4;
    default:
        return 0;
    }
}

bool SceneModelMaterial::Read(BinaryReader& reader)
{
    std::string shaderName = shaderName_;
    SceneModelNode::ReadRecordString(reader, shaderName);
    const std::uint32_t count = reader.ReadUInt32();
    // Every parameter needs at least 8 bytes, so a count of 1000 is rejected when fewer than 8000
    // bytes remain.
    if (reader.HasFailed() || !SceneModelNode::Fits(reader, count, kMinParameterBytes))
        return false;

    std::vector<ShaderParam> parameters(count);
    for (std::uint32_t i = 0; i < count && !reader.HasFailed(); ++i) {
        ShaderParam& parameter = parameters[i];
        if (i < parameters_.size())
            parameter.name = parameters_[i].name;
        SceneModelNode::ReadRecordString(reader, parameter.name);
        parameter.type = reader.ReadUInt32();
        if (IsInteger(parameter.type)) {
            parameter.integer = reader.ReadUInt32();
            // Type 1 stores any nonzero word as 1.
            if (parameter.type == 1)
                parameter.integer = parameter.integer != 0 ? 1 : 0;
        } else if (IsText(parameter.type)) {
            SceneModelNode::ReadRecordString(reader, parameter.text);
        } else {
            // Types 5, 6 and 14 upward give 0 here and read no value.
            const unsigned int floats = GetFloatCount(parameter.type);
            for (unsigned int f = 0; f < floats; ++f)
                parameter.floats[f] = reader.ReadFloat();
        }
        // The older forms read as the current ones.
        if (parameter.type == 12)
            parameter.type = 9;
        else if (parameter.type == 13)
            parameter.type = 11;
    }
    if (reader.HasFailed())
        return false;

    shaderName_ = std::move(shaderName);
    parameters_ = std::move(parameters);
    return true;
}

void SceneModelMaterial::Write(BinaryWriter& writer) const
{
    writer.WriteString(shaderName_);
    writer.WriteUInt32(static_cast<std::uint32_t>(parameters_.size()));
    for (const ShaderParam& parameter : parameters_) {
        writer.WriteString(parameter.name);
        writer.WriteUInt32(parameter.type);
        if (IsInteger(parameter.type)) {
            // Type 1 is normalised again here, since a parameter set by hand may hold any integer.
            writer.WriteUInt32(parameter.type == 1 ? (parameter.integer != 0 ? 1 : 0) : parameter.integer);
        } else if (IsText(parameter.type)) {
            writer.WriteString(parameter.text);
        } else {
            const unsigned int floats = GetFloatCount(parameter.type);
            for (unsigned int f = 0; f < floats; ++f)
                writer.WriteFloat(parameter.floats[f]);
        }
    }
}

} // namespace GAME
