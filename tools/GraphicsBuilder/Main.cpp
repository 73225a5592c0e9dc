// GraphicsBuilder out-folder
// Writes the sample data set's graphics files: the shaders the engine loads at start-up and the
// font of the utility font style.
#include "GraphicsBuilder/SampleShaders.h"
#include "GraphicsBuilder/ShaderFileWriter.h"
#include "WholeFile.h"
#include "graphics/device/RenderTypes.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

bool WriteFile(const std::filesystem::path& path, const std::string& bytes)
{
    if (GAME::Tools::WriteWholeFile(path, bytes))
        return true;
    std::fprintf(stderr, "GraphicsBuilder: cannot write %s\n", path.c_str());
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: GraphicsBuilder out-folder\n");
        return 2;
    }
    using GAME::Tools::ShaderFileWriter;
    const std::filesystem::path out = argv[1];
    bool written = WriteFile(out / "Shaders/Basic.ssh", ShaderFileWriter::WriteForAllGenerations(GAME::Tools::MakeBasicShader()));
    written = WriteFile(out / "Shaders/Overlay.ssh",
                        ShaderFileWriter::WriteForAllGenerations(GAME::Tools::MakeOverlayShader())) && written;
    written = WriteFile(out / "Shaders/Lit.ssh", ShaderFileWriter::WriteForAllGenerations(GAME::Tools::MakeLitShader())) &&
              written;
    // Meshes with bones draw lit under their pose; mesh instances dissolve through their own two.
    written = WriteFile(out / "Shaders/LitSkinned.ssh",
                        ShaderFileWriter::WriteForAllGenerations(GAME::Tools::MakeLitSkinnedShader())) && written;
    written = WriteFile(out / "Shaders/StandardDissolveStatic.ssh",
                        ShaderFileWriter::WriteForAllGenerations(GAME::Tools::MakeDissolveShader(false))) && written;
    written = WriteFile(out / "Shaders/StandardDissolveSkinned.ssh",
                        ShaderFileWriter::WriteForAllGenerations(GAME::Tools::MakeDissolveShader(true))) && written;
    // The editor's impassable cells: translucent colours, blended as the overlay blends.
    written = WriteFile(out / "Shaders/Debug/Impassable.ssh",
                        ShaderFileWriter::WriteForAllGenerations(GAME::Tools::MakeOverlayShader())) && written;
    // The outline through which a region seen through a portal shows: drawn plain.
    written = WriteFile(out / "Shaders/PortalMask.ssh",
                        ShaderFileWriter::WriteForAllGenerations(GAME::Tools::MakeBasicShader())) && written;
    // The terrain's ground in both qualities and its grass (the engine asks for them by names
    // written with backslashes, which the file system turns into these).
    for (const char* terrain : {"Shaders/Terrain/TerrainStandard.ssh", "Shaders/Terrain/TerrainLowQuality.ssh"})
        written = WriteFile(out / terrain, ShaderFileWriter::WriteForAllGenerations(GAME::Tools::MakeTerrainShader())) &&
                  written;
    // The particle shaders, one for each blend an emitter record can name.
    const struct {
        const char* path;
        std::uint32_t source, destination;
    } particles[] = {
        {"Shaders/Particle/ParticleAdditive.ssh", GAME::RENDER_BLEND_SOURCE_ALPHA, GAME::RENDER_BLEND_ONE},
        {"Shaders/Particle/ParticleCombine.ssh", GAME::RENDER_BLEND_SOURCE_ALPHA, GAME::RENDER_BLEND_INVERSE_SOURCE_ALPHA},
        {"Shaders/Particle/ParticleAdditiveSmooth.ssh", GAME::RENDER_BLEND_INVERSE_DESTINATION_COLOR,
         GAME::RENDER_BLEND_ONE},
    };
    for (const auto& particle : particles)
        written = WriteFile(out / particle.path, ShaderFileWriter::WriteForAllGenerations(
                                                     GAME::Tools::MakeParticleShader(particle.source, particle.destination))) &&
                  written;
    written = WriteFile(out / "Shaders/Grass.ssh",
                        ShaderFileWriter::WriteForAllGenerations(GAME::Tools::MakeGrassShader())) && written;
    written = WriteFile(out / "Shaders/Filter.ssh",
                        ShaderFileWriter::WriteForAllGenerations(GAME::Tools::MakeFilterShader())) && written;
    written = WriteFile(out / "Shaders/NoiseTextureGen.ssh",
                        ShaderFileWriter::Write(GAME::Tools::MakeNoiseTextureGenShader())) && written;
    // The software back end draws every font with its own glyphs; the file only has to be one of
    // its fonts rather than the old format.
    written = WriteFile(out / "Fonts/Arial.fnt", "GFN1") && written;
    return written ? 0 : 1;
}
