#pragma once

#include "core/EngineApi.h"

#include <mutex>

namespace GAME {

// The engine's lock. Re-entrant: the thread that holds it may enter it again and must leave it
// as often. Any thread.
class GAME_API CriticalSection {
public:
    CriticalSection() = default;
    virtual ~CriticalSection() = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Enter() { mutex_.lock(); }
    void Exit() { mutex_.unlock(); }
    bool TryEnter() { return mutex_.try_lock(); }

    // Lets std::lock_guard, std::unique_lock and std::condition_variable_any take it.
    void lock() { Enter(); }
    void unlock() { Exit(); }
    bool try_lock() { return TryEnter(); }

private:
    std::recursive_mutex mutex_;
};

// Holds a CriticalSection for its own lifetime.
class CriticalSectionLock {
public:
    explicit CriticalSectionLock(CriticalSection& section) : section_(section) { section_.Enter(); }
    ~CriticalSectionLock() { section_.Exit(); }
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

private:
    CriticalSection& section_;
};

} // namespace GAME
