// Arbitrary bytes as a texture image for the software back end: the reader never reads past the
// bytes given or allocates from an unchecked size, and a texture it makes has a sane size.
#include "support/SoftRenderAccess.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static GAME::TestSupport::SoftRenderDeviceHolder holder;
    GAME::RenderDevice* device = holder.Device();
    if (device == nullptr)
        std::abort();
    // The first byte picks the reduction; the rest is the file.
    const int reduction = size > 0 ? data[0] % 5 - 1 : 0;
    const std::uint8_t* file = size > 0 ? data + 1 : data;
    const auto length = static_cast<unsigned int>(size > 0 ? size - 1 : 0);

    device->GetTextureDataLength(file, length < 244 ? length : 244, reduction);
    GAME::RenderTexture* texture = device->CreateTexture(file, length, reduction);
    if (texture == nullptr)
        return 0;
    if (texture->GetWidth() <= 0 || texture->GetHeight() <= 0 || texture->GetWidth() > 16384)
        std::abort();
    device->DestroyTexture(texture);
    return 0;
}
