#pragma once

#include <cstddef>
#include <cstdint>

namespace GAME::TestSupport {

// Measures the heap a piece of code takes: the bytes allocated and not yet freed since the meter
// was made, now and at their most. It counts every thread's allocations, through the
// sanitizers' allocation hooks, so it works only in the sanitizer builds the tests run in
// (Available() says). One meter at a time.
class HeapMeter {
public:
    static bool Available();

    HeapMeter();
    ~HeapMeter();
    HeapMeter(const HeapMeter&) = delete;
    HeapMeter& operator=(const HeapMeter&) = delete;

    // Bytes held now beyond those held when the meter was made (negative when more was freed).
    std::int64_t Current() const;
    // The most bytes held at once beyond those held when the meter was made.
    std::int64_t Peak() const;
};

} // namespace GAME::TestSupport
