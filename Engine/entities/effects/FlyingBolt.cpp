/*
 * Draws a short straight bolt that follows its entity, rebuilding the line effect's single
 * polyline each frame. The constructor draws the whole polyline with two-point tapers at each end.
 * Load turns camera facing off, so one side serves the whole bolt, and swaps the texture.
 */
#include "entities/effects/FlyingBolt.h"

namespace GAME {

GAME_DEFINE_CLASS(FlyingBolt, LineEffect)

namespace {

constexpr const char* kTexture = "SandBox/Varnoth/illegal_lightning.tex";
constexpr float kLength = 1.4f;

} // namespace

FlyingBolt::FlyingBolt()
{
    Lines().assign(1, {});
    SetWidth(0.7f);
    SetTopBottomPercent(1.0f, 0.0f);
    SetTaperCount(2);
}

void FlyingBolt::Load(const LoadTable& table)
{
    LineEffect::Load(table);
    SetCameraFacingOff(true);
    SetTexture(kTexture);
}

void FlyingBolt::UpdateSelf(int elapsedMilliseconds)
{
    LineEffect::UpdateSelf(elapsedMilliseconds);
    SetTextureStretch(kLength);
    SetBounds(Vec3(-1.0f, -1.0f, -1.0f), Vec3(1.0f, 1.0f, 1.0f));
    std::vector<std::vector<Vec3>>& lines = Lines();
    lines.assign(1, {});

    const WorldCoords coords = GetCoords();
    const Vec3 forward = coords.GetZAxis();
    WorldVec3 end = coords.GetOrigin();
    end.TranslateInRegion(forward * kLength);
    SetStartPoint(coords.GetOrigin());
    SetEndPoint(end);

    lines[0].reserve(kPointCount);
    for (int k = 0; k < kPointCount; ++k)
        lines[0].push_back(forward * (static_cast<float>(k) * kSpacing));
    UpdateBoundingBox();
}

} // namespace GAME
