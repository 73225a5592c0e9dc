#include "entities/OdeLibrary.h"

#include <ode/ode.h>

#include <mutex>

namespace GAME {
namespace {

std::mutex gLock;
int gUsers = 0;
// Counts the starts of the library: data a thread was given before the last close is gone.
unsigned gStarts = 0;

// Frees the thread's data when the thread ends, unless the library was closed since.
struct ThreadData {
    unsigned start = 0; // the start the data belongs to; 0 for none
    ~ThreadData()
    {
        const std::lock_guard<std::mutex> lock(gLock);
        if (start != 0 && start == gStarts && gUsers > 0)
            dCleanupODEAllDataForThread();
    }
};

} // namespace

void OdeLibrary::Acquire()
{
    const std::lock_guard<std::mutex> lock(gLock);
    if (gUsers++ == 0) {
        dInitODE2(0);
        ++gStarts;
    }
}

void OdeLibrary::Release()
{
    const std::lock_guard<std::mutex> lock(gLock);
    if (gUsers > 0 && --gUsers == 0)
        dCloseODE();
}

void OdeLibrary::PrepareThread()
{
    thread_local ThreadData data;
    const std::lock_guard<std::mutex> lock(gLock);
    if (gUsers == 0 || data.start == gStarts)
        return;
    if (dAllocateODEDataForThread(dAllocateMaskAll) != 0)
        data.start = gStarts;
}

} // namespace GAME
