#include "net/sockets/DatagramReadArena.h"

namespace GAME {

DatagramReadArena::DatagramReadArena() : bytes_(std::make_unique_for_overwrite<unsigned char[]>(GetBytes())) {}

std::shared_ptr<DatagramReadArena> DatagramReadArena::ForThisThread()
{
    // Held weakly: a thread that no longer reads any socket gives the memory back.
    thread_local std::weak_ptr<DatagramReadArena> current;
    std::shared_ptr<DatagramReadArena> arena = current.lock();
    if (arena == nullptr) {
        arena = std::make_shared<DatagramReadArena>();
        current = arena;
    }
    return arena;
}

void DatagramReadArena::Take(User& user)
{
    if (user_ != nullptr && user_ != &user)
        user_->KeepUnread();
    user_ = &user;
}

void DatagramReadArena::Leave(const User& user)
{
    if (user_ == &user)
        user_ = nullptr;
}

} // namespace GAME
