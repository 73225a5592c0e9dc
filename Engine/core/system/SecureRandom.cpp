#include "core/system/SecureRandom.h"

#include <random>

#include <sys/random.h>

namespace GAME {

void GetSecureRandomBytes(void* buffer, std::size_t count)
{
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::size_t filled = 0;
    while (filled < count) {
        const ssize_t got = getrandom(bytes + filled, count - filled, 0);
        if (got <= 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    if (filled == count)
        return;
    // getrandom does not fail for small requests once the kernel pool is ready; should it ever,
    // the standard library's device still reads the kernel's source.
    std::random_device device;
    for (; filled < count; ++filled)
        bytes[filled] = static_cast<unsigned char>(device());
}

} // namespace GAME
