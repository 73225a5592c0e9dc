#pragma once

#include "core/EngineApi.h"

#include <cstddef>
#include <string>

namespace GAME {

// The check that a downloaded patch is the publisher's: a detached Ed25519 signature (64 bytes)
// over the whole file, verified with the publisher's public key (32 bytes, written as 64
// hexadecimal digits in the settings). Any thread.
class GAME_API PatchSignature {
public:
    static constexpr std::size_t kSignatureBytes = 64;
    static constexpr std::size_t kPublicKeyBytes = 32;

    // Whether the text is a usable public key.
    static bool IsPublicKey(const std::string& publicKeyHex);
    // True only for a good signature of exactly these bytes under the key.
    static bool Verify(const std::string& publicKeyHex, const void* data, std::size_t length, const void* signature,
                       std::size_t signatureLength);
};

} // namespace GAME
