#pragma once

#include "Common/VertexElements.h"
#include "graphics/device/RenderVertexDeclaration.h"
#include "graphics/device/RenderTypes.h"

#include <vector>

namespace GAME {

// A vertex layout: the elements as given, and their bytes added up.
class SoftVertexDeclaration : public RenderVertexDeclaration {
public:
    explicit SoftVertexDeclaration(std::vector<VertexElement> elements)
        : elements_(std::move(elements)), stride_(BackEnd::VertexElementsStride(elements_))
    {
    }

    unsigned int GetStride() const override { return stride_; }
    const std::vector<VertexElement>& GetElements() const { return elements_; }

private:
    std::vector<VertexElement> elements_;
    const unsigned int stride_;
};

} // namespace GAME
