/*
 * Keeps a bounded, mutex-guarded log of recorded calls: Append stamps and stores each one,
 * dropping the oldest when full, and the getters return copies made under the lock, so readers
 * never see a half-written entry.
 */
#include "CallRecorder.h"

#include <algorithm>

namespace GAME {

void CallRecorder::Append(SoftRenderCall&& call)
{
    call.thread = std::this_thread::get_id();
    std::lock_guard lock(mutex_);
    // The sequence is taken under the lock, so deque order matches sequence order; Clear does not
    // reset it, so numbering carries on after a clear.
    call.sequence = nextSequence_++;
    if (calls_.size() == capacity_)
        calls_.pop_front();
    calls_.push_back(std::move(call));
}

std::vector<SoftRenderCall> CallRecorder::GetCalls() const
{
    std::lock_guard lock(mutex_);
    return {calls_.begin(), calls_.end()};
}

std::vector<SoftRenderCall> CallRecorder::GetCalls(std::string_view operation) const
{
    std::lock_guard lock(mutex_);
    std::vector<SoftRenderCall> found;
    for (const SoftRenderCall& call : calls_) {
        if (call.operation == operation)
            found.push_back(call);
    }
    return found;
}

std::size_t CallRecorder::Count(std::string_view operation) const
{
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(
        calls_.begin(), calls_.end(), [&](const SoftRenderCall& call) { return call.operation == operation; }));
}

void CallRecorder::Clear()
{
    std::lock_guard lock(mutex_);
    calls_.clear();
}

} // namespace GAME
