#include "net/link/SessionKeyList.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

namespace GAME {

void SessionKeyList::MdContextFree::operator()(EVP_MD_CTX* context) const
{
    EVP_MD_CTX_free(context);
}

SessionKeyList::PaddedKey SessionKeyList::Pad(const std::vector<unsigned char>& key)
{
    constexpr std::size_t kBlock = 64; // SHA-256's block
    unsigned char inner[kBlock] = {};
    unsigned char outer[kBlock] = {};
    for (std::size_t i = 0; i < kBlock; ++i) {
        const unsigned char byte = i < key.size() ? key[i] : 0;
        inner[i] = static_cast<unsigned char>(byte ^ 0x36);
        outer[i] = static_cast<unsigned char>(byte ^ 0x5C);
    }
    PaddedKey padded{MdContext(EVP_MD_CTX_new()), MdContext(EVP_MD_CTX_new())};
    EVP_DigestInit_ex(padded.inner.get(), EVP_sha256(), nullptr);
    EVP_DigestUpdate(padded.inner.get(), inner, kBlock);
    EVP_DigestInit_ex(padded.outer.get(), EVP_sha256(), nullptr);
    EVP_DigestUpdate(padded.outer.get(), outer, kBlock);
    return padded;
}

bool SessionKeyList::Compute(const PaddedKey& padded, EVP_MD_CTX* scratch, const unsigned char* data,
                             std::size_t length, unsigned char (&code)[kCodeBytes])
{
    std::memset(code, 0, sizeof code);
    unsigned char innerHash[kCodeBytes];
    unsigned int size = 0;
    return EVP_MD_CTX_copy_ex(scratch, padded.inner.get()) == 1 && EVP_DigestUpdate(scratch, data, length) == 1 &&
           EVP_DigestFinal_ex(scratch, innerHash, &size) == 1 && EVP_MD_CTX_copy_ex(scratch, padded.outer.get()) == 1 &&
           EVP_DigestUpdate(scratch, innerHash, sizeof innerHash) == 1 && EVP_DigestFinal_ex(scratch, code, &size) == 1;
}

void SessionKeyList::ComputeCode(const std::vector<unsigned char>& key, const unsigned char* data, std::size_t length,
                                 unsigned char (&code)[kCodeBytes])
{
    const PaddedKey padded = Pad(key);
    MdContext scratch(EVP_MD_CTX_new());
    Compute(padded, scratch.get(), data, length, code);
}

SessionKeyList::SessionKeyList(const std::string& defaultKeyText) : scratch_(EVP_MD_CTX_new())
{
    keys_.push_back(MakeDefaultKey(defaultKeyText));
    padded_.push_back(Pad(keys_.back()));
    hasDefaultKey_ = true;
}

SessionKeyList::~SessionKeyList() = default;

std::vector<unsigned char> SessionKeyList::MakeDefaultKey(const std::string& text)
{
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
    padded_.push_back(Pad(keys_.back()));
    ++generation_;
}

void SessionKeyList::KeepNewestSessionKey()
{
    if (keys_.empty())
        return;
    if (keys_.size() > 1)
        hasDefaultKey_ = false;
    keys_.erase(keys_.begin(), keys_.end() - 1);
    padded_.erase(padded_.begin(), padded_.end() - 1);
}

void SessionKeyList::DropDefaultKey()
{
    if (!hasDefaultKey_ || keys_.size() < 2)
        return;
    keys_.erase(keys_.begin());
    padded_.erase(padded_.begin());
    hasDefaultKey_ = false;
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
    std::memset(data + offset, 0, size);
    unsigned char digest[kCodeBytes];
    if (!Compute(padded_[index], scratch_.get(), data, length, digest))
        return;
    std::memcpy(data + offset, digest, std::min(size, kCodeBytes));
}

int SessionKeyList::Check(unsigned char* data, std::size_t length, std::size_t offset, std::size_t size) const
{
    if (offset > length || length - offset < size || size == 0 || size > kCodeBytes)
        return -1;
    unsigned char received[kCodeBytes];
    std::memcpy(received, data + offset, size);
    std::memset(data + offset, 0, size);
    for (std::size_t i = keys_.size(); i-- > 0;) {
        unsigned char digest[kCodeBytes];
        if (Compute(padded_[i], scratch_.get(), data, length, digest) && CRYPTO_memcmp(digest, received, size) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

} // namespace GAME
