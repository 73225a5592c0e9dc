/*
 * Generates the animated noise textures: at start it builds a full-target quad, 256 small tiled
 * random textures and the noise shader, and keeps a reference-counted table of the noise textures
 * its users hold. Users acquire and release textures by record name under one lock. Once a frame,
 * UpdateNoiseTextures walks that table and draws each flagged texture through Render in one or two
 * targets. PreDeviceReset frees the device objects and each held texture's surface, and
 * PostDeviceReset must follow to rebuild them and flag every texture for a redraw.
 */
#include "graphics/GraphicsNoiseGen.h"

#include "core/Engine.h"
#include "core/objects/ObjectManager.h"
#include "core/system/Log.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/RenderDevice.h"
#include "graphics/Viewport.h"
#include "graphics/device/RenderIndexBuffer.h"
#include "graphics/device/RenderSurface.h"
#include "graphics/device/RenderVertexBuffer.h"
#include "graphics/effects/NoiseTexture.h"
#include "graphics/shaders/GraphicsShader2.h"

#include <strings.h>

#include <cstring>

namespace GAME {

namespace {

constexpr VertexElement kQuadElements[] = {{0, 0, 1}, {0, 4, 1}};
// x, y, u, v of the four corners.
constexpr float kQuadVertices[] = {-1, -1, 0, 0, -1, 1, 0, 1, 1, 1, 1, 1, 1, -1, 1, 0};
constexpr std::uint16_t kQuadIndices[] = {0, 1, 2, 0, 2, 3};
// Sixteen bytes is the four floats (x, y, u, v) of one corner in kQuadVertices.
constexpr unsigned int kVertexStride = 16;
constexpr const char* kLabel = "GraphicsNoiseGen";
constexpr const char* kSourceName = "Engine/GraphicsNoiseGen";
// Passed with kSourceName to DestroyObjectEx as the place the destruction is reported from.
constexpr int kSourceLine = 256;

// The hash of the random textures, in wrapping unsigned arithmetic, mapped to about -1..1.
double HashValue(std::uint32_t k)
{
    // h keeps the low 31 bits, so it lies in 0..2^31-1, and the division by 2^30 maps it to 1.0 (h
    // = 0), 0.0 (h = 2^30) and just above -1.0 (h = 2^31-1).
    const std::uint32_t h = (k * (k * k * 15731u + 789221u) - 771171059u) & 0x7FFFFFFFu;
    return 1.0 - static_cast<double>(h) / 1073741824.0;
}

} // namespace

// Style names are made once here, and Render looks them up in the shader on each draw.
GraphicsNoiseGen::GraphicsNoiseGen()
    : baseStyle_(Name::Create("compositeBaseStyle")), addStyle_(Name::Create("compositeAddStyle")),
      convertStyle_(Name::Create("convertStyle"))
{
    graphics_ = gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
    device_ = graphics_ != nullptr ? graphics_->GetRenderDevice() : nullptr;
    // Without a render device nothing is created, and the destructor, Render and the reset calls
    // all return early.
    if (device_ == nullptr)
        return;
    CreateDeviceObjects();
    shader_ = graphics_->LoadShader2(kShaderName);
    if (shader_ != nullptr)
        shader_->EnsureAvailable();
    // Only logged: shader_ is kept even when it has no styles, and Render then finds no style and
    // draws nothing.
    if (shader_ == nullptr || shader_->GetNumStyles() == 0)
        LogMessage(LOG_ERROR, "Failed to load shader '%s' for noise texture generation.", kShaderName);
}

GraphicsNoiseGen::~GraphicsNoiseGen()
{
    if (device_ == nullptr)
        return;
    DestroyRandomTextures();
    DestroyBuffers();
    if (declaration_ != nullptr)
        device_->DestroyVertexDeclaration(declaration_);
    graphics_->UnloadShader2(shader_);
}

std::array<std::uint8_t, GraphicsNoiseGen::kRandomTextureSize * GraphicsNoiseGen::kRandomTextureSize>
GraphicsNoiseGen::MakeRandomTexels(unsigned int index)
{
    // Column and row 31 repeat 0, so the texture tiles; column 0's left neighbour and row 0's
    // upper one are 30.
    constexpr int m = kRandomTextureSize - 1;
    // The seed mixes column, row and texture index, so each of the 256 textures gets its own
    // pattern from the same hash.
    const auto value = [index](int c, int r) {
        const int column = (c + m) % m;
        const int row = (r + m) % m;
        return HashValue(static_cast<std::uint32_t>(column) + static_cast<std::uint32_t>(row) * 521u + index * 67777u);
    };
    std::array<std::uint8_t, kRandomTextureSize * kRandomTextureSize> texels{};
    for (int y = 0; y < kRandomTextureSize; ++y) {
        for (int x = 0; x < kRandomTextureSize; ++x) {
            const double corners = value(x - 1, y - 1) + value(x + 1, y - 1) + value(x - 1, y + 1) + value(x + 1, y + 1);
            const double sides = value(x - 1, y) + value(x + 1, y) + value(x, y - 1) + value(x, y + 1);
            // The weights sum to one (four corners of 1/16, four sides of 1/8, centre 1/4), so
            // smooth stays in about -1..1. A texel is then 0 (-1), 127 (0) or 254 (1).
            const double smooth = corners / 16.0 + sides / 8.0 + value(x, y) / 4.0;
            texels[y * kRandomTextureSize + x] = static_cast<std::uint8_t>((smooth + 1.0) * 127.0);
        }
    }
    return texels;
}

void GraphicsNoiseGen::CreateDeviceObjects()
{
    CreateDeclaration();
    // Four corners of 16 bytes make the 64-byte buffer. The lock copies them in once, since the
    // buffer is static.
    vertexBuffer_ = device_->CreateVertexBuffer(RENDER_USAGE_STATIC, sizeof(kQuadVertices));
    if (vertexBuffer_ != nullptr) {
        if (void* bytes = vertexBuffer_->Lock(0, sizeof(kQuadVertices), RENDER_LOCK_NONE)) {
            std::memcpy(bytes, kQuadVertices, sizeof(kQuadVertices));
            vertexBuffer_->Unlock();
        }
    }
    // Six 16-bit indices, two triangles over the four corners.
    indexBuffer_ = device_->CreateIndexBuffer(std::size(kQuadIndices), sizeof(std::uint16_t));
    if (indexBuffer_ != nullptr) {
        if (std::uint16_t* indices = indexBuffer_->Lock()) {
            std::memcpy(indices, kQuadIndices, sizeof(kQuadIndices));
            indexBuffer_->Unlock();
        }
    }
    CreateRandomTextures();
}

void GraphicsNoiseGen::CreateDeclaration()
{
    // PreDeviceReset keeps the declaration, so PostDeviceReset's rebuild comes through here and
    // first drops the old one.
    if (declaration_ != nullptr)
        device_->DestroyVertexDeclaration(declaration_);
    declaration_ = device_->CreateVertexDeclaration(kQuadElements, static_cast<int>(std::size(kQuadElements)));
}

void GraphicsNoiseGen::CreateRandomTextures()
{
    for (unsigned int s = 0; s < kNumRandomTextures; ++s) {
        const auto texels = MakeRandomTexels(s);
        // A texture the device fails to create stays null; DestroyRandomTextures skips null
        // entries.
        randomTextures_[s] = device_->CreateTexture(kRandomTextureSize, kRandomTextureSize, texels.data());
    }
}

void GraphicsNoiseGen::DestroyRandomTextures()
{
    for (RenderTexture*& texture : randomTextures_) {
        if (texture != nullptr)
            device_->DestroyTexture(texture);
        // Clearing the pointers lets the destructor run after a PreDeviceReset without destroying
        // a texture twice.
        texture = nullptr;
    }
}

void GraphicsNoiseGen::DestroyBuffers()
{
    if (indexBuffer_ != nullptr)
        device_->DestroyIndexBuffer(indexBuffer_);
    if (vertexBuffer_ != nullptr)
        device_->DestroyVertexBuffer(vertexBuffer_);
    indexBuffer_ = nullptr;
    vertexBuffer_ = nullptr;
}

NoiseTexture* GraphicsNoiseGen::AcquireNoiseTexture(const std::string& recordName)
{
    CriticalSectionLock lock(lock_);
    // freeEntry ends as the lowest free slot, or entries_.size() when there is none.
    std::size_t freeEntry = entries_.size();
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        Entry& entry = entries_[i];
        if (entry.texture == nullptr) {
            freeEntry = std::min(freeEntry, i);
            continue;
        }
        // strcasecmp compares the record name with the held texture's object name, ignoring case,
        // so "Water" and "water" share one texture.
        if (strcasecmp(entry.texture->GetObjectName(), recordName.c_str()) == 0) {
            ++entry.count;
            return entry.texture;
        }
    }

