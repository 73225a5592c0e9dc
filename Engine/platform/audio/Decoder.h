#pragma once

#include "core/EngineApi.h"

#include <cstddef>
#include <string>

namespace GAME::audio {

struct PcmImage;

// The kinds of sound file the engine plays, numbered as the sound data has always numbered them.
enum SoundFileType : int {
    SOUND_FILE_UNKNOWN = 0,
    SOUND_FILE_PCM_WAV = 1,
    SOUND_FILE_ADPCM_WAV = 2,
    SOUND_FILE_MP3 = 13,
};

// A decoded image never holds more than this much sound.
constexpr int kMaxDecodedSeconds = 600;

// The kind of sound file the bytes hold, judged by their content alone. Any thread.
GAME_API SoundFileType SniffKind(const void* data, std::size_t size);

// Decodes a PCM WAV, ADPCM WAV or MP3 file held in memory. False, with one log line naming the
// file, for any other content, a WAV whose data ends early, a file with no sound, more than two
// channels, no sample rate or more than kMaxDecodedSeconds of sound; `image` is then empty.
// Any thread.
GAME_API bool Decode(const void* data, std::size_t size, const std::string& name, PcmImage& image);

} // namespace GAME::audio
