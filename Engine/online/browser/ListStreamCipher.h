#pragma once

#include "core/EngineApi.h"

#include <cstddef>

namespace GAME {

// The byte stream cipher of the list master's stream: a card permutation stirred by every byte,
// keyed from the game's secret and the two challenges. It obscures the stream; it authenticates
// nothing, so what it decrypts is still untrusted input. The client only decrypts; the project's
// list master encrypts. Bytes must go through in stream order. One thread at a time.
class GAME_API ListStreamCipher {
public:
    // Keys with `length` bytes (at least 1).
    void Key(const unsigned char* key, std::size_t length);
    // Mixes the server challenge into the 8-byte client challenge under the secret key, then keys
    // with the result; an empty server challenge keys with the client challenge itself.
    void KeyFromChallenges(const unsigned char clientChallenge[8], const unsigned char* serverChallenge,
                           std::size_t serverLength, const char* secretKey);

    unsigned char Decrypt(unsigned char cipher);
    unsigned char Encrypt(unsigned char plain);
    void Decrypt(unsigned char* bytes, std::size_t length);
    void Encrypt(unsigned char* bytes, std::size_t length);

private:
    int KeyRandom(int limit, const unsigned char* key, std::size_t length);
    // Steps 1 to 3 of a byte: advance and stir the cards; then the keystream byte.
    unsigned char Stir();

    unsigned char cards_[256] = {};
    unsigned char rotor_ = 0;
    unsigned char ratchet_ = 0;
    unsigned char avalanche_ = 0;
    unsigned char lastPlain_ = 0;
    unsigned char lastCipher_ = 0;
    // Keying state.
    std::size_t keyPosition_ = 0;
    unsigned char runningSum_ = 0;
};

} // namespace GAME
