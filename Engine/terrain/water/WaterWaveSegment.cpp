/*
 * Builds and animates one shore-wave segment. BuildGeometry lays out the curve, counts and
 * bounding box and makes a dynamic vertex buffer. UpdateWaves rewrites that whole buffer each
 * frame, and Render draws ranges of it through a shared index buffer that FillIndices fills. The
 * buffer holds the crest quads first, then for each of the two waves a band of four columns and a
 * strip of two, each with bandSteps_ + 1 rows. Crest phases run 0 to 2 and wave phases fall from 1
 * to -1; the phases drive position, size and alpha.
 */
#include "terrain/water/WaterWaveSegment.h"

#include "core/math/ABBox.h"
#include "core/system/Log.h"
#include "core/system/RandomGenerator.h"
#include "graphics/RenderDevice.h"
#include "terrain/water/WaterVertexLock.h"

#include <algorithm>
#include <cmath>

namespace GAME {

namespace {

constexpr unsigned int kVerticesPerCrest = 4;
constexpr unsigned int kBandColumns = 4;
constexpr unsigned int kStripColumns = 2;
// Outer band vertices: white, clear.
constexpr std::uint32_t kClearWhite = 0x00FFFFFFu;

// A number of 0 to 1 from the generator's 0 to 32767.
float Uniform(RandomGenerator& random)
{
    return float(random.Next()) * (1.0f / float(RandomGenerator::MAX_VALUE));
}

// The whole part of v held to low..high (anything not a number gives low).
unsigned int Count(float v, unsigned int low, unsigned int high)
{
    // A NaN fails this comparison and gives low; for example, Count(30.7, 8, 50) gives 30.
    if (!(v >= float(low)))
        return low;
    return v >= float(high) ? high : static_cast<unsigned int>(v);
}

Vec3 At(const Vec2& p, float y)
{
    return Vec3(p.x, y, p.y);
}

WaterVertex Vertex(const Vec2& p, float y, const Vec2& texCoord, const Vec2& direction, std::uint32_t packed)
{
    WaterVertex vertex;
    vertex.position = At(p, y);
    vertex.texCoord = texCoord;
    vertex.textureDirection = direction;
    vertex.packed = packed;
    return vertex;
}

} // namespace

// Written for the largest sizes. 100 quads of 6 indices make 0..599, then come three band strips
// of 51 row pairs (102 indices each) at 600, 702 and 804, then the edge strip at 906, for 1008 in
// all. Smaller segments draw part of each range with a base vertex.
void WaterWaveSegment::FillIndices(std::uint16_t* indices)
{
    unsigned int n = 0;
    for (unsigned int q = 0; q < kMaxCrests; ++q) {
        const unsigned int b = kVerticesPerCrest * q;
        // Corners 0,1,2 and 0,2,3 make the two triangles of each crest quad.
        for (unsigned int corner : {0u, 1u, 2u, 0u, 2u, 3u})
            indices[n++] = static_cast<std::uint16_t>(b + corner);
    }
    for (unsigned int k = 0; k < kBandColumns - 1; ++k) {
        for (unsigned int j = 0; j <= kMaxBandSteps; ++j) {
            // Band vertices are stored row by row, four per row, so strip k zigzags down columns k
            // and k+1.
            indices[n++] = static_cast<std::uint16_t>(k + kBandColumns * j);
            indices[n++] = static_cast<std::uint16_t>(k + kBandColumns * j + 1);
        }
    }
    for (unsigned int j = 0; j <= kMaxBandSteps; ++j) {
        indices[n++] = static_cast<std::uint16_t>(kStripColumns * j);
        indices[n++] = static_cast<std::uint16_t>(kStripColumns * j + 1);
    }
}

WaterWaveSegment::WaterWaveSegment(RenderDevice& device, const WaveParams& params)
    : WaterElement(ELEMENT_WAVE_SEGMENT, device, nullptr, nullptr), params_(params)
{
}

unsigned int WaterWaveSegment::BandOffset(unsigned int wave) const
{
    // Example layout: 10 crests and 8 steps give 40 crest vertices and 54 per wave. Wave 0's band
    // then starts at 40 and its strip at 76, wave 1's band starts at 94, and there are 148
    // vertices in all.
    const unsigned int perWave = (kBandColumns + kStripColumns) * (bandSteps_ + 1);
    return crests_ * kVerticesPerCrest + wave * perWave;
}

unsigned int WaterWaveSegment::StripOffset(unsigned int wave) const
{
    return BandOffset(wave) + kBandColumns * (bandSteps_ + 1);
}

unsigned int WaterWaveSegment::GetNumVertices() const
{
    // Without bands the buffer holds only the crests.
    return bands_ ? BandOffset(kNumWaves) : crests_ * kVerticesPerCrest;
}

void WaterWaveSegment::DrawWaveShape(MovingWave& wave, RandomGenerator& random) const
{
    const float u = Uniform(random);
    // The band covers 0.6 to 1.0 of the curve and starts early enough to end by parameter 1; for
    // example, u = 0.5 gives 0.8, starting between 0 and 0.2.
    wave.lengthFraction = 0.6f + 0.4f * u;
    wave.startOffset = (1.0f - wave.lengthFraction) * Uniform(random);
}

void WaterWaveSegment::BuildGeometry(const ControlPoint& a, const ControlPoint& b, float height,
                                     RandomGenerator& random)
{
    curve_ = WaterBezier::Between(a, b);
    length_ = curve_.Length(20);
    bandSteps_ = Count(length_, kMinBandSteps, kMaxBandSteps);
    // Two crests per held spacing, held to 1..100: a length of 30 with a held spacing of 3 gives
    // 20 crests.
    crests_ = Count(length_ / (WaveParams::HoldSpacing(params_.spacing) * 0.5f), 1, kMaxCrests);
    surfaceHeight_ = height + 0.1f;
    widthA_ = a.width;
    widthB_ = b.width;
    // Both ends must be wider than one unit for the waves to be built.
    bands_ = a.width > 1.0f && b.width > 1.0f;

    // Drawn once only, so rebuilding after the points move keeps the animation going instead of
    // restarting it.
    if (!stateMade_) {
        for (float& phase : crestPhases_)
            phase = 2.0f * Uniform(random);
        const float r = Uniform(random);
        for (unsigned int i = 0; i < kNumWaves; ++i) {
            DrawWaveShape(waves_[i], random);
            // The two waves start half a cycle apart.
            float phase = float(i) + 2.0f * r - 1.0f;
            // Wave 1 starts one unit above wave 0 and wraps into -1..1: r = 0.75 gives 0.5 and
            // 1.5, which becomes -0.5.
            if (phase >= 1.0f)
                phase -= 2.0f;
            waves_[i].phase = phase;
        }
        stateMade_ = true;
    }

    // The control polygon moved out by the widths along the ends' normals, either way.
    Vec2 low(Infinity, Infinity), high(-Infinity, -Infinity);
    const Vec2 offsets[4] = {a.normal * a.width, a.normal * a.width, b.normal * b.width, b.normal * b.width};
    const Vec2 corners[4] = {curve_.p0, curve_.p1, curve_.p2, curve_.p3};
    for (int i = 0; i < 4; ++i) {
        for (const Vec2& p : {corners[i] + offsets[i], corners[i] - offsets[i]}) {
            low = Vec2(std::min(low.x, p.x), std::min(low.y, p.y));
            high = Vec2(std::max(high.x, p.x), std::max(high.y, p.y));
        }
    }
    // Centre and half extents, one unit above and below the given height.
    SetBoundingBox(ABBox(Vec3((low.x + high.x) * 0.5f, height, (low.y + high.y) * 0.5f),
                         Vec3((high.x - low.x) * 0.5f, 1.0f, (high.y - low.y) * 0.5f)));

    // Dynamic, since every vertex is rewritten each frame.
    if (CreateVertexBuffer(RENDER_USAGE_DYNAMIC, GetNumVertices() * unsigned(sizeof(WaterVertex))) == nullptr)
        LogMessage(LOG_ERROR, "Failed to create vertex buffer for water wave segment.");
}

void WaterWaveSegment::UpdateWaves(int milliseconds, RandomGenerator& random)
{
    if (GetVertexBuffer() == nullptr || milliseconds <= 0)
        return;
    // Capped at one second, so a long stall advances the animation by at most one second's worth.
    const float seconds = std::min(float(milliseconds) * 0.001f, 1.0f);
    // With the discard flag, every vertex in the range is written below: the crests always, and
    // the waves whenever the buffer holds them.
    const WaterVertexLock vertices(GetVertexBuffer(), GetNumVertices(), RENDER_LOCK_DISCARD);
    if (!vertices)
        return;
    WriteCrests(vertices, seconds);
    for (unsigned int i = 0; i < kNumWaves; ++i) {
        MovingWave& wave = waves_[i];
        // A wave moves fastest near the ends of its range and slowest at 0: at phase 0, with speed
        // 1 and 16 ms, it falls by 0.0008.
        wave.phase -= (std::fabs(wave.phase) + 0.5f) * params_.speed * seconds * 0.1f;
        // A wave that falls past -1 wraps back near 1 with a freshly drawn length and start.
        if (wave.phase < -1.0f) {
            wave.phase += 2.0f;
            DrawWaveShape(wave, random);
        }
        if (bands_)
            WriteWave(vertices, i);
    }
}

void WaterWaveSegment::WriteCrests(const WaterVertexLock& vertices, float seconds)
{
    // At a third of a unit per second, a phase covers 0..2 in about 6 seconds.
    const float advance = seconds * 0.333f;
    const float spacing = length_ / float(crests_);
    for (unsigned int k = 1; k <= crests_; ++k) {
        float& phase = crestPhases_[k - 1];
        const Vec2 p = curve_.Evaluate(float(k - 1) / float(crests_));
        const Vec2 r = curve_.Evaluate(float(k) / float(crests_));
        // u is the tangent along this crest's part of the curve, and m lies across it.
        const Vec2 u = UnitOrZero(r - p);
        const Vec2 m(-u.y, u.x);
        const float a = phase * spacing;
        // The quad's half-width along u is 1 + a/2. Its near edge moves from 1.5 to 0.5 units
        // along m as the phase goes from 0 to 2, and its far edge lies a + 0.5 further back,
        // raised by a/4.
        const float e = 1.0f + a * 0.5f;
        const Vec2 q = p + m * (1.5f - phase * 0.5f);
        const Vec2 back = m * (a + 0.5f);
        // Alpha is 0 at phases 0 and 2 and 1 at phase 1, then cubed: phase 0.5 gives 0.125, which
        // becomes byte 31.
        const float fade = 1.0f - std::fabs(phase - 1.0f);
        const std::uint32_t packed = WaterVertex::Pack(WaterVertex::UnitToByte(fade * fade * fade), 0);
        const float raised = surfaceHeight_ + a * 0.25f;
        const unsigned int first = (k - 1) * kVerticesPerCrest;
        vertices[first + 0] = Vertex(q + u * e, surfaceHeight_, Vec2(1.0f, 0.0f), u, packed);
        vertices[first + 1] = Vertex(q + u * e - back, raised, Vec2(1.0f, 1.0f), u, packed);
        vertices[first + 2] = Vertex(q - u * e - back, raised, Vec2(0.0f, 1.0f), u, packed);
        vertices[first + 3] = Vertex(q - u * e, surfaceHeight_, Vec2(0.0f, 0.0f), u, packed);
        phase += advance;
        // Reset to 0 rather than wrapped, so any overshoot past 2 is dropped.
        if (phase > 2.0f)
            phase = 0.0f;
    }
}

void WaterWaveSegment::WriteWave(const WaterVertexLock& vertices, unsigned int index) const
{
    const MovingWave& wave = waves_[index];
    const float phase = wave.phase;
    // One direction across the band, taken at its middle.
    const float middle = wave.startOffset + wave.lengthFraction * 0.5f;
    const Vec2 along = curve_.Evaluate(middle + 0.1f) - curve_.Evaluate(middle);
    const Vec2 n = UnitOrZero(Vec2(-along.y, along.x));

    // The band spans c0 to c3 times the width along n, with the two inner columns close to the c0
    // edge. Phase -0.5 gives columns 0, 0.0375, 0.05 and 0.5; phase 0.5 gives 0.5, 0.5375, 0.55
    // and 1.
    const float c0 = std::clamp(phase, 0.0f, 1.0f);
    const float c3 = std::clamp(phase + 1.0f, 0.0f, 1.0f);
    const float columns[kBandColumns] = {c0, 0.925f * c0 + 0.075f * c3, 0.9f * c0 + 0.1f * c3, c3};
    // Texture V scrolls from the full travel at phase -1 down to 0 at phase 1.
    const float scroll = (1.0f - (phase * 0.5f + 0.5f)) * params_.travel;
    // Inner alpha stays near 1 through most of the cycle and drops to 0 as the phase reaches -1 or
    // 1.
    const float peak = 1.0f - std::pow(std::fabs(phase), 7.0f);
    const std::uint32_t inner = WaterVertex::Pack(WaterVertex::UnitToByte(peak), 0);
    float stripAlpha = peak;
    // The strip is clear at negative phases and fades in up to phase 0.1: phase 0.05 gives at most
    // 0.5.
    if (phase < 0.1f)
        stripAlpha = std::min(stripAlpha, std::max(phase, 0.0f) * 10.0f);

    const unsigned int band = BandOffset(index);
    const unsigned int strip = StripOffset(index);
    for (unsigned int r = 0; r <= bandSteps_; ++r) {
        // After BuildGeometry, bandSteps_ is at least 8, so this never divides by 0.
        const float q = float(r) / float(bandSteps_);
        const float t = wave.startOffset + q * wave.lengthFraction;
        const float width = (1.0f - q) * widthA_ + q * widthB_;
        const Vec2 centre = curve_.Evaluate(t);
        const Vec2 direction = UnitOrZero(curve_.Evaluate(t + 0.01f) - centre);
        for (unsigned int j = 0; j < kBandColumns; ++j) {
            const bool outer = j == 0 || j == kBandColumns - 1;
            vertices[band + r * kBandColumns + j] = Vertex(centre + n * (columns[j] * width), surfaceHeight_,
                                                           Vec2(q, columns[j] - scroll), direction,
                                                           outer ? kClearWhite : inner);
        }
        // g is 0 at both ends of the strip and 1 in the middle, and sets both the strip's
        // half-width and its alpha.
        const float g = 1.0f - std::fabs(2.0f * q - 1.0f);
        const std::uint32_t packed = WaterVertex::Pack(WaterVertex::UnitToByte(stripAlpha * g), 0);
        vertices[strip + r * kStripColumns] =
            Vertex(centre + n * (width * phase - g), surfaceHeight_, Vec2(q, 0.0f), direction, packed);
        vertices[strip + r * kStripColumns + 1] =
            Vertex(centre + n * (width * phase + g), surfaceHeight_, Vec2(q, 1.0f), direction, packed);
    }
}

bool WaterWaveSegment::UpdateGeometry(const WaterGround&)
{
    return GetVertexBuffer() != nullptr;
}

void WaterWaveSegment::Render(RenderDevice& device, unsigned int pass) const
{
    if (GetVertexBuffer() == nullptr)
        return;
    const bool drawBands = bands_ && (params_.flags & WaveParams::DRAW_BANDS) != 0;
    const unsigned int rows = bandSteps_ + 1;
    // A strip of 2 × rows indices makes 2 × bandSteps_ triangles.
    const unsigned int bandTriangles = 2 * bandSteps_;
    switch (pass) {
    case 0:
        if (!drawBands)
            return;
        for (unsigned int wave = 0; wave < kNumWaves; ++wave) {
            // Draws each of the band's three strips over its rows, with the wave's band as the
            // base vertex.
            for (unsigned int start : kBandStripStart)
                device.DrawIndexedPrimitive(RENDER_PRIMITIVE_TRIANGLE_STRIP, start, kBandColumns * rows, bandTriangles,
                                            static_cast<int>(BandOffset(wave)));
        }
        return;
    case 1:
        if (!drawBands)
            return;
        for (unsigned int wave = 0; wave < kNumWaves; ++wave)
            device.DrawIndexedPrimitive(RENDER_PRIMITIVE_TRIANGLE_STRIP, kEdgeStripStart, kStripColumns * rows,
                                        bandTriangles, static_cast<int>(StripOffset(wave)));
        return;
    case 2:
        // Two triangles per crest quad.
        if ((params_.flags & WaveParams::DRAW_CRESTS) != 0)
            device.DrawIndexedPrimitive(RENDER_PRIMITIVE_TRIANGLE_LIST, 0, crests_ * kVerticesPerCrest, crests_ * 2,
                                        static_cast<int>(GetVertexOffset()));
        return;
    default:
        return;
    }
}

const Name& WaterWaveSegment::GetShaderStyle() const
{
    // Created once, on the first call.
    static const Name style = Name::Create("blendStyle");
    return style;
}

const Name& WaterWaveSegment::GetReflectShaderStyle() const
{
    return GetShaderStyle();
}

} // namespace GAME
