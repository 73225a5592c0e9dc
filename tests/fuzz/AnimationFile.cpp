// Arbitrary bytes as an animation file: loading never reads past the bytes given, allocates no
// more than they can describe, and a loaded animation samples at any frame, looping or not,
// without leaving its keys.
#include "graphics/anim/GraphicsAnim.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    GAME::GraphicsAnim anim(nullptr, "fuzz.anm");
    const GAME::Resource::InitResult result = anim.Initialize(data, static_cast<int>(size));
    anim.SetLoadedState(GAME::Resource::LOADED);
    if (result != GAME::Resource::INIT_SUCCESS) {
        if (anim.GetNumBones() != 0 || anim.GetLength() != 0)
            std::abort();
        return 0;
    }
    const float frames[] = {-1.0f, 0.0f, 0.5f, static_cast<float>(anim.GetLength()), 1e9f,
                            std::numeric_limits<float>::infinity(), std::nanf("")};
    GAME::SkeletalPose pose;
    for (const float frame : frames) {
        anim.GetFramePose(pose, frame, false);
        anim.GetFramePose(pose, frame, true);
    }
    for (unsigned int i = 0; i < anim.GetNumCallbackPoints(); ++i)
        if (anim.GetCallbackPoint(i).name.IsNull())
            std::abort();
    (void)anim.GetAnimSpeed();
    return 0;
}
