#pragma once

#include "core/EngineApi.h"

#include <cstddef>
#include <memory>
#include <new>

namespace GAME {

// Every allocation of the online services code goes through three replaceable hooks, so that a
// host (or a test that counts blocks) can see and steer it. The hooks start as malloc, realloc
// and free. Set them only while no block of the old hooks is alive; any thread may allocate.
struct PlatformMemoryHooks {
    void* (*allocate)(std::size_t size) = nullptr;
    void* (*reallocate)(void* block, std::size_t size) = nullptr;
    void (*release)(void* block) = nullptr;
};

// Installs the hooks; a null member restores the C runtime's function for it.
GAME_API void SetPlatformMemoryHooks(const PlatformMemoryHooks& hooks);
GAME_API PlatformMemoryHooks GetPlatformMemoryHooks();

GAME_API void* PlatformAlloc(std::size_t size);
GAME_API void* PlatformRealloc(void* block, std::size_t size);
// Null does nothing.
GAME_API void PlatformFree(void* block);
// A copy of the NUL-terminated text in a block from PlatformAlloc; null for null text or when
// memory runs out.
GAME_API char* PlatformStrDup(const char* text);

// Owns a block from PlatformAlloc (a converted string, a buffer).
struct PlatformFreeDeleter {
    void operator()(void* block) const { PlatformFree(block); }
};
template <class T>
using PlatformBlock = std::unique_ptr<T, PlatformFreeDeleter>;

// Base of the online services' objects: new and delete go through the hooks. The nothrow form
// gives null when memory runs out, which the C-style creation functions pass on.
struct GAME_API PlatformAllocated {
    static void* operator new(std::size_t size);
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;
    static void operator delete(void* block) noexcept;
    static void operator delete(void* block, const std::nothrow_t&) noexcept;
};

// A standard allocator over the hooks, for containers that the online objects own.
template <class T>
struct PlatformAllocator {
    using value_type = T;

    PlatformAllocator() noexcept = default;
    template <class U>
    PlatformAllocator(const PlatformAllocator<U>&) noexcept {}

    T* allocate(std::size_t count)
    {
        if (count > static_cast<std::size_t>(-1) / sizeof(T))
            throw std::bad_array_new_length();
        void* block = PlatformAlloc(count * sizeof(T));
        if (block == nullptr)
            throw std::bad_alloc();
        return static_cast<T*>(block);
    }
    void deallocate(T* block, std::size_t) noexcept { PlatformFree(block); }

    template <class U>
    bool operator==(const PlatformAllocator<U>&) const noexcept { return true; }
};

} // namespace GAME
