#pragma once

#include "core/EngineApi.h"
#include "entities/effects/CurveData.h"

#include <array>
#include <cstdint>
#include <string>

namespace GAME {

class BinaryReader;
class BinaryWriter;

// One emitter's settings in an effect: two names, ten switches, two whole numbers, four numbers
// and 26 curves over the emitter's cycle or the particle's age. Run-time emitters read it and
// never own it, so several of them can share the record of a loaded effect.
//
// Indexes are the caller's to keep in range. One thread at a time.
class GAME_API EmitterData {
public:
    enum StringIndex { STRING_TEXTURE = 0, STRING_SHADER = 1, NUM_STRINGS = 2 };
    enum BooleanIndex {
        BOOL_LOOP = 0,
        BOOL_MOVE_WITH_EMITTER = 1,
        BOOL_VELOCITY_ALIGNED = 2,
        BOOL_TOWARDS_CENTER = 3,
        BOOL_RANDOM_ROTATION = 4,
        BOOL_FLAT_SPREAD = 5,
        BOOL_LIGHT = 6,
        BOOL_LIGHT_SHADOWS = 7,
        BOOL_NIGHT_SCALED_LIGHT = 8,
        BOOL_STORED_ONLY = 9,
        NUM_BOOLEANS = 10,
    };
    enum IntegerIndex { INT_SHAPE = 0, INT_FRAMES_PER_SECOND = 1, NUM_INTEGERS = 2 };
    enum FloatIndex { FLOAT_LIFETIME = 0, FLOAT_ROTATION_X = 1, FLOAT_ROTATION_Y = 2, FLOAT_ROTATION_Z = 3, NUM_FLOATS = 4 };
    enum Shape { SHAPE_SPHERE = 0, SHAPE_DISC = 1, SHAPE_RING = 2, SHAPE_LINE = 3, SHAPE_SPHERE_SURFACE = 4 };
    enum CurveIndex {
        CURVE_ALPHA = 0,
        CURVE_RED = 1,
        CURVE_GREEN = 2,
        CURVE_BLUE = 3,
        CURVE_ROTATION_SPEED = 4,
        CURVE_SIZE = 5,
        CURVE_RATE = 6,
        CURVE_SPEED = 7,
        CURVE_GRAVITY = 8,
        CURVE_OFFSET_X = 9,
        CURVE_OFFSET_Y = 10,
        CURVE_OFFSET_Z = 11,
        CURVE_SPREAD = 14,
        CURVE_RADIUS = 15,
        CURVE_STRETCH = 17,
        CURVE_SPIN_X = 18,
        CURVE_SPIN_Y = 19,
        CURVE_SPIN_Z = 20,
        CURVE_DRAG = 21,
        CURVE_LIGHT_RED = 22,
        CURVE_LIGHT_GREEN = 23,
        CURVE_LIGHT_BLUE = 24,
        CURVE_LIGHT_RADIUS = 25,
        NUM_CURVES = 26,
    };

    static constexpr const char* kDefaultTexture = "Effects/Default/particletest.tex";
    static constexpr const char* kAdditiveShader = "Shaders/Particle/ParticleAdditive.ssh";
    static constexpr const char* kCombineShader = "Shaders/Particle/ParticleCombine.ssh";
    static constexpr const char* kAdditiveSmoothShader = "Shaders/Particle/ParticleAdditiveSmooth.ssh";

    EmitterData();

    const std::string& GetString(int i) const { return strings_[static_cast<std::size_t>(i)]; }
    void SetString(int i, const std::string& text) { strings_[static_cast<std::size_t>(i)] = text; }
    bool GetBoolean(int i) const { return booleans_[static_cast<std::size_t>(i)]; }
    void SetBoolean(int i, bool value) { booleans_[static_cast<std::size_t>(i)] = value; }
    int GetInteger(int i) const { return integers_[static_cast<std::size_t>(i)]; }
    void SetInteger(int i, int value) { integers_[static_cast<std::size_t>(i)] = value; }
    float GetFloat(int i) const { return floats_[static_cast<std::size_t>(i)]; }
    void SetFloat(int i, float value) { floats_[static_cast<std::size_t>(i)] = value; }
    CurveData& GetCurve(int i) { return curves_[static_cast<std::size_t>(i)]; }
    const CurveData& GetCurve(int i) const { return curves_[static_cast<std::size_t>(i)]; }

    const std::string& GetTextureName() const { return strings_[STRING_TEXTURE]; }
    void SetTextureName(const std::string& name) { strings_[STRING_TEXTURE] = name; }
    const std::string& GetShaderName() const { return strings_[STRING_SHADER]; }
    void SetShaderName(const std::string& name) { strings_[STRING_SHADER] = name; }
    bool GetEnabled() const { return enabled_; }
    void SetEnabled(bool enabled) { enabled_ = enabled; }
    bool GetDebugLines() const { return debugLines_; }
    void SetDebugLines(bool on) { debugLines_ = on; }
    bool GetLoop() const { return booleans_[BOOL_LOOP]; }
    // Also sets the loop flag of every curve over the emitter's cycle.
    void SetLoop(bool loop);

    // Why BinaryRead refused a record.
    struct ReadFault {
        enum Kind { NONE, ENDS_EARLY, NOT_FINITE };
        Kind kind = NONE;
        // For NOT_FINITE: the group ("curve" or "float") and the entry's index in the record.
        const char* group = "";
        int index = -1;
    };

    // Always the tagged form with full groups.
    void BinaryWrite(BinaryWriter& writer) const;
    // Either form. False when the data ends inside the record or a float or a curve holds a
    // value that is not finite (said in `fault` when given); the record is then partly read and
    // must not be used.
    bool BinaryRead(BinaryReader& reader, ReadFault* fault = nullptr);

private:
    bool ReadTagged(BinaryReader& reader, ReadFault& fault);
    bool ReadOld(BinaryReader& reader, ReadFault& fault);

    bool debugLines_ = true;
    bool enabled_ = true;
    std::array<std::string, NUM_STRINGS> strings_;
    std::array<bool, NUM_BOOLEANS> booleans_{};
    std::array<std::int32_t, NUM_INTEGERS> integers_{};
    std::array<float, NUM_FLOATS> floats_{};
    std::array<CurveData, NUM_CURVES> curves_;
};

} // namespace GAME
