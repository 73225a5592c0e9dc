#pragma once

#include "core/EngineApi.h"
#include "core/threads/CriticalSection.h"

#include <vector>

namespace GAME {

// A byte ring buffer of fixed capacity for received records (a socket's receive thread writes,
// the main thread reads). Safe between one writer thread and one reader thread: the free space
// changes only under the lock, the writer moves only the write position and the reader only
// the read position.
class GAME_API NetworkQueue {
public:
    explicit NetworkQueue(unsigned int capacity);

    // Appends n bytes; false (logged, nothing written) when they do not fit.
    bool Insert(const void* data, int n);
    // Takes n bytes from the front; false (nothing taken) when fewer are queued.
    bool Remove(unsigned char* out, int n);
    // Copies n bytes from the front without taking them.
    bool Peek(unsigned char* out, int n) const;
    // The byte at the read position.
    unsigned char PeekHead() const { return buffer_[readPosition_]; }
    int GetDataSize() const;
    int GetSpaceFree() const;

private:
    void IncrementFreeSpace(int n);
    void DecrementFreeSpace(int n);
    void CopyOut(unsigned char* out, int n, int from) const;
    // Logs `where` when the caller's own position (read or write) or the free space is out of range.
    void CheckConsistency(const char* where, int ownPosition) const;

    std::vector<unsigned char> buffer_;
    int readPosition_ = 0;
    int writePosition_ = 0;
    int freeSpace_;
    int capacity_;
    mutable CriticalSection lock_;
    bool consistencyCheck_ = true;
};

} // namespace GAME
