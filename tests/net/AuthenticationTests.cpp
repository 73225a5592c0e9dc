/*
 * Exercises the link's authentication: SessionKeyList signs a datagram by writing a keyed code
 * into a byte range and checks it against every key it holds, and DiffieHellmanSession trades a
 * parameter block and public values so two sides agree on a secret. Every datagram comes from a
 * heartbeat packet, and every sign and check uses the code range at offset 8, length 8. The
 * checks' results read as the index of the key that passed, -1 for none, or kRetiredDefaultKey.
 * Number blocks are a 4-byte little-endian count followed by a big-endian magnitude.
 */
#include "NetTestBytes.h"

#include "net/link/DiffieHellmanSession.h"
#include "net/link/SessionKeyList.h"
#include "net/packets/control/HeartbeatPacket.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <gtest/gtest.h>

namespace GAME {
namespace {

using TestSupport::ToHex;

const std::string kDefaultText = "0123456789";
const std::vector<unsigned char> kSessionKey = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// The timestamp is fixed, so every call yields the same bytes and a datagram signed in one place
// can be compared or checked in another.
std::vector<unsigned char> Datagram()
{
    HeartbeatPacket packet;
    packet.timestamp = 1234;
    const unsigned int size = packet.PrepareOutBuffer();
    return std::vector<unsigned char>(packet.GetOutBuffer(), packet.GetOutBuffer() + size);
}

// Takes the datagram by value because a check writes into the buffer (it zeroes the code bytes),
// so the caller's signed copy stays usable for later checks.
int Check(const SessionKeyList& keys, std::vector<unsigned char> datagram)
{
    return keys.Check(datagram.data(), datagram.size(), 8, 8);
}

TEST(SessionKeyListTest, DefaultKeyIsTheDigestOfTheSharedText)
{
    // ToHex prints uppercase byte pairs separated by spaces; the default key is 16 bytes.
    EXPECT_EQ(ToHex(SessionKeyList::MakeDefaultKey("abc")), "90 01 50 98 3C D2 4F B0 D6 96 3F 7D 28 E1 7F 72");
    SessionKeyList keys(kDefaultText);
    ASSERT_EQ(keys.GetKeyCount(), 1u);
    EXPECT_TRUE(keys.IsDefaultKey(0));
    EXPECT_EQ(keys.GetKey(0), SessionKeyList::MakeDefaultKey(kDefaultText));
}

TEST(SessionKeyListTest, CodeIsHmacSha256)
{
    // A published HMAC-SHA-256 test vector.
    const std::string data = "what do ya want for nothing?";
    unsigned char code[SessionKeyList::kCodeBytes];
    SessionKeyList::ComputeCode({'J', 'e', 'f', 'e'}, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                                code);
    // Only the first 32 bytes of the code are compared.
    EXPECT_EQ(ToHex(std::vector<unsigned char>(code, code + 32)),
              "5B DC C1 46 BF 60 75 4E 6A 04 24 26 08 95 75 C7 5A 00 3F 08 9D 27 39 83 9D EC 58 B9 64 EC 38 43");
}

TEST(SessionKeyListTest, SignedDatagramChecksUntilAnyByteOutsideTheCodeChanges)
{
    SessionKeyList keys(kDefaultText);
    keys.AddSessionKey(kSessionKey);
    std::vector<unsigned char> datagram = Datagram();
    keys.Sign(datagram.data(), datagram.size(), 8, 8);
    // Signing must have filled the eight code bytes, which start out zero in the heartbeat's
    // bytes.
    EXPECT_NE(ToHex(std::vector<unsigned char>(datagram.begin() + 8, datagram.begin() + 16)), "00 00 00 00 00 00 00 00");
    EXPECT_EQ(Check(keys, datagram), 1);
    // Each byte outside the code is flipped in its lowest bit on a fresh copy, so exactly one byte
    // differs per check; bytes 8 to 15 are skipped because they hold the code itself.
    for (std::size_t i = 0; i < datagram.size(); ++i) {
        if (i >= 8 && i < 16)
            continue;
        std::vector<unsigned char> changed = datagram;
        changed[i] ^= 0x01;
        EXPECT_EQ(Check(keys, changed), -1) << "byte " << i;
    }
    // The check leaves the code's bytes zeroed.
    keys.Check(datagram.data(), datagram.size(), 8, 8);
    EXPECT_EQ(ToHex(std::vector<unsigned char>(datagram.begin() + 8, datagram.begin() + 16)), "00 00 00 00 00 00 00 00");
}

TEST(SessionKeyListTest, OlderKeysPassUntilOnlyTheNewestIsKept)
{
    SessionKeyList signer(kDefaultText);
    std::vector<unsigned char> underDefault = Datagram();
    signer.Sign(underDefault.data(), underDefault.size(), 8, 8);

    SessionKeyList keys(kDefaultText);
    keys.AddSessionKey(kSessionKey);
    std::vector<unsigned char> underOlder = Datagram();
    keys.Sign(underOlder.data(), underOlder.size(), 8, 8);
    const std::vector<unsigned char> newest(16, 0x42);
    keys.AddSessionKey(newest);
    // The default key still sits at index 0 of `keys`, so the datagram signed under it passes with
    // result 0.
    EXPECT_EQ(Check(keys, underDefault), 0);
    // Signed while the added session key was newest; it passes as index 1 even though a newer key
    // now follows it.
    EXPECT_EQ(Check(keys, underOlder), 1);
    keys.KeepNewestSessionKey();
    EXPECT_EQ(keys.GetKeyCount(), 1u);
    EXPECT_FALSE(keys.HasDefaultKey());
    // The default key no longer passes, but is still told apart from a forgery.
    EXPECT_EQ(Check(keys, underDefault), SessionKeyList::kRetiredDefaultKey);
    EXPECT_EQ(Check(keys, underOlder), -1);
}

TEST(SessionKeyListTest, KeysAreCutToSixteenBytesAndShortDatagramsAreLeftAlone)
{
    // The key list starts with the default key, so the 20-byte key lands at index 1 and is kept as
    // its first 16 bytes.
    SessionKeyList keys(kDefaultText);
    std::vector<unsigned char> longKey(20, 7);
    keys.AddSessionKey(longKey);
    EXPECT_EQ(keys.GetKey(1), std::vector<unsigned char>(16, 7));
    // Twelve bytes cannot hold a code at offset 8 of length 8 (which needs 16), so signing leaves
    // them unchanged and the check fails.
    std::vector<unsigned char> shortDatagram(12, 0xAA);
    keys.Sign(shortDatagram.data(), shortDatagram.size(), 8, 8);
    EXPECT_EQ(shortDatagram, std::vector<unsigned char>(12, 0xAA));
    EXPECT_EQ(Check(keys, shortDatagram), -1);
}

// The ASSERTs here return only from this helper; the test's own body still runs on. A secret of at
// least 16 bytes is enough for one session key of kSessionKey's size, and an all-zero secret would
// mean a degenerate exchange.
void ExpectAgreement(DiffieHellmanSession& client, DiffieHellmanSession& server)
{
    std::vector<unsigned char> clientPublic;
    std::vector<unsigned char> serverPublic;
    ASSERT_TRUE(client.WritePublicKey(clientPublic));
    ASSERT_TRUE(server.WritePublicKey(serverPublic));
    std::vector<unsigned char> clientSecret;
    std::vector<unsigned char> serverSecret;
    ASSERT_TRUE(client.ComputeSharedKey(serverPublic.data(), serverPublic.size(), clientSecret));
    ASSERT_TRUE(server.ComputeSharedKey(clientPublic.data(), clientPublic.size(), serverSecret));
    EXPECT_GE(clientSecret.size(), 16u);
    EXPECT_EQ(clientSecret, serverSecret);
    EXPECT_NE(clientSecret, std::vector<unsigned char>(clientSecret.size(), 0));
}

TEST(DiffieHellmanSessionTest, BothSidesOfTheFixedGroupAgree)
{
    DiffieHellmanSession client;
    ASSERT_TRUE(client.IsValid());
    std::vector<unsigned char> parameters;
    ASSERT_TRUE(client.WriteParameters(parameters));
    // Generator 2 in one byte, then the 2048-bit prime in 256 bytes.
    ASSERT_EQ(parameters.size(), 4u + 1 + 4 + 256);
    EXPECT_EQ(ToHex(std::vector<unsigned char>(parameters.begin(), parameters.begin() + 9)), "01 00 00 00 02 00 01 00 00");
    // The server's session is built from the client's block, as it would be from a connect
    // request.
    DiffieHellmanSession server(parameters.data(), parameters.size());
    ASSERT_TRUE(server.IsValid());
    ExpectAgreement(client, server);
}

// A connect request names its group, and answering one costs key work in that group: only the
// group the engine's own clients send is taken, known by value, whatever else a peer names (a
// group it made, another well-known safe prime, any large odd number).
TEST(DiffieHellmanSessionTest, OnlyTheGroupTheEnginesClientsSendIsTaken)
{
    auto block = [](const std::vector<unsigned char>& g, const std::vector<unsigned char>& p) {
        std::vector<unsigned char> out;
        DiffieHellmanSession::AppendNumber(out, g);
        DiffieHellmanSession::AppendNumber(out, p);
        return out;
    };
    std::vector<unsigned char> generated;
    // A session that makes a group of its own, whose parameter block stands for a peer's freshly
    // made group.
    DiffieHellmanSession peer(512);
    ASSERT_TRUE(peer.IsValid());
    ASSERT_TRUE(peer.WriteParameters(generated));

    std::vector<unsigned char> ffdhe3072;
    {
        // Builds the named ffdhe3072 group through OpenSSL's provider interface and takes out its
        // prime as big-endian bytes; it is paired with generator 2, the generator of the named
        // groups.
        EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(nullptr, "DH", nullptr);
        ASSERT_NE(context, nullptr);
        char name[] = "ffdhe3072";
        const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, name, 0),
                                     OSSL_PARAM_construct_end()};
        EVP_PKEY* group = nullptr;
        ASSERT_EQ(EVP_PKEY_paramgen_init(context), 1);
        ASSERT_EQ(EVP_PKEY_CTX_set_params(context, params), 1);
        ASSERT_EQ(EVP_PKEY_paramgen(context, &group), 1);
        BIGNUM* prime = nullptr;
        ASSERT_EQ(EVP_PKEY_get_bn_param(group, OSSL_PKEY_PARAM_FFC_P, &prime), 1);
        std::vector<unsigned char> magnitude(static_cast<std::size_t>(BN_num_bytes(prime)));
        BN_bn2bin(prime, magnitude.data());
        ffdhe3072 = block({2}, magnitude);
        BN_free(prime);
        EVP_PKEY_free(group);
        EVP_PKEY_CTX_free(context);
    }

