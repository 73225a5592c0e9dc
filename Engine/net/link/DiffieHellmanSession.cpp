/*
 * Runs finite-field Diffie-Hellman through OpenSSL's EVP interface, and each session owns one
 * EVP_PKEY key pair. The default constructor makes that pair in the ffdhe2048 group and the bits
 * constructor in freshly generated parameters. The parameter-block constructor makes it only in an
 * accepted group whose prime the received block matches. Numbers travel as a 32-bit count followed
 * by the big-endian magnitude. One side sends WriteParameters and WritePublicKey, the other builds
 * a session from the parameters, and each side passes the other's public block to
 * ComputeSharedKey. A session whose key_ stayed null fails every write and compute.
 */
#include "net/link/DiffieHellmanSession.h"

#include "core/system/Log.h"
#include "net/packets/NetPacketHeader.h"

#include <openssl/bn.h>
#include <openssl/dh.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <algorithm>
#include <memory>
#include <string>

namespace GAME {

namespace {

// Cap on a received number's length, checked by ReadNumber before any bytes are copied.
constexpr std::size_t kMaximumNumberBytes = DiffieHellmanSession::kMaximumPrimeBits / 8;

// Deleters for the OpenSSL handles, so each handle is freed on every early return of the functions
// below.
struct BnFree {
    void operator()(BIGNUM* number) const { BN_free(number); }
};
struct CtxFree {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ParamFree {
    void operator()(OSSL_PARAM* params) const { OSSL_PARAM_free(params); }
};
struct BuildFree {
    void operator()(OSSL_PARAM_BLD* build) const { OSSL_PARAM_BLD_free(build); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
using Ctx = std::unique_ptr<EVP_PKEY_CTX, CtxFree>;
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Params = std::unique_ptr<OSSL_PARAM, ParamFree>;
using Build = std::unique_ptr<OSSL_PARAM_BLD, BuildFree>;

Bn ToBn(const std::vector<unsigned char>& magnitude)
{
    // Reads the bytes as an unsigned big-endian magnitude; null only if allocation fails.
    return Bn(BN_bin2bn(magnitude.data(), static_cast<int>(magnitude.size()), nullptr));
}

std::vector<unsigned char> FromBn(const BIGNUM* number)
{
    // BN_bn2bin writes the minimal big-endian form with no leading zero bytes, and zero gives an
    // empty vector.
    std::vector<unsigned char> magnitude(static_cast<std::size_t>(BN_num_bytes(number)));
    BN_bn2bin(number, magnitude.data());
    return magnitude;
}

Bn GetParam(const EVP_PKEY* key, const char* name)
{
    BIGNUM* number = nullptr;
    // The caller owns the returned number; null when the key lacks the parameter.
    if (EVP_PKEY_get_bn_param(key, name, &number) != 1)
        return nullptr;
    return Bn(number);
}

// 2 <= value <= p - 2
bool InRange(const BIGNUM* value, const BIGNUM* prime)
{
    Bn upper(BN_dup(prime));
    if (upper == nullptr || !BN_sub_word(upper.get(), 2))
        return false;
    // For p = 23 this accepts 2 through 21 and refuses 0, 1 and 22 (p - 1).
    return !BN_is_negative(value) && BN_cmp(value, BN_value_one()) > 0 && BN_cmp(value, upper.get()) <= 0;
}

EVP_PKEY* GenerateFrom(EVP_PKEY_CTX* context)
{
    EVP_PKEY* key = nullptr;
    // The context must already hold domain parameters; on failure no key is returned.
    if (EVP_PKEY_keygen_init(context) != 1 || EVP_PKEY_generate(context, &key) != 1)
        return nullptr;
    return key;
}

// A key pair in a group the library knows by name; such keys use the group's short private
// exponent, so that the key work stays small.
EVP_PKEY* GenerateInNamedGroup(const char* name)
{
    Ctx context(EVP_PKEY_CTX_new_from_name(nullptr, "DH", nullptr));
    if (context == nullptr || EVP_PKEY_keygen_init(context.get()) != 1)
        return nullptr;
    // Copied because the parameter constructor takes a non-const buffer; size 0 lets OpenSSL take
    // the length from the string.
    std::string group(name);
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group.data(), 0),
        OSSL_PARAM_construct_end(),
    };
    EVP_PKEY* key = nullptr;
    if (EVP_PKEY_CTX_set_params(context.get(), params) != 1 || EVP_PKEY_generate(context.get(), &key) != 1)
        return nullptr;
    return key;
}

// The groups a received parameter block may name: the one the engine's own clients send. They
// are known by value, so that no request can make this side test or use a group of its choosing
// (any odd number would otherwise cost a search for its structure and a full-length exponent).
constexpr const char* kAcceptedGroups[] = {"ffdhe2048"};

struct KnownGroup {
    const char* name;
    // The group's prime, read once from the library; FindKnownGroup requires generator 2 alongside
    // it.
    Bn prime;
};

// The domain parameters of a group the library knows by name: its prime and generator, no key
// pair (generating one only to read the prime would cost a connect request's frame the key work).
Key NamedGroupParameters(const char* name)
{
    Ctx context(EVP_PKEY_CTX_new_from_name(nullptr, "DH", nullptr));
    std::string group(name);
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group.data(), 0),
        OSSL_PARAM_construct_end(),
    };
    EVP_PKEY* parameters = nullptr;
    // A null context is caught here too, and the unique_ptr frees the context on every path.
    if (context == nullptr || EVP_PKEY_fromdata_init(context.get()) != 1 ||
        EVP_PKEY_fromdata(context.get(), &parameters, EVP_PKEY_KEY_PARAMETERS, params) != 1)
        return nullptr;
    return Key(parameters);
}

const std::vector<KnownGroup>& KnownGroups()
{
    // Built once, on first use; a group whose prime cannot be read is left out and so is never
    // accepted.
    static const std::vector<KnownGroup> groups = [] {
        std::vector<KnownGroup> made;
        for (const char* name : kAcceptedGroups) {
            Key parameters = NamedGroupParameters(name);
            Bn prime = parameters != nullptr ? GetParam(parameters.get(), OSSL_PKEY_PARAM_FFC_P) : nullptr;
            if (prime != nullptr)
                made.push_back(KnownGroup{name, std::move(prime)});
        }
        return made;
    }();
    return groups;
}

// The name of the accepted group with this generator and prime, or null.
const char* FindKnownGroup(const BIGNUM* generator, const BIGNUM* prime)
{
    // The generator is compared first and must be exactly 2.
    if (!BN_is_word(generator, 2))
        return nullptr;
    for (const KnownGroup& group : KnownGroups()) {
        // The primes must match in full by value; a prime that differs anywhere is refused.
        if (BN_cmp(group.prime.get(), prime) == 0)
            return group.name;
    }
    return nullptr;
}

} // namespace

