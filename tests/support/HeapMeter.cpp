/*
 * Measures heap use through the sanitizers' malloc and free hooks, which are installed once, on
 * first use, and then switched by the `metering` flag: a meter's constructor zeroes the counts and
 * turns the flag on, and its destructor turns it off. OnMalloc adds each block's size to `current`
 * and raises `peak` to match, while OnFree takes off the freed block's allocated size. Without a
 * sanitizer, InstallHooks is false, metering never starts and both reads stay 0.
 */
#include "support/HeapMeter.h"

#include <atomic>
#include <cstdlib>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// AddressSanitizer or ThreadSanitizer is detected either through `__has_feature` or through the
// `__SANITIZE_*` macros, and both give the same definition.
#define ENGINE_HEAP_HOOKS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ENGINE_HEAP_HOOKS 1
#endif

#ifdef ENGINE_HEAP_HOOKS
#include <sanitizer/allocator_interface.h>
#endif

namespace GAME::TestSupport {

namespace {

std::atomic<bool> metering{false};
std::atomic<std::int64_t> current{0};
std::atomic<std::int64_t> peak{0};

#ifdef ENGINE_HEAP_HOOKS
void OnMalloc(const volatile void*, std::size_t size)
{
    if (!metering.load(std::memory_order_relaxed))
        return;
    // fetch_add returns the total before the add, so the size is added again to get the new total.
    const std::int64_t now = current.fetch_add(static_cast<std::int64_t>(size), std::memory_order_relaxed) +
                             static_cast<std::int64_t>(size);
    std::int64_t high = peak.load(std::memory_order_relaxed);
    // On failure, compare_exchange_weak reloads `high`. For example, if another thread has
    // meanwhile set the peak to 160 while `now` is 150, the loop ends and leaves 160.
    while (now > high && !peak.compare_exchange_weak(high, now, std::memory_order_relaxed)) {
    }
}

void OnFree(const volatile void* pointer)
{
    if (!metering.load(std::memory_order_relaxed) || pointer == nullptr)
        return;
    // The free hook gets no size, so the block's size is looked up. Blocks made before the meter
    // and freed during it are subtracted too, which can make Current negative.
    current.fetch_sub(static_cast<std::int64_t>(__sanitizer_get_allocated_size(pointer)), std::memory_order_relaxed);
}

bool InstallHooks()
{
    // Hooks cannot be removed: they are installed once and switched by `metering`.
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
    return installed;
}
#else
bool InstallHooks()
{
    return false;
}
#endif

} // namespace

bool HeapMeter::Available()
{
    return InstallHooks();
}

HeapMeter::HeapMeter()
{
    if (!InstallHooks())
        return;
    // The counts are zeroed before metering starts, so both reads count from this meter's making.
    current = 0;
    peak = 0;
    metering = true;
}

HeapMeter::~HeapMeter()
{
    metering = false;
}

std::int64_t HeapMeter::Current() const
{
    return current.load(std::memory_order_relaxed);
}

std::int64_t HeapMeter::Peak() const
{
    return peak.load(std::memory_order_relaxed);
}

} // namespace GAME::TestSupport