    // 512 bytes are 4096 bits; the pattern is truncated to a byte per position, the top bit is
    // then set so the number is a full 4096 bits, and the lowest bit so it is odd.
    std::vector<unsigned char> oddNumber(512);
    for (std::size_t i = 0; i < oddNumber.size(); ++i)
        oddNumber[i] = static_cast<unsigned char>(i * 151 + 7);
    oddNumber.front() |= 0x80;
    oddNumber.back() |= 0x01;

    DiffieHellmanSession reference;
    std::vector<unsigned char> engines;
    ASSERT_TRUE(reference.WriteParameters(engines));
    std::vector<unsigned char> generatorThree = engines;
    // Byte 4 is the generator's single magnitude byte, after its 4-byte count, so this keeps the
    // engine's prime and changes only the generator.
    generatorThree[4] = 3;

    struct Case {
        const char* name;
        std::vector<unsigned char> parameters;
        bool taken;
    };
    const Case cases[] = {
        {"the engine's group", engines, true},
        {"a group the peer made", generated, false},
        {"another well-known safe prime", ffdhe3072, false},
        {"a 4096-bit odd number", block({2}, oddNumber), false},
        {"the engine's prime with generator 3", generatorThree, false},
    };
    for (const Case& c : cases) {
        // The static check and the constructor must agree for each case: a refused group must also
        // leave the session unusable.
        EXPECT_EQ(DiffieHellmanSession::IsAcceptedGroup(c.parameters.data(), c.parameters.size()), c.taken) << c.name;
        DiffieHellmanSession session(c.parameters.data(), c.parameters.size());
        EXPECT_EQ(session.IsValid(), c.taken) << c.name;
    }
}

