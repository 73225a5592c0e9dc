/*
 * Runs an effect as a list of emitters, one per emitter record of the EffectData given at
 * construction. Most setters store their value and forward it to every emitter present. Update,
 * Reset and GetProgress pair emitter i with record i and stop at the shorter of the two lists,
 * because the data may hold fewer records than there are emitters. Update also gathers the
 * emitters' boxes into one.
 */
#include "entities/effects/Effect.h"

#include "entities/effects/EffectData.h"
#include "entities/effects/Emitter.h"
#include "world/coords/WorldCoords.h"

#include <algorithm>

namespace GAME {

Effect::Effect(const EffectData* data)
{
    // A null resource gives an effect with no emitters.
    if (data == nullptr)
        return;
    for (int i = 0; i < data->GetNumEmitters(); ++i)
        AddEmitter(data->GetEmitterData(i));
}

Effect::~Effect() = default;

void Effect::AddEmitter(const EmitterData* data)
{
    auto emitter = std::make_unique<Emitter>(data);
    // Only the parent reaches a new emitter here. Pause, anchoring, light multiplier, box and
    // anchors set earlier reach only the emitters that existed when they were set.
    emitter->SetParentEntity(parent_);
    emitters_.push_back(std::move(emitter));
}

void Effect::RemoveEmitter(int i)
{
    if (i < 0 || i >= GetNumEmitters())
        return;
    emitters_.erase(emitters_.begin() + i);
}

void Effect::Update(const WorldCoords& coords, const EffectData* data, ABBox& box)
{
    // The coordinates are stored even when there are no emitters. In that case the caller's box is
    // left untouched.
    regionCoords_ = coords.GetRegionCoords();
    if (emitters_.empty())
        return;
    const int records = data != nullptr ? data->GetNumEmitters() : 0;
    // A null pointer tells the emitters that there are no bones.
    const std::vector<EmitterBone>* bones = bones_.empty() ? nullptr : &bones_;
    bool first = true;
    for (int i = 0; i < GetNumEmitters(); ++i) {
        // The resource may have been read again with fewer records.
        if (i >= records)
            break;
        ABBox emitterBox;
        emitters_[static_cast<std::size_t>(i)]->Update(coords, emitterBox, data->GetEmitterData(i), bones);
        // The first emitter's box replaces the stored one, so the union starts fresh on each
        // update rather than growing across frames. If no record pairs up, the previous box is
        // handed back.
        box_ = first ? emitterBox : box_.Union(emitterBox);
        first = false;
    }
    box = box_;
}

void Effect::Reset(const EffectData* data)
{
    const int records = data != nullptr ? data->GetNumEmitters() : 0;
    for (int i = 0; i < GetNumEmitters() && i < records; ++i)
        emitters_[static_cast<std::size_t>(i)]->Reset(data->GetEmitterData(i));
    // Any bones set before a reset are dropped.
    bones_.clear();
}

void Effect::StartEmitting()
{
    for (const auto& emitter : emitters_)
        emitter->StartEmitting();
}

void Effect::StopEmitting()
{
    for (const auto& emitter : emitters_)
        emitter->StopEmitting();
}

void Effect::SetPause(bool paused)
{
    paused_ = paused;
    for (const auto& emitter : emitters_)
        emitter->SetPause(paused);
}

void Effect::SetAnchored(bool anchored)
{
    anchored_ = anchored;
    for (const auto& emitter : emitters_)
        emitter->SetAnchored(anchored);
}

void Effect::SetEditorRegion(Region* region)
{
    for (const auto& emitter : emitters_)
        emitter->SetEditorRegion(region);
}

void Effect::SetParentEntity(EffectEntity* parent)
{
    parent_ = parent;
    for (const auto& emitter : emitters_)
        emitter->SetParentEntity(parent);
}

void Effect::SetLightMultiplier(float multiplier)
{
    lightMultiplier_ = multiplier;
    for (const auto& emitter : emitters_)
        emitter->SetLightMultiplier(multiplier);
}

void Effect::SetBoundingBox(const ABBox& box)
{
    box_ = box;
    for (const auto& emitter : emitters_)
        emitter->SetBoundingBox(box);
}

void Effect::SetAnchor1(const WorldVec3& position)
{
    anchor1_ = position;
    for (const auto& emitter : emitters_)
        emitter->SetAnchor1(position);
}

void Effect::SetAnchor2(const WorldVec3& position)
{
    anchor2_ = position;
    for (const auto& emitter : emitters_)
        emitter->SetAnchor2(position);
}

void Effect::PreLoad(bool now)
{
    for (const auto& emitter : emitters_)
        emitter->PreLoad(now);
}

void Effect::AddToScene(GraphicsSceneRenderer& renderer, const Frustum* frustum)
{
    for (const auto& emitter : emitters_)
        emitter->AddToScene(renderer, frustum);
}

bool Effect::IsComplete() const
{
    // An effect with no emitters counts as complete here and as having no active particles below.
    return std::all_of(emitters_.begin(), emitters_.end(), [](const auto& emitter) { return emitter->IsComplete(); });
}

bool Effect::HasActiveParticles() const
{
    return std::any_of(emitters_.begin(), emitters_.end(), [](const auto& emitter) { return emitter->HasActiveParticles(); });
}

unsigned int Effect::GetNumParticles() const
{
    unsigned int total = 0;
    for (const auto& emitter : emitters_)
        total += emitter->GetNumParticles();
    return total;
}

EmitterLight* Effect::GetLight(int i) const
{
    // An out-of-range index gives null.
    if (i < 0 || i >= GetNumEmitters())
        return nullptr;
    return emitters_[static_cast<std::size_t>(i)]->GetLight();
}

float Effect::GetFrameScore()
{
    float total = 0.0f;
    for (const auto& emitter : emitters_)
        total += emitter->GetFrameScore();
    return total;
}

float Effect::GetProgress(const EffectData* data) const
{
    // With no emitters, the effect reports as finished.
    if (emitters_.empty())
        return 1.0f;
    const int records = data != nullptr ? data->GetNumEmitters() : 0;
    float least = 1.0f;
    bool any = false;
    // The least advanced emitter decides: progresses of 0.3 and 0.8 give 0.3. When no record pairs
    // with an emitter, the result stays at 1.
    for (int i = 0; i < GetNumEmitters() && i < records; ++i) {
        const float progress = emitters_[static_cast<std::size_t>(i)]->GetProgress(data->GetEmitterData(i));
        least = any ? std::min(least, progress) : progress;
        any = true;
    }
    return least;
}

} // namespace GAME
