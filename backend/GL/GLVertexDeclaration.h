#pragma once

#include "Common/VertexElements.h"
#include "graphics/device/RenderTypes.h"
#include "graphics/device/RenderVertexDeclaration.h"

#include <optional>
#include <vector>

namespace GAME {

// A vertex layout as the programs' attributes read it: where in a vertex of stream 0 the
// position (kind 0, three or four floats), texture coordinates (kind 4, two floats) and colour
// (kind 14, four bytes 0xAARRGGBB or four floats) sit, the particle form's axis (kind 7) and
// sizes (kind 8), four floats each, a skinned vertex's bone weights (kind 5, four floats) and
// bone indices (kind 6, four bytes), and in stream 1 the displacement (kind 7, two floats).
// Other elements take room and are not read. Plain once made; any thread.
class GLVertexDeclaration final : public RenderVertexDeclaration {
public:
    explicit GLVertexDeclaration(std::vector<VertexElement> elements)
        : skin(BackEnd::FindSkinElements(elements)), elements_(std::move(elements))
    {
        unsigned int offsets[2] = {0, 0};
        for (const VertexElement& element : elements_) {
            const unsigned int bytes = BackEnd::VertexElementBytes(element.dataType);
            if (element.stream == 0) {
                if (element.kind == 0 && (element.dataType == 2 || element.dataType == 3) && !position)
                    position = offsets[0];
                else if (element.kind == 4 && element.dataType == 1 && !uv)
                    uv = offsets[0];
                else if (element.kind == 14 && (element.dataType == 4 || element.dataType == 3) && !colour) {
                    colour = offsets[0];
                    floatColour = element.dataType == 3;
                } else if (element.kind == 7 && element.dataType == 3 && !particleAxis)
                    particleAxis = offsets[0];
                else if (element.kind == 8 && element.dataType == 3 && !particleTransform)
                    particleTransform = offsets[0];
            } else if (element.stream == 1 && element.kind == 7 && element.dataType == 1 && !displacement) {
                displacement = offsets[1];
            }
            if (element.stream < 2)
                offsets[element.stream] += bytes;
        }
        // The stride the interface reports is every element's bytes, as on the software back end.
        stride_ = BackEnd::VertexElementsStride(elements_);
    }

    unsigned int GetStride() const override { return stride_; }
    const std::vector<VertexElement>& GetElements() const { return elements_; }

    std::optional<unsigned int> position, uv, colour, displacement;
    bool floatColour = false;
    std::optional<unsigned int> particleAxis, particleTransform;
    const std::optional<BackEnd::SkinElements> skin;

private:
    std::vector<VertexElement> elements_;
    unsigned int stride_ = 0;
};

} // namespace GAME
