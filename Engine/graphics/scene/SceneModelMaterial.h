#pragma once

#include "core/EngineApi.h"
#include "graphics/scene/ShaderParam.h"

#include <string>
#include <vector>

namespace GAME {

class BinaryReader;
class BinaryWriter;

// A material of a model exchange file: the shader it uses and values for the shader's
// parameters. Record: the shader name, a parameter count, then per parameter its name, its type
// and the value of that type. Types 12 and 13 (older forms of three and four floats) read as 9
// and 11; types from 14 on carry no value.
// Plain data, one thread at a time.
class GAME_API SceneModelMaterial {
public:
    const std::string& GetShaderName() const { return shaderName_; }
    void SetShaderName(const std::string& name) { shaderName_ = name; }

    // Resizing keeps what fits; new parameters are integers of value 0 without a name.
    void SetNumParameters(unsigned int count) { parameters_.resize(count); }
    unsigned int GetNumParameters() const { return static_cast<unsigned int>(parameters_.size()); }
    // The index must be below the count.
    const ShaderParam& GetParameter(unsigned int index) const { return parameters_[index]; }
    ShaderParam& GetParameter(unsigned int index) { return parameters_[index]; }

    // False when the data ran out or the count does not fit in what is left; the material is then
    // unchanged. A string over the reader's length limit is skipped and keeps its value.
    bool Read(BinaryReader& reader);
    void Write(BinaryWriter& writer) const;

    // The number of floats a parameter type carries (0 for the other types).
    static unsigned int GetFloatCount(std::uint32_t type);

private:
    std::string shaderName_;
    std::vector<ShaderParam> parameters_;
};

} // namespace GAME
