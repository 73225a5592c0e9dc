/*
 * Parses the text part of a mesh into attach points, creation entries, emitter bones, rigid bodies
 * and joints. MeshTextReader wraps a token parser with the value forms that blocks use. ReadBlock
 * loops over the keys between braces and hands each to a per-block lambda, and ReadFrameKey fills
 * the four vectors of a frame for any block that carries one. Parse dispatches on each top-level
 * keyword and keeps an attach point, rigid body or joint only when its whole block read.
 */
#include "graphics/mesh/MeshTextData.h"

#include "core/text/BasicTextParser.h"
#include "core/text/TextUtilities.h"
#include "entities/PhysicsRagDoll.h"

#include <climits>

namespace GAME {

namespace {

// The token stream of one mesh text, with the value forms its blocks use.
class MeshTextReader {
public:
    MeshTextReader(const char* text, unsigned int length) : parser_(text, length) {}

    // Empty at the end of the text.
    std::string Next() { return parser_.NextToken(); }

    // A quoted value without its quotes (another token as it stands).
    std::string Text()
    {
        const std::string token = parser_.NextToken();
        if (token.empty() || token.front() != '"')
            return token;
        // "hand" with both quotes gives hand; an opening quote without a closing one, as in "hand,
        // also gives hand, because end then stays at the token's full size.
        const std::size_t end = token.size() > 1 && token.back() == '"' ? token.size() - 1 : token.size();
        return token.substr(1, end - 1);
    }

    // "( x , y , z )"; components that do not read keep their values.
    void Vector(Vec3& value) { value.Parse(parser_.ReadDelimitedToken('(', ')', false).c_str()); }

    // A number as quoted text; the value stays when it does not read.
    void Number(float& value) { ScanFloat(Text(), value); }

