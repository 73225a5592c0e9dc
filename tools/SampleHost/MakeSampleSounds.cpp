// Writes the sample data set's sounds: "hum.wav", one second of a soft 110 Hz tone as 16-bit PCM
// at 22,050 Hz, into the folder given on the command line.
//
//     MakeSampleSounds <folder>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>

namespace {

void Put(std::string& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::string MakeHum()
{
    constexpr std::uint32_t kRate = 22050;
    constexpr std::uint32_t kFrames = kRate;
    std::string wav = "RIFF";
    Put(wav, 36 + kFrames * 2, 4);
    wav += "WAVEfmt ";
    Put(wav, 16, 4);
    Put(wav, 1, 2); // PCM
    Put(wav, 1, 2); // mono
    Put(wav, kRate, 4);
    Put(wav, kRate * 2, 4);
    Put(wav, 2, 2);
    Put(wav, 16, 2);
    wav += "data";
    Put(wav, kFrames * 2, 4);
    for (std::uint32_t i = 0; i < kFrames; ++i) {
        const double value = 0.2 * 32767.0 * std::sin(2.0 * std::numbers::pi * 110.0 * i / kRate);
        Put(wav, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(value))), 2);
    }
    return wav;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: MakeSampleSounds <folder>\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const std::string hum = MakeHum();
    std::ofstream file(folder / "hum.wav", std::ios::binary);
    if (!file.write(hum.data(), static_cast<std::streamsize>(hum.size()))) {
        std::fprintf(stderr, "MakeSampleSounds: cannot write %s\n", (folder / "hum.wav").c_str());
        return 1;
    }
    return 0;
}
