/*
 * A 256-card permutation is shuffled by a key-driven generator, then stirred once per byte. Each
 * Encrypt or Decrypt feeds both the plain and the cipher byte back into the state. Both sides
 * therefore stay in step only while every byte passes through, in order, with the same key.
 * KeyFromChallenges derives the 8-byte key from the two challenges and the secret before calling
 * Key.
 */
#include "online/browser/ListStreamCipher.h"

#include <cstring>
#include <utility>

namespace GAME {

int ListStreamCipher::KeyRandom(int limit, const unsigned char* key, std::size_t length)
{
    if (limit == 0)
        return 0;
    // The mask is the smallest all-ones value covering limit. For limit 5 it is 7, so candidates
    // are 0 to 7, and values 6 and 7 are retried. The accepted range includes limit itself.
    int mask = 1;
    while (mask < limit)
        mask = (mask << 1) | 1;
    int rounds = 0;
    int value = 0;
    do {
        // Each round consumes one key byte. Wrapping to the key's start also adds the key length
        // into the running sum, so keys that repeat still shift the sequence.
        runningSum_ = static_cast<unsigned char>(cards_[runningSum_] + key[keyPosition_++]);
        if (keyPosition_ >= length) {
            keyPosition_ = 0;
            runningSum_ = static_cast<unsigned char>(runningSum_ + length);
        }
        value = mask & runningSum_;
        // Past eleven rounds the modulo ends the search.
        if (++rounds > 11)
            value %= limit;
    } while (value > limit);
    return value;
}

void ListStreamCipher::Key(const unsigned char* key, std::size_t length)
{
    static const unsigned char kZero = 0;
    // An empty or missing key keys with one zero byte, so the loops below always have a byte to
    // read.
    if (key == nullptr || length == 0) {
        key = &kZero;
        length = 1;
    }
    for (int i = 0; i < 256; ++i)
        cards_[i] = static_cast<unsigned char>(i);
    keyPosition_ = 0;
    runningSum_ = 0;
    // Each card from the top down swaps with one at or below it. KeyRandom(0) returns 0 without
    // touching the key.
    for (int i = 255; i >= 0; --i)
        std::swap(cards_[i], cards_[KeyRandom(i, key, length)]);
    rotor_ = cards_[1];
    ratchet_ = cards_[3];
    avalanche_ = cards_[5];
    lastPlain_ = cards_[7];
    // The final running sum of the shuffle picks the starting last-cipher card, so this line must
    // follow the loop.
    lastCipher_ = cards_[runningSum_];
}

void ListStreamCipher::KeyFromChallenges(const unsigned char clientChallenge[8], const unsigned char* serverChallenge,
                                         std::size_t serverLength, const char* secretKey)
{
    unsigned char work[8];
    std::memcpy(work, clientChallenge, sizeof work);
    const std::size_t keyLength = secretKey != nullptr ? std::strlen(secretKey) : 0;
    // Each server byte mixes into one work byte. For i = 3 and secret byte 10, the position is 30
    // % 8 = 6, so work[6] ^= work[3] ^ server[3]. With an empty secret, every position is 0.
    for (std::size_t i = 0; i < serverLength; ++i) {
        const unsigned char keyByte = keyLength > 0 ? static_cast<unsigned char>(secretKey[i % keyLength]) : 0;
        const std::size_t position = (keyByte * i) % 8;
        work[position] ^= static_cast<unsigned char>(work[i % 8] ^ serverChallenge[i]);
    }
    Key(work, sizeof work);
}

unsigned char ListStreamCipher::Stir()
{
    // Rotor, ratchet and the other indices are unsigned char, so they wrap at 256 and always index
    // inside the cards.
    ratchet_ = static_cast<unsigned char>(ratchet_ + cards_[rotor_++]);
    const unsigned char swap = cards_[lastCipher_];
    cards_[lastCipher_] = cards_[ratchet_];
    cards_[ratchet_] = cards_[lastPlain_];
    cards_[lastPlain_] = cards_[rotor_];
    cards_[rotor_] = swap;
    avalanche_ = static_cast<unsigned char>(avalanche_ + cards_[swap]);
    return cards_[static_cast<unsigned char>(cards_[avalanche_] + cards_[rotor_])] ^
           cards_[cards_[static_cast<unsigned char>(cards_[lastPlain_] + cards_[ratchet_] + cards_[lastCipher_])]];
}

unsigned char ListStreamCipher::Decrypt(unsigned char cipher)
{
    const unsigned char plain = cipher ^ Stir();
    // Both directions record the same plain/cipher pair, which is why decrypting mirrors the
    // sender's encrypting state byte for byte.
    lastPlain_ = plain;
    lastCipher_ = cipher;
    return plain;
}

unsigned char ListStreamCipher::Encrypt(unsigned char plain)
{
    const unsigned char cipher = plain ^ Stir();
    lastPlain_ = plain;
    lastCipher_ = cipher;
    return cipher;
}

void ListStreamCipher::Decrypt(unsigned char* bytes, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = Decrypt(bytes[i]);
}

void ListStreamCipher::Encrypt(unsigned char* bytes, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = Encrypt(bytes[i]);
}

} // namespace GAME
