/*
 * Holds one Ed25519 key made by OpenSSL and freed in the destructor, and offers its raw public key
 * as lowercase hex and one-shot signatures of byte strings.
 */
#include "TestSigningKey.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace GAME::TestSupport {

TestSigningKey::TestSigningKey() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"))
{
    if (key_ == nullptr)
        throw std::runtime_error("test signing key");
}

TestSigningKey::~TestSigningKey()
{
    EVP_PKEY_free(key_);
}

std::string TestSigningKey::PublicKeyHex() const
{
    unsigned char raw[32];
    std::size_t length = sizeof raw;
    EVP_PKEY_get_raw_public_key(key_, raw, &length);
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    // Each byte becomes two digits, high half first: 0xA3 gives "a3", so 32 bytes give 64 digits.
    for (std::size_t i = 0; i < length; ++i) {
        hex += kHex[raw[i] >> 4];
        hex += kHex[raw[i] & 0x0F];
    }
    return hex;
}

std::string TestSigningKey::Sign(const std::string& bytes) const
{
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    std::string signature(64, '\0');
    std::size_t length = signature.size();
    // Ed25519 takes no digest and signs in a single EVP_DigestSign call, so the digest and engine
    // arguments are null. The context is freed before the throw on either path.
    const bool signed_ = context != nullptr && EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key_) == 1 &&
                         EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &length,
                                        reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) == 1;
    EVP_MD_CTX_free(context);
    if (!signed_)
        throw std::runtime_error("test signature");
    return signature;
}

} // namespace GAME::TestSupport
