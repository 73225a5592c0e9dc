/*
 * Drives a colour between A and B in half-pulses of pulseTime milliseconds: Update counts the time
 * down, blends A toward B while rising and B back to A while falling, and counts a pulse at the
 * end of each rising half. Settings come from the constructor or a record; after the last counted
 * pulse the colour heads for the default colour when one is set.
 */
#include "graphics/effects/ColorPulse.h"

#include "core/objects/ObjectManager.h"
#include "data/database/LoadTable.h"

#include <algorithm>

namespace GAME {

namespace {

// The record's colour keys name blue before green, and every record written for them puts the
// green value under "...Blue" and the blue value under "...Green": the swap is the format.
Color ReadColor(const LoadTable& table, const std::string& prefix, float defaultValue)
{
    return {table.GetFloat(prefix + "Red", defaultValue), table.GetFloat(prefix + "Blue", defaultValue),
        table.GetFloat(prefix + "Green", defaultValue), table.GetFloat(prefix + "Alpha", defaultValue)};
}

} // namespace

ColorPulse::ColorPulse(int pulseTimeMs, const Color& colorA, const Color& colorB)
    : pulseTime_(pulseTimeMs), colorA_(colorA), colorB_(colorB)
{
}

ColorPulse::ColorPulse(const std::string& recordName)
{
    LoadFromDatabase(recordName);
}

void ColorPulse::LoadFromDatabase(const std::string& recordName)
{
    const LoadTable* table = ObjectManager::Get()->LoadTableFile(recordName);
    if (table == nullptr)
        table = &ObjectManager::Get()->GetLoadTable(recordName);
    pulseTime_ = table->GetInt("pulseTime", 0);
    timeLeft_ = pulseTime_;
    // -1 when the record has none; a negative count never equals pulsesDone_, so the pulse runs
    // for ever.
    numberOfCycles_ = table->GetInt("numberOfCycles", -1);
    colorA_ = ReadColor(*table, "pulseColorA", 0.0f);
    colorB_ = ReadColor(*table, "pulseColorB", 0.0f);
    // A default of -1 leaves red below 0 when the record has no default colour.
    defaultColor_ = ReadColor(*table, "defaultPulseColor", -1.0f);
}

const Color& ColorPulse::Update(int elapsedMs)
{
    timeLeft_ -= elapsedMs;

    float t = 0.0f;
    if (pulseTime_ != 0) {
        // Example: with 750 ms left of 1000, t is 0.75 and the rising blend 0.25. A pulseTime of 0
        // keeps t at 0, so the colour sits at B rising and A falling and flips every update.
        const float quotient = static_cast<float>(timeLeft_) / static_cast<float>(pulseTime_);
        if (quotient > 0.0f)
            t = std::min(quotient, 1.0f);
    }
    const float blend = rising_ ? 1.0f - t : t;

    bool keepColour = false;
    const Color* target = &colorB_;
    // Only the rising half after numberOfCycles pulses runs toward the default colour.
    if (rising_ && pulsesDone_ == numberOfCycles_) {
        if (defaultColor_.r >= 0.0f) {
            target = &defaultColor_;
        } else {
            // The last pulse is over and there is nothing to settle on: count it and hold.
            ++pulsesDone_;
            // The extra count takes pulsesDone_ past numberOfCycles_, so IsPulsing turns false.
            keepColour = true;
        }
    }
    if (!keepColour)
        currentColor_ = Color::Lerp(colorA_, *target, blend);

    if (timeLeft_ > 0)
        return currentColor_;
    timeLeft_ = pulseTime_;
    if (rising_)
        ++pulsesDone_;
    rising_ = !rising_;
    return currentColor_;
}

void ColorPulse::Reset()
{
    pulsesDone_ = 0;
    timeLeft_ = pulseTime_;
}

bool ColorPulse::IsPulsing() const
{
    if (numberOfCycles_ == 0)
        return false;
    if (numberOfCycles_ < 0)
        return true;
    return pulsesDone_ <= numberOfCycles_;
}

void ColorPulse::SyncToColorPulse(const ColorPulse& other)
{
    // The upper bound is kept at 0 or more so a negative pulse time never reverses the clamp's
    // range.
    timeLeft_ = std::clamp(other.timeLeft_, 0, std::max(pulseTime_, 0));
    if (pulsesDone_ >= 1)
        --pulsesDone_;
    rising_ = other.rising_;
}

} // namespace GAME
