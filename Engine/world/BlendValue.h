#pragma once

#include <algorithm>
#include <cmath>

namespace GAME {

// A value that eases towards its target between low and high: each step moves it a share (rate
// times the step's factor, the factor clamped to 0..1) of the way left, and snaps it onto the
// target once it is within epsilon. Kept as a position 0..1 between low and high. Plain value.
class BlendValue {
public:
    BlendValue() = default;
    BlendValue(float value, float rate, float epsilon, float low, float high)
        : rate_(rate), epsilon_(epsilon), low_(low), high_(high)
    {
        Set(value);
        current_ = target_;
    }

    // The new target, clamped to low..high.
    void Set(float value) { target_ = std::clamp((value - low_) / (high_ - low_), 0.0f, 1.0f); }
    float GetValue() const { return low_ + (high_ - low_) * current_; }
    float GetTarget() const { return low_ + (high_ - low_) * target_; }

    // True when the value moved.
    bool Step(float factor)
    {
        const float t = std::clamp(factor, 0.0f, 1.0f);
        const float d = target_ - current_;
        if (std::fabs(d) > epsilon_) {
            const float moved = current_ + t * rate_ * d;
            current_ = d > 0.0f ? std::min(moved, target_) : std::max(moved, target_);
            return true;
        }
        if (d == 0.0f)
            return false;
        current_ = target_;
        return true;
    }

private:
    float current_ = 0.0f;
    float target_ = 0.0f;
    float rate_ = 0.1f;
    float epsilon_ = 0.001f;
    float low_ = 0.0f;
    float high_ = 1.0f;
};

} // namespace GAME
