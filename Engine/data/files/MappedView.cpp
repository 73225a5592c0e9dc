/*
 * Owns one read-only shared mmap of a file range. It keeps the base and length that munmap needs
 * apart from the data pointer and size the caller sees. Map releases any earlier view first, and
 * moves hand the mapping over so that just one object unmaps it.
 */
#include "data/files/MappedView.h"

#include "data/files/DiskFile.h"

#include <sys/mman.h>
#include <utility>

namespace GAME {

MappedView::~MappedView()
{
    Unmap();
}

MappedView::MappedView(MappedView&& other) noexcept
    : base_(other.base_), mappedBytes_(other.mappedBytes_), data_(other.data_), size_(other.size_)
{
    other.base_ = nullptr;
    other.mappedBytes_ = 0;
    other.data_ = nullptr;
    other.size_ = 0;
}

MappedView& MappedView::operator=(MappedView&& other) noexcept
{
    if (this != &other) {
        // The old mapping is released first. Unmap has zeroed this object, so the swaps leave
        // other empty.
        Unmap();
        std::swap(base_, other.base_);
        std::swap(mappedBytes_, other.mappedBytes_);
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
    }
    return *this;
}

bool MappedView::Map(const DiskFile& file, std::uint64_t offset, std::size_t size)
{
    Unmap();
    if (!file.IsOpen() || size == 0)
        return false;
    const std::uint64_t granularity = DiskFile::GetMappingGranularity();
    // mmap needs an offset aligned to the granularity, so the view starts lower and skips the lead
    // bytes. With granularity 4096 and offset 5000: start is 4096, lead is 904, and 904 + size
    // bytes are mapped.
    const std::uint64_t start = offset - offset % granularity;
    const std::size_t lead = static_cast<std::size_t>(offset - start);
    void* base = ::mmap(nullptr, lead + size, PROT_READ, MAP_SHARED, file.Handle(), static_cast<off_t>(start));
    if (base == MAP_FAILED)
        return false;
    base_ = base;
    mappedBytes_ = lead + size;
    data_ = static_cast<const std::uint8_t*>(base) + lead;
    size_ = size;
    return true;
}

void MappedView::Unmap()
{
    if (base_ != nullptr)
        ::munmap(base_, mappedBytes_);
    base_ = nullptr;
    mappedBytes_ = 0;
    data_ = nullptr;
    size_ = 0;
}

} // namespace GAME
