#pragma once

#include "SoftRenderControl.h"

#include <atomic>
#include <deque>
#include <mutex>

namespace GAME {

// The device's record of calls: the newest ones up to a capacity, each stamped with a sequence
// number and the calling thread. Any thread.
class CallRecorder {
public:
    explicit CallRecorder(std::size_t capacity) : capacity_(capacity) {}

    bool IsEnabled() const { return enabled_.load(std::memory_order_relaxed); }
    void SetEnabled(bool enabled) { enabled_.store(enabled, std::memory_order_relaxed); }

    // Records a call when recording is on: Record("SetTexture", stage, texture).
    template <class... Args>
    void Record(const char* operation, const Args&... args)
    {
        if (!IsEnabled())
            return;
        SoftRenderCall call;
        call.operation = operation;
        call.arguments.reserve(sizeof...(Args));
        (call.arguments.push_back(ToArgument(args)), ...);
        Append(std::move(call));
    }

    // Records a call made by hand (when recording is on).
    void Append(SoftRenderCall&& call);

    std::vector<SoftRenderCall> GetCalls() const;
    std::vector<SoftRenderCall> GetCalls(std::string_view operation) const;
    std::size_t Count(std::string_view operation) const;
    void Clear();

private:
    template <class T>
    static SoftRenderCall::Argument ToArgument(const T& value)
    {
        if constexpr (std::is_same_v<T, bool> || std::is_integral_v<T> || std::is_enum_v<T>)
            return static_cast<std::int64_t>(value);
        else if constexpr (std::is_floating_point_v<T>)
            return static_cast<double>(value);
        else if constexpr (std::is_pointer_v<T> && std::is_same_v<std::remove_cv_t<std::remove_pointer_t<T>>, char>)
            return std::string(value != nullptr ? value : "");
        else if constexpr (std::is_pointer_v<T>)
            return static_cast<const void*>(value);
        else
            return std::string(value);
    }

    const std::size_t capacity_;
    std::atomic<bool> enabled_{true};
    mutable std::mutex mutex_;
    std::deque<SoftRenderCall> calls_;
    std::uint64_t nextSequence_ = 1;
};

} // namespace GAME
