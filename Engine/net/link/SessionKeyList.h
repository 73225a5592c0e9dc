#pragma once

#include "core/EngineApi.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace GAME {

// The keys a link signs and checks datagrams with, oldest first. The first is the default key
// that every peer derives from the same text, so that a new link can sign before the key
// exchange; the exchange adds the session key. A datagram's authentication code is the first
// bytes of HMAC-SHA-256, keyed with the newest key, over the whole datagram with the code's own
// bytes zeroed. One thread (the link's).
class GAME_API SessionKeyList {
public:
    static constexpr std::size_t kMaxKeyBytes = 16;
    static constexpr std::size_t kCodeBytes = 32;
    // What Check gives for a datagram signed with the default key after that key was dropped.
    static constexpr int kRetiredDefaultKey = -2;

    // Starts with the default key derived from the text.
    explicit SessionKeyList(const std::string& defaultKeyText);
    ~SessionKeyList();
    SessionKeyList(const SessionKeyList&) = delete;
    SessionKeyList& operator=(const SessionKeyList&) = delete;

    // HMAC-SHA-256 of the bytes with the key (keys of up to 64 bytes).
    static void ComputeCode(const std::vector<unsigned char>& key, const unsigned char* data, std::size_t length,
                            unsigned char (&code)[kCodeBytes]);

    // The MD5 digest of the text: the key every peer shares before the exchange.
    static std::vector<unsigned char> MakeDefaultKey(const std::string& text);

    // Appends a copy of the key, cut to its first 16 bytes.
    void AddSessionKey(const std::vector<unsigned char>& key);
    // Keeps only the newest key.
    void KeepNewestSessionKey();
    // Removes the default key when a session key follows it. Datagrams signed with it are still
    // recognised (see Check), so that a late repeat of the handshake is told from a forgery.
    void DropDefaultKey();

    std::size_t GetKeyCount() const { return keys_.size(); }
    const std::vector<unsigned char>& GetKey(std::size_t index) const { return keys_[index]; }
    bool HasDefaultKey() const { return hasDefaultKey_; }
    bool IsDefaultKey(int index) const { return hasDefaultKey_ && index == 0; }
    // Grows with every key added: a datagram signed under an older generation may need signing
    // again before it is resent.
    unsigned int GetGeneration() const { return generation_; }

    // Writes the code into data[offset, offset + size) with the newest key; nothing without a
    // key or when the datagram is too short for the field.
    void Sign(unsigned char* data, std::size_t length, std::size_t offset, std::size_t size) const;
    // The same with the key at the index (nothing for an index past the list).
    void SignWithKey(std::size_t index, unsigned char* data, std::size_t length, std::size_t offset,
                     std::size_t size) const;
    // Zeroes the code's bytes (they stay zero) and tries the keys from the newest to the oldest:
    // the index of the key that matches, kRetiredDefaultKey when only the dropped default key
    // matches, or -1.
    int Check(unsigned char* data, std::size_t length, std::size_t offset, std::size_t size) const;

private:
    // The hash states after the key's inner and outer pads, so that each datagram costs two
    // copies of a state and the hashing of its own bytes.
    struct PaddedKey;

    static PaddedKey Pad(const std::vector<unsigned char>& key);
    // Moves the default key (the first) aside for Check; the caller erases its slot.
    void RetireDefaultKey();
    static void Compute(const PaddedKey& padded, const unsigned char* data, std::size_t length,
                        unsigned char (&code)[kCodeBytes]);

    std::vector<std::vector<unsigned char>> keys_;
    std::vector<std::unique_ptr<PaddedKey>> padded_;
    std::unique_ptr<PaddedKey> retiredDefault_;
    bool hasDefaultKey_ = false;
    unsigned int generation_ = 0;
};

} // namespace GAME
