#pragma once

#include "graphics/device/RenderVertexDeclaration.h"
#include "graphics/device/RenderTypes.h"

#include <vector>

namespace GAME {

// A vertex layout: the elements as given, and their bytes added up.
class SoftVertexDeclaration : public RenderVertexDeclaration {
public:
    explicit SoftVertexDeclaration(std::vector<VertexElement> elements) : elements_(std::move(elements))
    {
        for (const VertexElement& element : elements_)
            stride_ += ElementBytes(element.dataType);
    }

    unsigned int GetStride() const override { return stride_; }
    const std::vector<VertexElement>& GetElements() const { return elements_; }

    // Data types: 1 two floats, 2 three floats, 3 four floats, 4 four bytes; 0 for others.
    static unsigned int ElementBytes(unsigned int dataType)
    {
        switch (dataType) {
        case 1:
            return 8;
        case 2:
            return 12;
        case 3:
            return 16;
        case 4:
            return 4;
        default:
            return 0;
        }
    }

private:
    std::vector<VertexElement> elements_;
    unsigned int stride_ = 0;
};

} // namespace GAME
