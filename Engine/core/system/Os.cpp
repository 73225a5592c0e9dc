#include "core/system/Os.h"

#include "core/system/PosixOs.h"

#include <atomic>

namespace GAME {

namespace {

PosixOs& DefaultOs()
{
    // Never destroyed: threads and static destructors may still ask for the clock at exit.
    static PosixOs* const os = new PosixOs;
    return *os;
}

std::atomic<Os*> installed{nullptr};

} // namespace

Os& Os::Get()
{
    Os* const os = installed.load(std::memory_order_acquire);
    return os != nullptr ? *os : DefaultOs();
}

void Os::Set(Os* os)
{
    installed.store(os, std::memory_order_release);
}

} // namespace GAME
