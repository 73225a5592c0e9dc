#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace GAME::TestSupport {

// Small sound files made in memory for the sound tests.

// A sine tone of `frames` frames, the same in every channel; amplitude 0 to 1.
std::vector<std::int16_t> MakeTone(double frequency, int rate, int channels, std::size_t frames, double amplitude);
// A 16-bit PCM WAV file of interleaved samples, written field by field.
std::string MakePcmWav(int rate, int channels, const std::vector<std::int16_t>& samples);
// The same samples encoded by libsndfile.
std::string MakeImaAdpcmWav(int rate, int channels, const std::vector<std::int16_t>& samples);
std::string MakeMsAdpcmWav(int rate, int channels, const std::vector<std::int16_t>& samples);
std::string MakeMp3(int rate, int channels, const std::vector<std::int16_t>& samples);

} // namespace GAME::TestSupport
