#pragma once

#include "core/EngineApi.h"
#include "core/collision/JointDescription.h"
#include "core/collision/RigidBodyDescription.h"
#include "core/objects/Name.h"
#include "graphics/NameHashTable.h"
#include "graphics/mesh/AttachPoint.h"

#include <cstddef>
#include <string>
#include <vector>

namespace GAME {

// The text part of a mesh file: attach points, entities to create at attach points, the bones
// that emit skeleton effects, and the rigid bodies and joints of a rag doll. The text is blocks of
// a keyword and "{" ... "}"; inside, each key is followed directly by its value (only the keys of
// "CreateEntity" have "=" between): quoted text, vectors "( x , y , z )", numbers as quoted text.
//
//     AttachPoint { name "hand" parent "Bip01 R Hand" origin ( 0 , 0.1 , 0 ) xAxis ( 1 , 0 , 0 ) }
//     CreateEntity { entity = "Records/Fx/torch.dbr" attach = "hand" }
//     SkeletonEmitterBones { "Bip01 Head" "Bip01 Spine" }
//     RigidBodyDescription { name "torso" ... FusedBone { name "Bip01 Spine1" origin ( ... ) } }
//     JointDescription { rigidBody0 "torso" rigidBody1 "head" jointType "ball" ... }
//
// Unknown keys and blocks are passed over token by token. Built once by the loader's thread;
// read-only afterwards.
class GAME_API MeshTextData {
public:
    // Adds what the text holds. False when a known block keyword is not followed by "{" or a
    // "CreateEntity" key not by "=".
    bool Parse(const char* text, std::size_t length);
    void Clear();
    // The attach points only (a legacy file's block drops them before its text is read).
    void ClearAttachPoints() { attachPoints_.Clear(); }

    // Null when the name is no attach point.
    const AttachPoint* FindAttachPoint(const Name& name) const;
    const NameHashTable<AttachPoint>& GetAttachPoints() const { return attachPoints_; }

    std::size_t GetNumCreationData() const;
    // False when the index is past either list.
    bool GetCreationData(std::size_t index, std::string& entity, std::string& attach) const;
    const std::vector<std::string>& GetSkeletonEmitterBones() const { return skeletonEmitterBones_; }
    const std::vector<RigidBodyDescription>& GetRigidBodyDescriptions() const { return rigidBodies_; }
    const std::vector<JointDescription>& GetJointDescriptions() const { return joints_; }

    // A text kept with the data, not interpreted here.
    const std::string& GetTextValue() const { return textValue_; }
    void SetTextValue(const std::string& text) { textValue_ = text; }

private:
    NameHashTable<AttachPoint> attachPoints_;
    std::vector<std::string> creationEntities_;
    std::vector<std::string> creationAttachPoints_;
    std::vector<std::string> skeletonEmitterBones_;
    std::vector<RigidBodyDescription> rigidBodies_;
    std::vector<JointDescription> joints_;
    std::string textValue_;
};

} // namespace GAME
