#pragma once

#include <memory>
#include <string>

typedef struct evp_pkey_st EVP_PKEY;

namespace GAME::TestSupport {

// An Ed25519 key pair made at run time, to sign test patches.
class TestSigningKey {
public:
    TestSigningKey();
    ~TestSigningKey();
    TestSigningKey(const TestSigningKey&) = delete;
    TestSigningKey& operator=(const TestSigningKey&) = delete;

    // The public key as 64 hexadecimal digits (the patch key setting).
    std::string PublicKeyHex() const;
    // The 64-byte signature of the bytes.
    std::string Sign(const std::string& bytes) const;

private:
    EVP_PKEY* key_;
};

} // namespace GAME::TestSupport
