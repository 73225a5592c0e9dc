// Arbitrary bytes as a texture resource's file (a texture file of frames or one texture image):
// loading never reads past the bytes given, every frame it makes is a device texture, and
// destroying the texture gives every one of them back.
#include "data/resources/ResourceManager.h"
#include "graphics/GraphicsTexture.h"

#include "support/RunningEngine.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static GAME::TestSupport::RunningEngine running;
    GAME::SoftRenderControl& control = running.Control();
    const int before = control.GetLiveResourceCount(GAME::SoftResourceKind::Texture);
    {
        GAME::GraphicsTexture texture(running.Graphics().GetTextureManager(), "fuzz.tex");
        const GAME::Resource::InitResult result = texture.Initialize(data, static_cast<int>(size));
        texture.SetInitResult(result);
        if (result != GAME::Resource::INIT_SUCCESS)
            texture.InitializeDefault();
        for (int i = 0; i < texture.GetNumFrames(); ++i) {
            if (texture.GetTexture(i) == nullptr)
                std::abort();
        }
    }
    if (control.GetLiveResourceCount(GAME::SoftResourceKind::Texture) != before)
        std::abort();
    return 0;
}
