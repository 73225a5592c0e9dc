#pragma once

#include "graphics/device/RenderFont.h"

#include <cstdint>
#include <string>
#include <vector>

namespace GAME {

class SoftRenderDevice;

// A font of the back end. Every character is half as wide as the font is high.
class SoftFont : public RenderFont {
public:
    SoftFont(SoftRenderDevice& device, std::string name, const void* data, unsigned int length);

    void Begin() override;
    void End() override;
    float DrawW(const char16_t* text, int count, const Vec2& position, float size, unsigned int style,
                unsigned int flags, std::uint32_t colour) override;
    float DrawA(const char* text, int count, const Vec2& position, float size, unsigned int style,
                unsigned int flags, std::uint32_t colour) override;

    const std::string& GetName() const { return name_; }
    std::size_t GetDataSize() const { return data_.size(); }

private:
    SoftRenderDevice& device_;
    const std::string name_;
    std::vector<std::uint8_t> data_;
};

} // namespace GAME
