#include "support/AnimationFiles.h"

#include "support/ByteString.h"

#include <cmath>

namespace GAME::TestSupport {

namespace {

void PutConjugate(ByteString& bytes, const Quaternion& q)
{
    bytes.F32(-q.x).F32(-q.y).F32(-q.z).F32(q.w);
}

} // namespace

std::string MakeAnimationFile(int version, std::uint32_t frameRate, const std::vector<AnimationTrack>& tracks,
                              const std::string& tail)
{
    ByteString bytes;
    if (version == 2)
        bytes.Raw("ANM").Raw(std::string(1, '\x02'));
    const std::uint32_t frames = tracks.empty() ? 0 : static_cast<std::uint32_t>(tracks.front().keys.size());
    bytes.U32(static_cast<std::uint32_t>(tracks.size())).U32(frames).U32(frameRate);
    for (const AnimationTrack& track : tracks) {
        if (version == 2) {
            bytes.Str(track.name);
        } else {
            std::string name = track.name.substr(0, 32);
            name.resize(32, '\0');
            bytes.Raw(name);
        }
        for (const SkeletalPose::AffineParts& key : track.keys) {
            bytes.F32(key.translation.x).F32(key.translation.y).F32(key.translation.z);
            PutConjugate(bytes, key.rotation);
            if (version == 2) {
                bytes.F32(key.scale.x).F32(key.scale.y).F32(key.scale.z);
                PutConjugate(bytes, key.scaleOrientation);
            }
        }
    }
    return bytes.str() + tail;
}

AnimationTrack MakeMovingTrack(const std::string& name, int frames, float step, float turn)
{
    AnimationTrack track{name, {}};
    for (int i = 0; i < frames; ++i) {
        SkeletalPose::AffineParts key;
        key.translation = {step * static_cast<float>(i), 0.0f, 0.0f};
        const float half = turn * static_cast<float>(i) * 0.5f;
        key.rotation = {0.0f, 0.0f, std::sin(half), std::cos(half)};
        track.keys.push_back(key);
    }
    return track;
}

} // namespace GAME::TestSupport