TEST(DiffieHellmanSessionTest, NumbersTravelAsCountAndBigEndianMagnitude)
{
    std::vector<unsigned char> magnitude(64);
    for (std::size_t i = 0; i < magnitude.size(); ++i)
        magnitude[i] = static_cast<unsigned char>(i + 1);
    std::vector<unsigned char> block;
    DiffieHellmanSession::AppendNumber(block, magnitude);
    // 4 count bytes plus 64 magnitude bytes; the count 64 shows as 40 00 00 00.
    ASSERT_EQ(block.size(), 68u);
    EXPECT_EQ(ToHex(std::vector<unsigned char>(block.begin(), block.begin() + 6)), "40 00 00 00 01 02");
    const unsigned char* at = block.data();
    std::vector<unsigned char> read;
    // ReadNumber advances `at` past the number it read, so afterwards `at` must sit exactly at the
    // block's end.
    ASSERT_TRUE(DiffieHellmanSession::ReadNumber(at, block.data() + block.size(), read));
    EXPECT_EQ(read, magnitude);
    EXPECT_EQ(at, block.data() + block.size());
}

TEST(DiffieHellmanSessionTest, MalformedOrWeakParameterBlocksAreRefused)
{
    DiffieHellmanSession reference;
    std::vector<unsigned char> good;
    reference.WriteParameters(good);
    // The prime's magnitude starts after the 9 bytes of generator count, generator and prime
    // count.
    const std::vector<unsigned char> prime(good.begin() + 9, good.end());
    std::vector<unsigned char> primeMinusOne = prime;
    primeMinusOne.back() -= 1; // the prime is odd
    auto block = [](const std::vector<unsigned char>& g, const std::vector<unsigned char>& p) {
        std::vector<unsigned char> out;
        DiffieHellmanSession::AppendNumber(out, g);
        DiffieHellmanSession::AppendNumber(out, p);
        return out;
    };
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
    };
    std::vector<unsigned char> cutShort(good.begin(), good.end() - 1);
    std::vector<unsigned char> countBeyond = good;
    // Bytes 5 to 8 are the prime's count, so this makes it 513 while only 256 bytes follow.
    countBeyond[5] = 0x01;
    countBeyond[6] = 0x02; // prime count 0x0201 + ... beyond the block
    const Case cases[] = {
        {"empty", {}},
        {"cut short", cutShort},
        {"count beyond the block", countBeyond},
        {"zero count", block({}, prime)},
        {"8-bit prime", block({2}, {0xFB})},
        {"prime above 4096 bits", block({2}, std::vector<unsigned char>(600, 0xFF))},
        {"even prime", block({2}, primeMinusOne)},
        {"generator 1", block({1}, prime)},
        {"generator p - 1", block(primeMinusOne, prime)},
    };
    for (const Case& c : cases) {
        DiffieHellmanSession session(c.bytes.data(), c.bytes.size());
        EXPECT_FALSE(session.IsValid()) << c.name;
        std::vector<unsigned char> out;
        // A refused session must also refuse to write parameters, so it cannot hand out a block.
        EXPECT_FALSE(session.WriteParameters(out)) << c.name;
    }
}

