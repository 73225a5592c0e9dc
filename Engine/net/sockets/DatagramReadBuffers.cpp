#include "net/sockets/DatagramReadBuffers.h"

#include <algorithm>
#include <cstring>

namespace GAME {

namespace {

// Kept copies up to this size stay allocated for the next time; larger ones are given back once
// handed out, so that a burst of large datagrams does not leave a socket holding their memory.
constexpr std::size_t kKeptBytesRetained = 16 * 1024;

} // namespace

DatagramReadBuffers::~DatagramReadBuffers()
{
    if (arena_ != nullptr)
        arena_->Leave(*this);
}

int DatagramReadBuffers::Prepare(iovec* buffers)
{
    Clear();
    if (arena_ == nullptr)
        arena_ = DatagramReadArena::ForThisThread();
    arena_->Take(*this);
    for (int i = 0; i < kReads; ++i) {
        bytes_[static_cast<std::size_t>(i)] = arena_->Slot(i);
        buffers[i] = iovec{arena_->Slot(i), DatagramReadArena::kSlotBytes};
    }
    return kReads;
}

void DatagramReadBuffers::Finish(const Read* reads, int count)
{
    count_ = 0;
    for (int i = 0; i < count; ++i) {
        if (reads[i].truncated) {
            ++lost_;
            continue;
        }
        const auto at = static_cast<std::size_t>(count_++);
        reads_[at] = reads[i];
        const std::size_t longest = std::max<std::size_t>(1, reads[i].length);
        reads_[at].datagramBytes = std::clamp<std::size_t>(reads[i].datagramBytes, 1, longest);
        bytes_[at] = bytes_[static_cast<std::size_t>(i)];
    }
}

bool DatagramReadBuffers::Next(unsigned char*& data, std::size_t& length, sockaddr_in& from)
{
    if (next_ >= count_)
        return false;
    const auto index = static_cast<std::size_t>(next_);
    const Read& read = reads_[index];
    length = std::min(read.datagramBytes, read.length - offset_);
    data = bytes_[index] + offset_;
    from = read.from;
    offset_ += length;
    if (offset_ >= read.length) {
        ++next_;
        offset_ = 0;
    }
    return true;
}

void DatagramReadBuffers::Clear()
{
    count_ = 0;
    next_ = 0;
    offset_ = 0;
    if (kept_.capacity() > kKeptBytesRetained)
        std::vector<unsigned char>().swap(kept_);
    else
        kept_.clear();
    if (arena_ != nullptr)
        arena_->Leave(*this);
}

void DatagramReadBuffers::KeepUnread()
{
    // Whole reads from the current one on; one handed out in part keeps its place.
    std::size_t total = 0;
    for (int i = next_; i < count_; ++i)
        total += reads_[static_cast<std::size_t>(i)].length;
    kept_.resize(total);
    std::size_t at = 0;
    for (int i = next_; i < count_; ++i) {
        const auto index = static_cast<std::size_t>(i);
        if (reads_[index].length == 0)
            continue; // an empty datagram has no bytes to keep, but is handed out all the same
        std::memcpy(kept_.data() + at, bytes_[index], reads_[index].length);
        bytes_[index] = kept_.data() + at;
        at += reads_[index].length;
    }
}

} // namespace GAME