    // Created while the lock is held, so two threads asking for the same new name cannot make two
    // textures. On failure the table is left unchanged.
    auto* texture = ObjectManager::Get()->CreateObjectFromFile<NoiseTexture>(recordName);
    if (texture == nullptr)
        return nullptr;
    // Freed slots are reused before the vector grows. With entries [A, free, B], a new texture
    // goes into slot 1.
    if (freeEntry == entries_.size())
        entries_.push_back({texture, 1});
    else
        entries_[freeEntry] = {texture, 1};
    return texture;
}

void GraphicsNoiseGen::ReleaseNoiseTexture(const NoiseTexture* texture)
{
    if (texture == nullptr)
        return;
    CriticalSectionLock lock(lock_);
    for (Entry& entry : entries_) {
        if (entry.texture != texture)
            continue;
        if (entry.count > 0)
            --entry.count;
        // The count never drops below zero. At zero the object manager destroys the texture, and
        // the slot becomes a free entry that stays in the vector for reuse.
        if (entry.count < 1) {
            ObjectManager::Get()->DestroyObjectEx(entry.texture, kSourceName, kSourceLine);
            entry = {};
        }
        return;
    }
}

int GraphicsNoiseGen::GetReferenceCount(const NoiseTexture* texture) const
{
    CriticalSectionLock lock(lock_);
    for (const Entry& entry : entries_)
        if (texture != nullptr && entry.texture == texture)
            return entry.count;
    return 0;
}

