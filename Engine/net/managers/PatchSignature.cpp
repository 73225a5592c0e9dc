/*
 * Checks a detached Ed25519 signature with OpenSSL. The settings' hexadecimal key is decoded into
 * its raw bytes and wrapped as an EVP public key, then used in one one-shot verify over the whole
 * data. IsPublicKey runs only the decode, so a key passes it exactly when its form would get past
 * Verify's decode.
 */
#include "net/managers/PatchSignature.h"

#include "core/text/TextUtilities.h"

#include <openssl/evp.h>

#include <memory>

namespace GAME {

namespace {

// Reads two digits per byte, high digit first: "1f" gives 1 * 16 + 15 = 31. A text of the wrong
// length, or any character for which HexDigitValue is negative, gives false, and the key is then
// only partly written.
bool DecodeKey(const std::string& hex, unsigned char (&key)[PatchSignature::kPublicKeyBytes])
{
    if (hex.size() != 2 * PatchSignature::kPublicKeyBytes)
        return false;
    for (std::size_t i = 0; i < PatchSignature::kPublicKeyBytes; ++i) {
        const int high = HexDigitValue(hex[2 * i]);
        const int low = HexDigitValue(hex[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        key[i] = static_cast<unsigned char>(high * 16 + low);
    }
    return true;
}

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

} // namespace

bool PatchSignature::IsPublicKey(const std::string& publicKeyHex)
{
    unsigned char key[kPublicKeyBytes];
    return DecodeKey(publicKeyHex, key);
}

bool PatchSignature::Verify(const std::string& publicKeyHex, const void* data, std::size_t length,
                            const void* signature, std::size_t signatureLength)
{
    unsigned char raw[kPublicKeyBytes];
    // A null signature or one of the wrong size is refused before any OpenSSL object is made.
    if (signature == nullptr || signatureLength != kSignatureBytes || !DecodeKey(publicKeyHex, raw))
        return false;
    const std::unique_ptr<EVP_PKEY, KeyDeleter> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw, sizeof raw));
    const std::unique_ptr<EVP_MD_CTX, ContextDeleter> context(EVP_MD_CTX_new());
    // Ed25519 hashes internally, so no digest type is given, and only the one-shot
    // EVP_DigestVerify below can be used with it, not update calls.
    if (key == nullptr || context == nullptr || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // With empty data, a pointer to this static byte is passed, so a null `data` never reaches
    // OpenSSL; with length 0 that byte is not read.
    static const unsigned char kNothing = 0;
    return EVP_DigestVerify(context.get(), static_cast<const unsigned char*>(signature), signatureLength,
                            length > 0 ? static_cast<const unsigned char*>(data) : &kNothing, length) == 1;
}

} // namespace GAME
