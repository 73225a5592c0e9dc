/*
 * Signs and checks packets with HMAC-SHA256 under a list of keys: the first is the MD5 digest of
 * shared text, and later ones are session keys appended after exchanges. Sign uses the newest key.
 * Check tries every key from newest to oldest and reports which one matched, so packets under an
 * older key stay valid until KeepNewestSessionKey or DropDefaultKey prunes the list.
 */
#include "net/SessionKeyList.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cstring>

namespace GAME {

namespace {

constexpr std::size_t kDigestBytes = 32; // SHA-256

bool ComputeCode(const std::vector<unsigned char>& key, const unsigned char* data, std::size_t length,
                 unsigned char (&digest)[kDigestBytes])
{
    unsigned int digestLength = 0;
    // Zeroed first so a failed HMAC leaves no stale bytes in the caller's buffer.
    std::memset(digest, 0, sizeof digest);
    return HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), data, length, digest, &digestLength) != nullptr;
}

} // namespace

SessionKeyList::SessionKeyList(const std::string& defaultKeyText)
{
    keys_.push_back(MakeDefaultKey(defaultKeyText));
    hasDefaultKey_ = true;
}

std::vector<unsigned char> SessionKeyList::MakeDefaultKey(const std::string& text)
{
    std::vector<unsigned char> key(EVP_MAX_MD_SIZE, 0);
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), key.data(), &length, EVP_md5(), nullptr);
    // Trimmed to the digest's real length, 16 bytes for MD5.
    key.resize(length);
    return key;
}

void SessionKeyList::AddSessionKey(const std::vector<unsigned char>& key)
{
    const std::size_t length = std::min(key.size(), kMaxKeyBytes);
    keys_.emplace_back(key.begin(), key.begin() + static_cast<std::ptrdiff_t>(length));
}

void SessionKeyList::KeepNewestSessionKey()
{
    if (keys_.empty())
        return;
    // With a single key, that key is kept along with its default-key flag.
    if (keys_.size() > 1)
        hasDefaultKey_ = false;
    keys_.erase(keys_.begin(), keys_.end() - 1);
}

void SessionKeyList::DropDefaultKey()
{
    if (!hasDefaultKey_ || keys_.size() < 2)
        return;
    keys_.erase(keys_.begin());
    hasDefaultKey_ = false;
}

void SessionKeyList::Sign(unsigned char* data, std::size_t length, std::size_t offset, std::size_t size) const
{
    // Rejects a field that would reach past the buffer, testing length - offset so that no sum
    // overflows.
    if (keys_.empty() || offset > length || length - offset < size)
        return;
    // The field is zeroed before hashing, as Check does, so both sides compute over the same
    // bytes.
    std::memset(data + offset, 0, size);
    unsigned char digest[kDigestBytes];
    if (!ComputeCode(keys_.back(), data, length, digest))
        return;
    std::memcpy(data + offset, digest, std::min(size, kDigestBytes));
}

int SessionKeyList::Check(unsigned char* data, std::size_t length, std::size_t offset, std::size_t size) const
{
    if (offset > length || length - offset < size || size == 0 || size > kDigestBytes)
        return -1;
    unsigned char received[kDigestBytes];
    std::memcpy(received, data + offset, size);
    // The field stays zeroed in data after the call, whatever the result.
    std::memset(data + offset, 0, size);
    for (std::size_t i = keys_.size(); i-- > 0;) {
        unsigned char digest[kDigestBytes];
        if (ComputeCode(keys_[i], data, length, digest) && CRYPTO_memcmp(digest, received, size) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

} // namespace GAME
