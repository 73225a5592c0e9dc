/*
 * Routes every allocation through one set of function pointers in a function-local static that
 * starts as malloc, realloc and free; the wrappers and PlatformAllocated's new and delete read it
 * on each call, so a change applies from the next allocation on.
 */
#include "online/PlatformMemory.h"

#include <cstdlib>
#include <cstring>

namespace GAME {

namespace {

PlatformMemoryHooks& Hooks()
{
    static PlatformMemoryHooks hooks{&std::malloc, &std::realloc, &std::free};
    return hooks;
}

} // namespace

void SetPlatformMemoryHooks(const PlatformMemoryHooks& hooks)
{
    PlatformMemoryHooks& installed = Hooks();
    // Each null member falls back to the C runtime, so the installed hooks never hold a null
    // pointer.
    installed.allocate = hooks.allocate != nullptr ? hooks.allocate : &std::malloc;
    installed.reallocate = hooks.reallocate != nullptr ? hooks.reallocate : &std::realloc;
    installed.release = hooks.release != nullptr ? hooks.release : &std::free;
}

PlatformMemoryHooks GetPlatformMemoryHooks()
{
    return Hooks();
}

void* PlatformAlloc(std::size_t size)
{
    return Hooks().allocate(size);
}

void* PlatformRealloc(void* block, std::size_t size)
{
    return Hooks().reallocate(block, size);
}

void PlatformFree(void* block)
{
    if (block != nullptr)
        Hooks().release(block);
}

char* PlatformStrDup(const char* text)
{
    if (text == nullptr)
        return nullptr;
    const std::size_t size = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(PlatformAlloc(size));
    if (copy != nullptr)
        std::memcpy(copy, text, size);
    return copy;
}

void* PlatformAllocated::operator new(std::size_t size)
{
    void* block = PlatformAlloc(size);
    // The throwing form must not return null, so a failed hook becomes std::bad_alloc.
    if (block == nullptr)
        throw std::bad_alloc();
    return block;
}

void* PlatformAllocated::operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return PlatformAlloc(size);
}

void PlatformAllocated::operator delete(void* block) noexcept
{
    PlatformFree(block);
}

// Runs when a constructor throws after the nothrow new, giving the block back through the same
// hooks.
void PlatformAllocated::operator delete(void* block, const std::nothrow_t&) noexcept
{
    PlatformFree(block);
}

} // namespace GAME