DiffieHellmanSession::DiffieHellmanSession()
{
    // On failure key_ stays null, so every later write or compute returns false.
    key_ = GenerateInNamedGroup(kAcceptedGroups[0]);
    if (key_ == nullptr)
        LogMessage(LOG_ERROR, "Diffie-Hellman key generation failed.");
}

DiffieHellmanSession::DiffieHellmanSession(int bits)
{
    // Out-of-range sizes leave key_ null.
    if (bits < kMinimumPrimeBits || bits > kMaximumPrimeBits)
        return;
    // Generate until the library's check passes.
    for (int attempt = 0; attempt < 8 && key_ == nullptr; ++attempt) {
        Ctx context(EVP_PKEY_CTX_new_from_name(nullptr, "DH", nullptr));
        EVP_PKEY* generated = nullptr;
        // A setup or generation failure ends the constructor at once, with no further attempt.
        if (context == nullptr || EVP_PKEY_paramgen_init(context.get()) != 1 ||
            EVP_PKEY_CTX_set_dh_paramgen_prime_len(context.get(), bits) != 1 ||
            EVP_PKEY_CTX_set_dh_paramgen_generator(context.get(), 2) != 1 ||
            EVP_PKEY_paramgen(context.get(), &generated) != 1)
            return;
        Key domain(generated);
        Ctx check(EVP_PKEY_CTX_new_from_pkey(nullptr, domain.get(), nullptr));
        // Parameters failing the check are dropped and fresh ones generated, for up to eight
        // rounds; if every round fails, key_ stays null.
        if (check == nullptr || EVP_PKEY_param_check(check.get()) != 1)
            continue;
        // A key that fails to generate leaves key_ null, so the loop tries again.
        key_ = GenerateFrom(check.get());
    }
}

