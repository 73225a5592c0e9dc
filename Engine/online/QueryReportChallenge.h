#pragma once

#include "core/EngineApi.h"

#include <cstddef>

namespace GAME {

// The answer a reporting server gives to the master's challenge: the challenge's bytes run
// through a keyed byte cipher (an RC4-style key schedule over the secret game key, with the
// index advanced by each data byte) and written in Base64 (standard alphabet, every 3-byte group
// as 4 characters, a final partial group zero-filled, no padding). It proves that the server knows
// the game's key; it hides nothing. Writes the text and its NUL (cut to fit); returns the
// characters of the whole answer, without the NUL. Any thread.
GAME_API std::size_t QueryReportChallengeResponse(const char* secretKey, const unsigned char* challenge,
                                                  std::size_t length, char* out, std::size_t outBytes);

} // namespace GAME
