/*
 * Builds the challenge answer in one pass. ChallengeCipher mixes a 256-byte state from the secret
 * key, and each challenge byte goes through Apply in order. Every three cipher bytes become four
 * Base64 characters. The cipher state carries from byte to byte, so the bytes must be applied in
 * challenge order.
 */
#include "online/QueryReportChallenge.h"

#include <cstring>
#include <utility>

namespace GAME {

namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

class ChallengeCipher {
public:
    explicit ChallengeCipher(const char* key)
    {
        for (int i = 0; i < 256; ++i)
            state_[i] = static_cast<unsigned char>(i);
        const std::size_t keyLength = key != nullptr ? std::strlen(key) : 0;
        unsigned char j = 0;
        for (int i = 0; i < 256; ++i) {
            // An empty key schedules with zero bytes.
            const unsigned char keyByte = keyLength > 0 ? static_cast<unsigned char>(key[i % keyLength]) : 0;
            j = static_cast<unsigned char>(j + state_[i] + keyByte);
            std::swap(state_[i], state_[j]);
        }
    }

    unsigned char Apply(unsigned char byte)
    {
        // The index moves by the data byte plus one, so the keystream depends on the challenge
        // itself.
        i_ = static_cast<unsigned char>(i_ + byte + 1);
        j_ = static_cast<unsigned char>(j_ + state_[i_]);
        std::swap(state_[i_], state_[j_]);
        return byte ^ state_[static_cast<unsigned char>(state_[i_] + state_[j_])];
    }

private:
    unsigned char state_[256];
    unsigned char i_ = 0;
    unsigned char j_ = 0;
};

} // namespace

std::size_t QueryReportChallengeResponse(const char* secretKey, const unsigned char* challenge, std::size_t length,
                                         char* out, std::size_t outBytes)
{
    ChallengeCipher cipher(secretKey);
    std::size_t written = 0;
    std::size_t characters = 0;
    auto put = [&](char c) {
        // Keeps the last byte for the NUL but still counts characters, so a return of outBytes or
        // more shows that the answer was cut.
        if (written + 1 < outBytes)
            out[written++] = c;
        ++characters;
    };
    for (std::size_t at = 0; at < length; at += 3) {
        // Zero fill: a one-byte challenge still gives four characters, and the last two come from
        // zero bits.
        unsigned char group[3] = {};
        for (std::size_t k = 0; k < 3 && at + k < length; ++k)
            group[k] = cipher.Apply(challenge[at + k]);
        put(kBase64[group[0] >> 2]);
        put(kBase64[((group[0] & 0x03) << 4) | (group[1] >> 4)]);
        put(kBase64[((group[1] & 0x0F) << 2) | (group[2] >> 6)]);
        put(kBase64[group[2] & 0x3F]);
    }
    if (outBytes > 0)
        out[written] = '\0';
    return characters;
}

} // namespace GAME
