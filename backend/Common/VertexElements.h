#pragma once

#include "graphics/device/RenderTypes.h"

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

} // namespace GAME::BackEnd
