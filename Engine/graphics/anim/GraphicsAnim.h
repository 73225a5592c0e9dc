#pragma once

#include "core/EngineApi.h"
#include "core/objects/Name.h"
#include "data/resources/Resource.h"
#include "graphics/anim/SkeletalPose.h"

#include <cstdint>
#include <string>
#include <vector>

namespace GAME {

// One skeletal animation: a track of one key per frame for each bone, the frame count and rate,
// and a text tail of callback points, entities to create and rag-doll texts. Sampled into a
// SkeletalPose by frame or by time, looping or not; a looping animation carries its root motion
// on from loop to loop.
//
// The file, little-endian: an optional header "ANM" and version byte 2 (a file that does not
// start with "ANM" is version 1 as a whole), u32 track count, u32 frame count, u32 frame rate,
// the tracks, then text to the end. A version 1 track is a 32-byte name and per frame seven
// floats (translation, rotation x y z w); a version 2 track is a length-prefixed name and per
// frame fourteen floats (translation, rotation, scale, scale orientation). Stored quaternions turn
// the opposite way and are conjugated on load. The text holds blocks "CallbackPoint",
// "CreateEntity" and "RagDollData" of key = value entries.
//
// Threads: Initialize and Destroy run on the loader's thread (or the one that needs the data)
// with the resource locked; the queries make the data available first and only read it.
class GAME_API GraphicsAnim : public Resource {
public:
    struct CallbackPoint {
        Name name;
        std::string nameText;
        int frame = 0;
    };

    struct CreateEntity {
        std::string entity;
        std::string attach;
        int frame = -1;
    };

    GraphicsAnim(BaseResourceManager* manager, const std::string& fileName);
    ~GraphicsAnim() override;

    InitResult Initialize(const void* data, int size) override;
    void Destroy() override;

    unsigned int GetLength() const;
    unsigned int GetFrameRate() const;
    // Seconds the animation lasts: frames / rate, 0 without a rate.
    float GetAnimSpeed() const;
    unsigned int GetNumBones() const;
    const std::string& GetBoneName(unsigned int track) const;
    unsigned int GetNumCallbackPoints() const;
    const CallbackPoint& GetCallbackPoint(unsigned int index) const;
    unsigned int GetNumCreateEntity() const;
    const CreateEntity& GetCreateEntity(unsigned int index) const;
    const std::string& GetRagDollEffectType() const;
    const std::string& GetRagDollDirection() const;
    const std::string& GetRagDollElevation() const;
    const std::string& GetRagDollPush() const;

    static const char* GetDefaultName() { return "?DefaultAnim"; }

    // Sets every track's bone of the pose to the track sampled at the frame.
    void GetFramePose(SkeletalPose& pose, float frame, bool loop) const;
    // The same at a time in milliseconds: frame = rate x time / 1000.
    void GetPose(SkeletalPose& pose, float timeMs, bool loop) const;
    // Only the tracks of one bone.
    void GetPose(SkeletalPose& pose, float timeMs, bool loop, const Name& bone) const;

    // A track of keys sampled at a frame. Below 0 (or NaN) the identity parts. Not looping, the
    // keys either side interpolated, the last key from the last frame on. Looping, the last key
    // repeats the first pose: frames wrap over the others, and each wrap adds the motion from
    // the first key to the last to the translation. A single key is the whole track.
    static SkeletalPose::AffineParts Sample(const std::vector<SkeletalPose::AffineParts>& keys, float frame,
                                            bool loop);

private:
    struct Track {
        std::string nameText;
        Name name;
        std::vector<SkeletalPose::AffineParts> keys;
    };

    bool ReadTracks(const std::uint8_t* bytes, std::size_t size, std::size_t& consumed);
    bool ReadTextTail(const char* text, std::size_t length);
    void Clear();

    std::vector<Track> tracks_;
    std::uint32_t frameCount_ = 0;
    std::uint32_t frameRate_ = 0;
    std::vector<CallbackPoint> callbackPoints_;
    std::vector<CreateEntity> createEntities_;
    std::string ragDollEffectType_;
    std::string ragDollDirection_;
    std::string ragDollElevation_;
    std::string ragDollPush_;
    unsigned int reportedSize_ = 0; // told to the manager
};

} // namespace GAME
