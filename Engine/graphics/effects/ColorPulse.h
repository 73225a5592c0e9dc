#pragma once

#include "core/EngineApi.h"
#include "core/math/Color.h"

#include <string>

namespace GAME {

// A colour that throbs between two colours: each pulse runs from A to B and back, a number of
// times or for ever, and may end on a default colour. The host advances it by the elapsed
// milliseconds each frame and uses the colour it returns.
//
// Plain value, one thread at a time; the record constructor reads through the object manager.
class GAME_API ColorPulse {
public:
    ColorPulse(int pulseTimeMs, const Color& colorA, const Color& colorB);
    // Settings from a record (see LoadFromDatabase).
    explicit ColorPulse(const std::string& recordName);
    ColorPulse(const ColorPulse&) = default;
    ColorPulse& operator=(const ColorPulse&) = default;
    virtual ~ColorPulse() = default;

    // Reads "pulseTime", "numberOfCycles" and the three colours from the record.
    void LoadFromDatabase(const std::string& recordName);

    // Moves on by `elapsedMs` and returns the new colour.
    const Color& Update(int elapsedMs);
    // Starts counting pulses again, at the start of a half-pulse.
    void Reset();

    void SetPulseTime(int pulseTimeMs) { pulseTime_ = pulseTimeMs; }
    void SetNumberOfCycles(int cycles) { numberOfCycles_ = cycles; }
    void SetColorA(const Color& colour) { colorA_ = colour; }
    void SetColorB(const Color& colour) { colorB_ = colour; }
    // A red component below 0 means no default colour.
    void SetDefaultColor(const Color& colour) { defaultColor_ = colour; }

    // False for 0 cycles, true for ever (negative), else while the counted pulses are not past.
    bool IsPulsing() const;
    // Takes the other pulse's place in its half-pulse, so that two pulses throb together.
    void SyncToColorPulse(const ColorPulse& other);

    const Color& GetCurrentColor() const { return currentColor_; }
    int GetTimeLeft() const { return timeLeft_; }
    bool IsRising() const { return rising_; }
    int GetPulsesDone() const { return pulsesDone_; }
    int GetNumberOfCycles() const { return numberOfCycles_; }
    const Color& GetColorA() const { return colorA_; }
    const Color& GetColorB() const { return colorB_; }
    const Color& GetDefaultColor() const { return defaultColor_; }

private:
    ColorPulse() = default;

    int timeLeft_ = 0;
    int pulseTime_ = 0;
    bool rising_ = true;
    int pulsesDone_ = 0;
    int numberOfCycles_ = -1;
    Color currentColor_;
    Color colorA_;
    Color colorB_;
    Color defaultColor_;
};

} // namespace GAME