DiffieHellmanSession::DiffieHellmanSession(const unsigned char* parameterBlock, std::size_t size)
{
    if (parameterBlock == nullptr)
        return;
    const unsigned char* at = parameterBlock;
    const unsigned char* const end = parameterBlock + size;
    std::vector<unsigned char> generatorBytes;
    std::vector<unsigned char> primeBytes;
    // Generator first, then prime, the order WriteParameters writes; bytes after the prime are
    // ignored.
    if (!ReadNumber(at, end, generatorBytes) || !ReadNumber(at, end, primeBytes))
        return;
    Bn generator = ToBn(generatorBytes);
    Bn prime = ToBn(primeBytes);
    if (generator == nullptr || prime == nullptr)
        return;
    // The received numbers are only compared: the key comes from the library's own group, never
    // from values in the block.
    const char* group = FindKnownGroup(generator.get(), prime.get());
    if (group == nullptr)
        return;
    key_ = GenerateInNamedGroup(group);
}

// Parses and matches the block exactly as the constructor does but generates no key, so a block
// can be vetted before any key work.
bool DiffieHellmanSession::IsAcceptedGroup(const unsigned char* parameterBlock, std::size_t size)
{
    if (parameterBlock == nullptr)
        return false;
    const unsigned char* at = parameterBlock;
    std::vector<unsigned char> generatorBytes;
    std::vector<unsigned char> primeBytes;
    if (!ReadNumber(at, parameterBlock + size, generatorBytes) || !ReadNumber(at, parameterBlock + size, primeBytes))
        return false;
    Bn generator = ToBn(generatorBytes);
    Bn prime = ToBn(primeBytes);
    return generator != nullptr && prime != nullptr && FindKnownGroup(generator.get(), prime.get()) != nullptr;
}

void DiffieHellmanSession::PrepareKeyExchange()
{
    // Fills the static group table, then runs one complete exchange of a temporary session against
    // its own public value; every result is discarded.
    KnownGroups();
    DiffieHellmanSession session;
    std::vector<unsigned char> publicKey;
    std::vector<unsigned char> secret;
    if (session.WritePublicKey(publicKey))
        session.ComputeSharedKey(publicKey.data(), publicKey.size(), secret);
}

DiffieHellmanSession::~DiffieHellmanSession()
{
    Free();
}

void DiffieHellmanSession::Free()
{
    // EVP_PKEY_free accepts null, so Free may run twice, as the destructor does after an explicit
    // call.
    EVP_PKEY_free(key_);
    key_ = nullptr;
}

bool DiffieHellmanSession::WriteParameters(std::vector<unsigned char>& out) const
{
    out.clear();
    if (key_ == nullptr)
        return false;
    Bn prime = GetParam(key_, OSSL_PKEY_PARAM_FFC_P);
    Bn generator = GetParam(key_, OSSL_PKEY_PARAM_FFC_G);
    if (prime == nullptr || generator == nullptr)
        return false;
    // Generator before prime, matching what the parameter-block constructor and IsAcceptedGroup
    // read.
    AppendNumber(out, FromBn(generator.get()));
    AppendNumber(out, FromBn(prime.get()));
    return true;
}

bool DiffieHellmanSession::WritePublicKey(std::vector<unsigned char>& out) const
{
    out.clear();
    if (key_ == nullptr)
        return false;
    Bn publicValue = GetParam(key_, OSSL_PKEY_PARAM_PUB_KEY);
    if (publicValue == nullptr)
        return false;
    AppendNumber(out, FromBn(publicValue.get()));
    return true;
}

