// Arbitrary bytes as each kind of model exchange record: the first byte picks the kind. Reading
// stays within the data and keeps nothing of a record it refuses; what it accepts writes back to
// a record that reads again to the same bytes. A collision mesh also builds its tree.
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"
#include "graphics/scene/SceneDummyNode.h"
#include "graphics/scene/SceneHitBoxNode.h"
#include "graphics/scene/SceneMeshNode.h"
#include "graphics/scene/SceneModelMaterial.h"
#include "graphics/scene/ScenePhysicsNode.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

std::unique_ptr<GAME::SceneModelNode> MakeNode(std::uint8_t kind)
{
    switch (kind % 4) {
    case 0:
        return std::make_unique<GAME::SceneHitBoxNode>();
    case 1:
        return std::make_unique<GAME::SceneMeshNode>();
    case 2:
        return std::make_unique<GAME::ScenePhysicsNode>();
    default:
        return std::make_unique<GAME::SceneDummyNode>();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::uint8_t kind = data[0];
    GAME::BinaryReader reader(data + 1, size - 1);

    if (kind >= 0x80) {
        GAME::SceneModelMaterial material;
        const bool read = material.Read(reader);
        if (reader.Tell() > size - 1 || (!read && material.GetNumParameters() != 0))
            std::abort();
        if (read) {
            GAME::BinaryWriter writer;
            material.Write(writer);
            GAME::BinaryReader again(writer.GetBuffer(), writer.GetSize());
            GAME::SceneModelMaterial fresh;
            if (!fresh.Read(again) || again.GetRemaining() != 0 || fresh.GetNumParameters() != material.GetNumParameters())
                std::abort();
        }
        return 0;
    }

    std::unique_ptr<GAME::SceneModelNode> node = MakeNode(kind);
    const bool read = node->Read(reader);
    if (reader.Tell() > size - 1 || (!read && !node->GetName().empty()))
        std::abort();
    if (!read)
        return 0;
    std::unique_ptr<GAME::SceneModelNode> fresh = MakeNode(kind);
    GAME::BinaryWriter writer;
    node->Write(writer);
    GAME::BinaryReader again(writer.GetBuffer(), writer.GetSize());
    if (!fresh->Read(again) || again.GetRemaining() != 0)
        std::abort();

    if (auto* physics = dynamic_cast<GAME::ScenePhysicsNode*>(node.get())) {
        bool indicesValid = true;
        for (unsigned int f = 0; f < physics->GetNumFaces(); ++f)
            for (const std::uint32_t index : physics->GetFace(f).vertices)
                indicesValid = indicesValid && index < physics->GetNumVertices();
        if (physics->BuildTree() != indicesValid || (indicesValid && physics->GetRootNode() == nullptr))
            std::abort();
    }
    return 0;
}
