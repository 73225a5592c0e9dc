#pragma once

#include "graphics/device/RenderTypes.h"

#include <optional>
#include <span>
#include <vector>

namespace GAME::BackEnd {

// The bytes of a vertex element by its data type: 1 two floats, 2 three floats, 3 four floats,
// 4 four bytes; 0 for others (they take no room).
inline unsigned int VertexElementBytes(unsigned int dataType)
{
    switch (dataType) {
    case 1: return 8;
    case 2: return 12;
    case 3: return 16;
    case 4: return 4;
    default: return 0;
    }
}

// The stride a declaration reports: every element's bytes added up, whatever its stream.
inline unsigned int VertexElementsStride(const std::vector<VertexElement>& elements)
{
    unsigned int stride = 0;
    for (const VertexElement& element : elements)
        stride += VertexElementBytes(element.dataType);
    return stride;
}

// Where a vertex of stream 0 carries its bones: the first element of kind 5 (four float weights)
// and the first of kind 6 (four byte indices, positions in the face set's bone palette), as byte
// offsets into the vertex. None unless both are there: a vertex without either is not skinned.
struct SkinElements {
    unsigned int weights = 0;
    unsigned int indices = 0;
};

inline std::optional<SkinElements> FindSkinElements(std::span<const VertexElement> elements)
{
    std::optional<unsigned int> weights, indices;
    unsigned int offset = 0;
    for (const VertexElement& element : elements) {
        if (element.stream != 0)
            continue;
        if (element.kind == 5 && element.dataType == 3 && !weights)
            weights = offset;
        else if (element.kind == 6 && element.dataType == 4 && !indices)
            indices = offset;
        offset += VertexElementBytes(element.dataType);
    }
    if (!weights || !indices)
        return std::nullopt;
    return SkinElements{*weights, *indices};
}

} // namespace GAME::BackEnd
