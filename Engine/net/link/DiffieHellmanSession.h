#pragma once

#include "core/EngineApi.h"

#include <cstddef>
#include <vector>

typedef struct evp_pkey_st EVP_PKEY;

namespace GAME {

// One side of the Diffie-Hellman exchange of the connect handshake. Numbers travel as a u32
// little-endian byte count followed by the magnitude, most significant byte first. The
// parameter block is the generator followed by the prime; the public key block is the own
// public value. Everything received is length-checked and validated: a received group must be
// the one the engine's own clients send (ffdhe2048 with generator 2, compared by value), so that
// a connect request costs the answering side no more key work than a real client's; peer values
// must lie within 2 <= y <= p - 2. Main thread.
class GAME_API DiffieHellmanSession {
public:
    static constexpr int kMinimumPrimeBits = 512;
    static constexpr int kMaximumPrimeBits = 4096;

    // A key pair in the fixed 2048-bit group (ffdhe2048, generator 2): what the handshake sends.
    DiffieHellmanSession();
    // A key pair in a newly generated group of that many bits with generator 2 (slow: a safe
    // prime is searched for). Such a group is not accepted from a peer.
    explicit DiffieHellmanSession(int bits);
    // A key pair in the group of a received parameter block; not valid when the block is
    // malformed or the group is not an accepted one.
    DiffieHellmanSession(const unsigned char* parameterBlock, std::size_t size);
    // Whether a received parameter block is well formed and names an accepted group: a cheap
    // test that makes no key.
    static bool IsAcceptedGroup(const unsigned char* parameterBlock, std::size_t size);
    // Makes the accepted groups' parameters and runs one throw-away exchange, so that the one-time
    // set-up of the key work (the crypto library looks its methods up on first use) falls where a
    // server starts rather than into the frame of its first connect request.
    static void PrepareKeyExchange();
    ~DiffieHellmanSession();
    DiffieHellmanSession(const DiffieHellmanSession&) = delete;
    DiffieHellmanSession& operator=(const DiffieHellmanSession&) = delete;

    bool IsValid() const { return key_ != nullptr; }

    // Replace the vector's contents; false without a key.
    bool WriteParameters(std::vector<unsigned char>& out) const;
    bool WritePublicKey(std::vector<unsigned char>& out) const;
    // The shared secret in a zeroed buffer of the prime's size, starting at its first byte (the
    // session key is its first 16 bytes). False when the peer's block is malformed or its value
    // is refused.
    bool ComputeSharedKey(const unsigned char* peerPublicKeyBlock, std::size_t size, std::vector<unsigned char>& out);
    // Frees the key pair; the session is not valid afterwards.
    void Free();

    // Reads one number at `at`: false when the count is 0, above 512 bytes or beyond `end`.
    static bool ReadNumber(const unsigned char*& at, const unsigned char* end, std::vector<unsigned char>& magnitude);
    static void AppendNumber(std::vector<unsigned char>& out, const std::vector<unsigned char>& magnitude);

private:
    EVP_PKEY* key_ = nullptr;
};

} // namespace GAME
