#pragma once

#include "graphics/anim/SkeletalPose.h"

#include <cstdint>
#include <string>
#include <vector>

namespace GAME::TestSupport {

// Animation files written from their layout, so tests can also break them.
struct AnimationTrack {
    std::string name;
    // One per frame; the rotations as the pose should get them (the file stores their conjugates).
    std::vector<SkeletalPose::AffineParts> keys;
};

// Version 2 ("ANM" 2 header, length-prefixed names, fourteen floats a key) or version 1 (no
// header, 32-byte names, seven floats a key). The tail is appended as it is.
std::string MakeAnimationFile(int version, std::uint32_t frameRate, const std::vector<AnimationTrack>& tracks,
                              const std::string& tail = {});

// A track whose keys translate along x by `step` a frame and turn about z by `turn` radians a
// frame.
AnimationTrack MakeMovingTrack(const std::string& name, int frames, float step, float turn);

} // namespace GAME::TestSupport