void GraphicsNoiseGen::UpdateNoiseTextures(GraphicsCanvas& canvas)
{
    // The lock is held across every draw, so a release on a loading thread cannot destroy a
    // texture while it is being rendered.
    CriticalSectionLock lock(lock_);
    for (const Entry& entry : entries_) {
        if (entry.texture == nullptr || !entry.texture->GetNeedsUpdate())
            continue;
        Render(canvas, *entry.texture);
        entry.texture->SetNeedsUpdate(false);
    }
}

void GraphicsNoiseGen::Render(GraphicsCanvas& canvas, NoiseTexture& texture)
{
    if (device_ == nullptr || shader_ == nullptr)
        return;
    // A generation change or a device reset may have unloaded it since.
    shader_->EnsureAvailable();
    const unsigned int baseStyle = shader_->FindStyleByName(baseStyle_);
    const unsigned int addStyle = shader_->FindStyleByName(addStyle_);
    const unsigned int convertStyle = shader_->FindStyleByName(convertStyle_);
    const int size = static_cast<int>(texture.GetSize());
    const Viewport viewport(0, 0, size, size);
    RenderSurface* const previousTarget = canvas.GetTargetSurface();

    // Each texture gets the same random-texture count that SetShaderParams later receives as the
    // randomTextures_ array.
    texture.UpdateLayers(kNumRandomTextures);
    canvas.SetDefaultState();
    device_->SetVertexDeclaration(declaration_);
    device_->SetVertexBuffer(0, vertexBuffer_, 0, kVertexStride);
    device_->SetIndexBuffer(indexBuffer_);

    // A normal map with a convert style is drawn in two stages. The base and add passes write into
    // a temporary RGBA surface, then the convert pass reads it as texture0 and writes into the
    // texture's own surface. Otherwise both passes draw straight into that surface.
    const bool convert = texture.IsNormalMap() && convertStyle != GraphicsShader2::kNoStyle;
    RenderSurface* target = convert ? canvas.CreateTemporaryTextureSurface(size, size, RENDER_TEXTURE_FORMAT_RGBA,
                                                                           RENDER_TEXTURE_FORMAT_NONE)
                                    : texture.GetRenderSurface();
    if (target == nullptr)
        return;
    canvas.SetTargetSurface(target);
    canvas.SetViewport(viewport);

    // Each pass binds a style, passes the random textures and the pass number (0 or 1) to the
    // texture, and draws the quad's 4 vertices as 2 triangles.
    const auto drawQuad = [&](unsigned int style, int pass, const RenderTexture* heights) {
        shader_->Begin(style);
        texture.SetShaderParams(*shader_, randomTextures_.data(), pass);
        if (heights != nullptr) {
            static const Name texture0 = Name::Create("texture0");
            shader_->SetTexture(texture0, 0, heights);
        }
        shader_->Render(kLabel);
        device_->DrawIndexedPrimitive(RENDER_PRIMITIVE_TRIANGLE_LIST, 0, 4, 2, 0);
        shader_->End();
    };
    if (baseStyle != GraphicsShader2::kNoStyle)
        drawQuad(baseStyle, 0, nullptr);
    if (addStyle != GraphicsShader2::kNoStyle)
        drawQuad(addStyle, 1, nullptr);
    // With no surface of its own, the converted image is not drawn, and the result stays only in
    // the temporary surface.
    if (convert && texture.GetRenderSurface() != nullptr) {
        canvas.SetTargetSurface(texture.GetRenderSurface());
        canvas.SetViewport(viewport);
        drawQuad(convertStyle, 0, target->GetTexture());
    }
    // Restores the canvas target that was current before, so the caller's next draw goes to its
    // own surface.
    canvas.SetTargetSurface(previousTarget);
}

void GraphicsNoiseGen::PreDeviceReset()
{
    if (device_ == nullptr)
        return;
    CriticalSectionLock lock(lock_);
    // The declaration survives the reset and is replaced in PostDeviceReset.
    DestroyRandomTextures();
    for (const Entry& entry : entries_)
        if (entry.texture != nullptr)
            entry.texture->ReleaseRenderSurface();
    DestroyBuffers();
}

void GraphicsNoiseGen::PostDeviceReset()
{
    if (device_ == nullptr)
        return;
    CriticalSectionLock lock(lock_);
    CreateDeviceObjects();
    for (const Entry& entry : entries_) {
        if (entry.texture == nullptr)
            continue;
        entry.texture->InitalizeSurface();
        // The picture went with the old surface; a user that marks its texture only once would
        // otherwise keep a blank one.
        entry.texture->SetNeedsUpdate(true);
    }
}

} // namespace GAME