    // Text strips quotes, so both "true" and true read as true; anything else, including True,
    // reads as false.
    bool Flag() { return Text() == "true"; }

private:
    BasicTextParser<char> parser_;
};

// Reads "origin", "xAxis", "yAxis" and "zAxis" into a frame; false for another key.
bool ReadFrameKey(MeshTextReader& reader, const std::string& key, const char* prefix, Coords& coords)
{
    // With an empty prefix the keys are lowercase (origin, xAxis); with a prefix the key part is
    // capitalised, e.g. prefix "parent" matches parentOrigin and parentXAxis.
    const std::string name(prefix);
    if (key == name + (name.empty() ? "origin" : "Origin"))
        reader.Vector(coords.origin);
    else if (key == name + (name.empty() ? "xAxis" : "XAxis"))
        reader.Vector(coords.xAxis);
    else if (key == name + (name.empty() ? "yAxis" : "YAxis"))
        reader.Vector(coords.yAxis);
    else if (key == name + (name.empty() ? "zAxis" : "ZAxis"))
        reader.Vector(coords.zAxis);
    else
        return false;
    return true;
}

// The keys of one block up to its "}" (or the end of the text); `handle` answers false to fail
// the parse. Keys it does not know it passes over.
template <class Handler>
bool ReadBlock(MeshTextReader& reader, Handler&& handle)
{
    // A block must open with "{"; otherwise the whole parse fails.
    if (reader.Next() != "{")
        return false;
    for (;;) {
        const std::string key = reader.Next();
        // The end of the text also ends the block, so an unclosed last block still counts as read.
        if (key.empty() || key == "}")
            return true;
        if (!handle(key))
            return false;
    }
}

} // namespace

bool MeshTextData::Parse(const char* text, std::size_t length)
{
    // Empty text is no error and adds nothing.
    if (length == 0)
        return true;
    // The parser takes an unsigned int length, so longer text is refused rather than cut short.
    if (text == nullptr || length > UINT_MAX)
        return false;
    MeshTextReader reader(text, static_cast<unsigned int>(length));
    for (;;) {
        const std::string keyword = reader.Next();
        if (keyword.empty())
            return true;
        // A token that is no known keyword falls through with read still true, so an unknown block
        // is passed over one token per loop.
        bool read = true;
        if (keyword == "CreateEntity") {
            read = ReadBlock(reader, [&](const std::string& key) {
                // Keys other than entity and attach are passed over without taking a value, so any
                // value they have is read next as a key.
                if (key != "entity" && key != "attach")
                    return true;
                if (reader.Next() != "=")
                    return false;
                (key == "entity" ? creationEntities_ : creationAttachPoints_).push_back(reader.Text());
                return true;
            });
        } else if (keyword == "SkeletonEmitterBones") {
            // A later SkeletonEmitterBones block replaces the earlier list instead of adding to
            // it.
            skeletonEmitterBones_.clear();
            read = ReadBlock(reader, [&](const std::string& key) {
                // Every token up to "}" is a bone name with one character cut from each end when
                // it starts with a quote, e.g. "Bip01 Head" gives Bip01 Head.
                const std::string bone = key.front() == '"' ? key.substr(1, key.size() >= 2 ? key.size() - 2 : 0) : key;
                skeletonEmitterBones_.push_back(bone);
                return true;
            });
        } else if (keyword == "AttachPoint") {
            AttachPoint point;
            // The table key stays default-constructed when the block has no name key.
            Name name;
            read = ReadBlock(reader, [&](const std::string& key) {
                if (key == "name") {
                    point.name = reader.Text();
                    name = Name::Create(point.name.c_str());
                } else if (key == "parent") {
                    point.parentName = reader.Text();
                    point.parent = Name::Create(point.parentName.c_str());
                } else {
                    // ReadFrameKey's false for an unknown key is ignored here, so such a key is
                    // passed over without its value.
                    ReadFrameKey(reader, key, "", point.coords);
                }
                return true;
            });
            if (read)
                attachPoints_.Insert(name, point);
        } else if (keyword == "RigidBodyDescription") {
            RigidBodyDescription body;
            read = ReadBlock(reader, [&](const std::string& key) {
                if (key == "name")
                    body.name = reader.Text();
                else if (key == "parentName")
                    body.parentName = reader.Text();
                else if (key == "childName")
                    body.childName = reader.Text();
                else if (key == "extents")
                    reader.Vector(body.extents);
                else if (key == "collides")
                    body.collides = reader.Flag();
                else if (key == "playFallSound")
                    body.playFallSound = reader.Flag();
                else if (key == "density")
                    reader.Number(body.density);
                else if (key == "FusedBone") {
                    FusedBone bone;
                    // A nested FusedBone block must itself open with "{"; failing that fails the
                    // rigid body and the whole parse.
                    if (!ReadBlock(reader, [&](const std::string& boneKey) {
                            if (boneKey == "name") {
                                bone.nameText = reader.Text();
                                bone.name = Name::Create(bone.nameText.c_str());
                            } else {
                                ReadFrameKey(reader, boneKey, "", bone.coords);
                            }
                            return true;
                        }))
                        return false;
                    body.fusedBones.push_back(bone);
                } else if (!ReadFrameKey(reader, key, "parent", body.parentCoords)) {
                    ReadFrameKey(reader, key, "child", body.childCoords);
                }
                return true;
            });
            if (read)
                rigidBodies_.push_back(body);
        } else if (keyword == "JointDescription") {
            JointDescription joint;
            read = ReadBlock(reader, [&](const std::string& key) {
                if (key == "rigidBody0")
                    joint.rigidBody0 = reader.Text();
                else if (key == "rigidBody1")
                    joint.rigidBody1 = reader.Text();
                else if (key == "jointConnection")
                    joint.jointConnection = reader.Text();
                else if (key == "jointType")
                    joint.jointType = PhysicsRagDoll::ToJointType(reader.Text().c_str());
                else if (key == "jointAxis0")
                    joint.jointAxis0 = PhysicsRagDoll::ToJointAxis(reader.Text().c_str());
                else if (key == "jointAxis1")
                    joint.jointAxis1 = PhysicsRagDoll::ToJointAxis(reader.Text().c_str());
                else if (key == "loStop0")
                    reader.Number(joint.loStop0);
                else if (key == "hiStop0")
                    reader.Number(joint.hiStop0);
                else if (key == "loStop1")
                    reader.Number(joint.loStop1);
                else if (key == "hiStop1")
                    reader.Number(joint.hiStop1);
                else if (key == "breakChance")
                    reader.Number(joint.breakChance);
                else if (key == "breakable")
                    joint.breakable = reader.Flag();
                return true;
            });
            if (read)
                joints_.push_back(joint);
        }
        // A failed block ends the parse, and what earlier blocks added stays.
        if (!read)
            return false;
    }
}

void MeshTextData::Clear()
{
    attachPoints_.Clear();
    creationEntities_.clear();
    creationAttachPoints_.clear();
    skeletonEmitterBones_.clear();
    rigidBodies_.clear();
    joints_.clear();
    textValue_.clear();
}

const AttachPoint* MeshTextData::FindAttachPoint(const Name& name) const
{
    const int slot = attachPoints_.Find(name);
    // A negative slot is taken as the name being absent.
    return slot >= 0 ? &attachPoints_.GetSlot(slot).value : nullptr;
}

std::size_t MeshTextData::GetNumCreationData() const
{
    // The count follows the entity list only; GetCreationData checks both lists.
    return creationEntities_.size();
}

bool MeshTextData::GetCreationData(std::size_t index, std::string& entity, std::string& attach) const
{
    if (index >= creationEntities_.size() || index >= creationAttachPoints_.size())
        return false;
    entity = creationEntities_[index];
    attach = creationAttachPoints_[index];
    return true;
}

} // namespace GAME
