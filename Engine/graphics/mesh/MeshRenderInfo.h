#pragma once

#include "core/EngineApi.h"
#include "graphics/mesh/MeshFile.h"

#include <vector>

namespace GAME {

class RenderIndexBuffer;
class RenderVertexBuffer;
class RenderVertexDeclaration;

// What the renderers need to draw a mesh. Valid while the mesh stays loaded.
struct GAME_API MeshRenderInfo {
    unsigned int numFaces = 0;
    unsigned int numVertices = 0;
    unsigned int numBones = 0;
    RenderVertexBuffer* vertexBuffer = nullptr;
    RenderVertexDeclaration* vertexDeclaration = nullptr;
    RenderIndexBuffer* indexBuffer = nullptr;
    const std::vector<MeshFile::FaceSet>* faceSets = nullptr;
    // Bytes from one vertex to the next, for binding the vertex buffer.
    unsigned int vertexStride = 0;
};

} // namespace GAME
