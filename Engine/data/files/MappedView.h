#pragma once

#include "core/EngineApi.h"

#include <cstddef>
#include <cstdint>

namespace GAME {

class DiskFile;

// A read-only memory view of part of a file. The view starts at the mapping granularity at or
// below the asked offset; Data() points at the asked offset itself. The view stays valid after
// the file is closed, until Unmap or destruction. One thread at a time.
class GAME_API MappedView {
public:
    MappedView() = default;
    ~MappedView();
    MappedView(MappedView&& other) noexcept;
    MappedView& operator=(MappedView&& other) noexcept;
    MappedView(const MappedView&) = delete;
    MappedView& operator=(const MappedView&) = delete;

    // Maps [offset, offset + size) of the file; a size of 0 maps nothing and fails.
    bool Map(const DiskFile& file, std::uint64_t offset, std::size_t size);
    void Unmap();

    bool IsMapped() const { return base_ != nullptr; }
    const std::uint8_t* Data() const { return data_; }
    std::size_t Size() const { return size_; }
    // Where the view itself starts, at a multiple of the mapping granularity.
    const void* ViewStart() const { return base_; }

private:
    void* base_ = nullptr;
    std::size_t mappedBytes_ = 0;
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace GAME