bool DiffieHellmanSession::ComputeSharedKey(const unsigned char* peerPublicKeyBlock, std::size_t size,
                                            std::vector<unsigned char>& out)
{
    out.clear();
    if (key_ == nullptr || peerPublicKeyBlock == nullptr)
        return false;
    const unsigned char* at = peerPublicKeyBlock;
    std::vector<unsigned char> peerBytes;
    // Bytes after the first number are ignored.
    if (!ReadNumber(at, peerPublicKeyBlock + size, peerBytes))
        return false;
    Bn peerValue = ToBn(peerBytes);
    Bn prime = GetParam(key_, OSSL_PKEY_PARAM_FFC_P);
    // An unreadable or out-of-range value is refused before any key is built from it.
    if (peerValue == nullptr || prime == nullptr || !InRange(peerValue.get(), prime.get())) {
        LogMessage(LOG_WARNING, "Refused Diffie-Hellman public value.");
        return false;
    }

    // The peer's key in exactly our group, so that the library sees equal parameters.
    OSSL_PARAM* domainParams = nullptr;
    if (EVP_PKEY_todata(key_, EVP_PKEY_KEY_PARAMETERS, &domainParams) != 1)
        return false;
    Params domain(domainParams);
    Build build(OSSL_PARAM_BLD_new());
    if (build == nullptr || OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_PUB_KEY, peerValue.get()) != 1)
        return false;
    Params publicParams(OSSL_PARAM_BLD_to_param(build.get()));
    if (publicParams == nullptr)
        return false;
    // The merged list points into domain and publicParams rather than copying their values, so
    // both stay alive until EVP_PKEY_fromdata has read it.
    Params merged(OSSL_PARAM_merge(domain.get(), publicParams.get()));
    Ctx fromData(EVP_PKEY_CTX_new_from_name(nullptr, "DH", nullptr));
    EVP_PKEY* peer = nullptr;
    if (merged == nullptr || fromData == nullptr || EVP_PKEY_fromdata_init(fromData.get()) != 1 ||
        EVP_PKEY_fromdata(fromData.get(), &peer, EVP_PKEY_PUBLIC_KEY, merged.get()) != 1)
        return false;
    Key peerKey(peer);

    // The range check above is what the group asks of a peer's value: with a safe prime, the
    // library's further test (a full-length exponentiation, most of the key work) could only
    // tell the parity of a key pair made for this one session.
    Ctx derive(EVP_PKEY_CTX_new_from_pkey(nullptr, key_, nullptr));
    std::size_t length = 0;
    if (derive == nullptr || EVP_PKEY_derive_init(derive.get()) != 1 ||
        EVP_PKEY_derive_set_peer_ex(derive.get(), peerKey.get(), 0) != 1 ||
        EVP_PKEY_derive(derive.get(), nullptr, &length) != 1) {
        LogMessage(LOG_WARNING, "Refused Diffie-Hellman public value.");
        return false;
    }
    const std::size_t primeBytes = static_cast<std::size_t>(BN_num_bytes(prime.get()));
    // The buffer holds the larger of the prime's byte length and the reported length, which is 256
    // bytes for the 2048-bit group.
    out.assign(std::max(primeBytes, length), 0);
    if (EVP_PKEY_derive(derive.get(), out.data(), &length) != 1) {
        // Nothing partial is handed back on failure.
        out.clear();
        return false;
    }
    return true;
}

bool DiffieHellmanSession::ReadNumber(const unsigned char*& at, const unsigned char* end,
                                      std::vector<unsigned char>& magnitude)
{
    // Needs at least the 4-byte count; a null cursor or an end before the cursor fails.
    if (at == nullptr || end < at || static_cast<std::size_t>(end - at) < 4)
        return false;
    const std::uint32_t count = LoadLittleEndian32(at);
    // Comparing with the bytes left minus 4 avoids forming a pointer past end. For example, with
    // 10 bytes left a count of 6 is taken and moves at to end, while a count of 7 is refused.
    if (count == 0 || count > kMaximumNumberBytes || count > static_cast<std::size_t>(end - at) - 4)
        return false;
    magnitude.assign(at + 4, at + 4 + count);
    // The cursor moves only on success, so a failed read leaves it at the count.
    at += 4 + count;
    return true;
}

void DiffieHellmanSession::AppendNumber(std::vector<unsigned char>& out, const std::vector<unsigned char>& magnitude)
{
    unsigned char count[4];
    StoreLittleEndian32(count, static_cast<std::uint32_t>(magnitude.size()));
    out.insert(out.end(), count, count + 4);
    // A 3-byte magnitude appends 7 bytes: its count, then the bytes.
    out.insert(out.end(), magnitude.begin(), magnitude.end());
}

} // namespace GAME
