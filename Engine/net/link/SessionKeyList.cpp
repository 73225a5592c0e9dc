/*
 * Derives the link's HMAC-SHA-256 keys and signs and checks datagrams with them. Each key is
 * stored twice, as its raw bytes in keys_ and as precomputed pad states in padded_, at the same
 * index, and every add or erase touches both vectors together. The default key comes first and
 * only ever leaves through RetireDefaultKey, which keeps its pad states in retiredDefault_ so that
 * Check can still recognise it. Signing zeroes the code field before hashing, and Check zeroes it
 * before comparing, so both hash the same bytes.
 */
#include "net/link/SessionKeyList.h"

// Every datagram is signed or checked: its hash must not allocate. The low-level SHA-256 state is
// a plain struct that copies for free, where the EVP interface allocates on every copy of a hash
// state.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstring>

namespace GAME {

struct SessionKeyList::PaddedKey {
    SHA256_CTX inner;
    SHA256_CTX outer;
};

SessionKeyList::PaddedKey SessionKeyList::Pad(const std::vector<unsigned char>& key)
{
    // HMAC pads the key to one block: a key shorter than 64 bytes is filled with zeros, and bytes
    // past the 64th are not read.
    constexpr std::size_t kBlock = 64; // SHA-256's block
    unsigned char inner[kBlock] = {};
    unsigned char outer[kBlock] = {};
    for (std::size_t i = 0; i < kBlock; ++i) {
        const unsigned char byte = i < key.size() ? key[i] : 0;
        // These are HMAC's inner and outer pad bytes, XORed into each key byte.
        inner[i] = static_cast<unsigned char>(byte ^ 0x36);
        outer[i] = static_cast<unsigned char>(byte ^ 0x5C);
    }
    PaddedKey padded;
    SHA256_Init(&padded.inner);
    SHA256_Update(&padded.inner, inner, kBlock);
    SHA256_Init(&padded.outer);
    SHA256_Update(&padded.outer, outer, kBlock);
    // The pad buffers hold key-derived bytes; only the two hash states leave this function.
    OPENSSL_cleanse(inner, sizeof inner);
    OPENSSL_cleanse(outer, sizeof outer);
    return padded;
}

void SessionKeyList::Compute(const PaddedKey& padded, const unsigned char* data, std::size_t length,
                             unsigned char (&code)[kCodeBytes])
{
    // Copying the struct continues from the already-hashed inner pad without hashing it again.
    SHA256_CTX state = padded.inner;
    unsigned char innerHash[kCodeBytes];
    SHA256_Update(&state, data, length);
    SHA256_Final(innerHash, &state);
    state = padded.outer;
    SHA256_Update(&state, innerHash, sizeof innerHash);
    SHA256_Final(code, &state);
}

void SessionKeyList::ComputeCode(const std::vector<unsigned char>& key, const unsigned char* data, std::size_t length,
                                 unsigned char (&code)[kCodeBytes])
{
    Compute(Pad(key), data, length, code);
}

SessionKeyList::SessionKeyList(const std::string& defaultKeyText)
{
    keys_.push_back(MakeDefaultKey(defaultKeyText));
    padded_.push_back(std::make_unique<PaddedKey>(Pad(keys_.back())));
    hasDefaultKey_ = true;
}

SessionKeyList::~SessionKeyList() = default;

std::vector<unsigned char> SessionKeyList::MakeDefaultKey(const std::string& text)
{
    // The buffer takes the largest digest; it is then cut to the length that EVP_Digest reports,
    // which is 16 for MD5.
    std::vector<unsigned char> key(EVP_MAX_MD_SIZE, 0);
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), key.data(), &length, EVP_md5(), nullptr);
    key.resize(length);
    return key;
}

void SessionKeyList::AddSessionKey(const std::vector<unsigned char>& key)
{
    const std::size_t length = std::min(key.size(), kMaxKeyBytes);
    keys_.emplace_back(key.begin(), key.begin() + static_cast<std::ptrdiff_t>(length));
    padded_.push_back(std::make_unique<PaddedKey>(Pad(keys_.back())));
    // A key is padded once when it is added, never per datagram.
    ++generation_;
}

void SessionKeyList::RetireDefaultKey()
{
    // The slot is left holding null; each caller erases it right after, so no index points at an
    // empty state.
    retiredDefault_ = std::move(padded_.front());
    hasDefaultKey_ = false;
}

void SessionKeyList::KeepNewestSessionKey()
{
    if (keys_.size() < 2)
        return;
    if (hasDefaultKey_)
        RetireDefaultKey();
    // With [default, s1, s2], the default goes to retiredDefault_ and s1 is erased, leaving [s2].
    // The generation does not change.
    keys_.erase(keys_.begin(), keys_.end() - 1);
    padded_.erase(padded_.begin(), padded_.end() - 1);
}

void SessionKeyList::DropDefaultKey()
{
    // A default key that stands alone is kept, so the list never becomes empty.
    if (!hasDefaultKey_ || keys_.size() < 2)
        return;
    RetireDefaultKey();
    keys_.erase(keys_.begin());
    padded_.erase(padded_.begin());
}

void SessionKeyList::Sign(unsigned char* data, std::size_t length, std::size_t offset, std::size_t size) const
{
    if (!keys_.empty())
        SignWithKey(keys_.size() - 1, data, length, offset, size);
}

void SessionKeyList::SignWithKey(std::size_t index, unsigned char* data, std::size_t length, std::size_t offset,
                                 std::size_t size) const
{
    if (index >= keys_.size() || offset > length || length - offset < size)
        return;
    // The field is zeroed before hashing so that the code covers the datagram as Check sees it
    // after zeroing.
    std::memset(data + offset, 0, size);
    unsigned char digest[kCodeBytes];
    Compute(*padded_[index], data, length, digest);
    // With a size of 16, only the digest's first 16 bytes are written.
    std::memcpy(data + offset, digest, std::min(size, kCodeBytes));
}

int SessionKeyList::Check(unsigned char* data, std::size_t length, std::size_t offset, std::size_t size) const
{
    if (offset > length || length - offset < size || size == 0 || size > kCodeBytes)
        return -1;
    unsigned char received[kCodeBytes];
    // The received code is saved before zeroing, because the zeroed bytes are what each key
    // hashes.
    std::memcpy(received, data + offset, size);
    std::memset(data + offset, 0, size);
    // The unsigned countdown tests from the newest key to index 0 and skips the loop on an empty
    // list. The newest key is tried first because it signs current traffic.
    for (std::size_t i = keys_.size(); i-- > 0;) {
        unsigned char digest[kCodeBytes];
        Compute(*padded_[i], data, length, digest);
        // CRYPTO_memcmp takes the same time wherever the bytes differ.
        if (CRYPTO_memcmp(digest, received, size) == 0)
            return static_cast<int>(i);
    }
    if (retiredDefault_ != nullptr) {
        unsigned char digest[kCodeBytes];
        Compute(*retiredDefault_, data, length, digest);
        if (CRYPTO_memcmp(digest, received, size) == 0)
            return kRetiredDefaultKey;
    }
    return -1;
}

} // namespace GAME