TEST(DiffieHellmanSessionTest, WeakOrMalformedPeerValuesAreRefused)
{
    DiffieHellmanSession session;
    std::vector<unsigned char> parameters;
    session.WriteParameters(parameters);
    const std::vector<unsigned char> prime(parameters.begin() + 9, parameters.end());
    std::vector<unsigned char> primeMinusOne = prime;
    primeMinusOne.back() -= 1;
    auto value = [](const std::vector<unsigned char>& y) {
        std::vector<unsigned char> out;
        DiffieHellmanSession::AppendNumber(out, y);
        return out;
    };
    // Zero, one, p - 1 and p are the values outside the range 2 to p - 2; 300 bytes of 0xFF are
    // 2400 bits, above the 2048-bit prime; the last block has a count of 16 with only one byte
    // after it.
    const std::vector<unsigned char> cases[] = {value({0}), value({1}), value(primeMinusOne), value(prime),
                                                value(std::vector<unsigned char>(300, 0xFF)), {0x10, 0, 0, 0, 1}};
    for (const std::vector<unsigned char>& block : cases) {
        std::vector<unsigned char> out;
        EXPECT_FALSE(session.ComputeSharedKey(block.data(), block.size(), out)) << ToHex(block).substr(0, 20);
        // A refused value must leave the output untouched, so no partial secret reaches the
        // caller.
        EXPECT_TRUE(out.empty());
    }
    // After Free the session no longer counts as valid.
    session.Free();
    EXPECT_FALSE(session.IsValid());
}

} // namespace
} // namespace GAME
