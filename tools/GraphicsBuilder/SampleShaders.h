#pragma once

#include "graphics/shaders/ShaderFile.h"

#include <string>
#include <utility>
#include <vector>

namespace GAME::Tools {

// The shaders the engine loads at start-up, as the sample data set and tests use them. Their
// programs are in the software back end's own form (ShaderFileWriter::SoftProgram).
//
// "Shaders/Basic.ssh" and "Shaders/Overlay.ssh": parameters objectToScreenMatrix (float4x4),
// objectToWorldMatrix (float4x4), color (float3, default white), time (float), cameraOrigin
// (float3), baseTexture and baseTexture2 (device textures); style "normal" sets the vertex
// program (objectToScreenMatrix in registers 0 to 3), the pixel program (color in register 0)
// and baseTexture on stage 0. The overlay's style also blends by source alpha.
ShaderFileBlock MakeBasicShader();
ShaderFileBlock MakeOverlayShader();
// "Shaders/Filter.ssh", the canvas's blur: parameters texture, sampleOffset (float2),
// sampleWeight (float, 4 elements) and blendDstFactor (int); style "normal" draws the texture at
// half strength, replacing or adding as blendDstFactor says.
ShaderFileBlock MakeFilterShader();
// "Shaders/Lit.ssh", the lit shader of scene geometry: parameters objectToScreenMatrix,
// objectToWorldMatrix, color, baseTexture, lightColor, skyAmbientColor, worldToShadowMatrix,
// shadowTexture, lightPosition, lightMaxDistance, cameraOrigin, fogColor, depthFogParams and
// heightFogParams. Styles, all of sort order `sortOrder`: "ambientLightStyle" (sky ambient),
// "dLightDiffuseAmbientStyle" (ambient plus the light where the shadow map on stage 1 does not
// hide it), "pLightDiffuseAmbientStyle" (ambient plus the light, falling off to nothing at its
// radius), "dLightDiffuseStyle" and "pLightDiffuseStyle" (the light added, without ambient),
// "depthStyle" (depth only), "shadow" and "pLightShadowStyle" (depth into a shadow map, with
// depth biases), "reflectionStyle" (ambient plus the light colour) and "fogStyle" (the fog blended
// over what is drawn). With `blended`, the colour styles blend by the vertices' alpha.
ShaderFileBlock MakeLitShader(int sortOrder = 0, bool blended = false);
// The bones a skinned shader's palette holds: the most the graphics engine lets a face set name
// on any generation (GraphicsEngine::GetMaxNumBones).
constexpr std::uint32_t kSkinnedPaletteBones = 27;
// The block with every vertex program in the back ends' skinned form (ShaderFileWriter::
// SkinnedSoftProgram), each style drawing what it drew, under the pose: a parameter "boneMatrix"
// (float4x3, kSkinnedPaletteBones elements), the mesh instances' bone palette, placed in the
// registers after the last one any of the block's vertex programs reads and bound to each of them.
ShaderFileBlock MakeSkinned(ShaderFileBlock block);
// "Shaders/LitSkinned.ssh", the lit shader of meshes with bones: MakeLitShader skinned.
ShaderFileBlock MakeLitSkinnedShader();
// The shaders a mesh instance dissolves through, "Shaders/StandardDissolveStatic.ssh" and, for
// meshes with bones, "Shaders/StandardDissolveSkinned.ssh" (skinned): the lit shader's styles with
// the parameters the instance sets while it dissolves, dissolveTexture, dissolveValue (float) and
// dissolveColor (float3).
ShaderFileBlock MakeDissolveShader(bool skinned);
// The terrain's shaders ("Shaders/Terrain/TerrainStandard.ssh" and ".../TerrainLowQuality.ssh"):
// parameters objectToScreenMatrix, objectToRegionMatrix, regionToSceneOffset, textureOffset,
// textureScale, baseTexture, bumpTexture, opacityTexture and the fog's cameraOrigin, fogColor,
// depthFogParams and heightFogParams. "depthStyle", "dShadowFilterStyle" and
// "pShadowFilterStyle" write the ground's depth only; "fogStyle" lays the fog over it; the
// ambient and reflection styles draw a layer: the ground texture (stage 0) blended by the
// opacity texture (stage 1), without writing depth.
ShaderFileBlock MakeTerrainShader();
// "Shaders/Grass.ssh": parameters objectToScreenMatrix, objectToWorldMatrix, terrainOffset,
// baseTexture and bladeHeight; the ambient and reflection styles draw the blades, moved by their
// displacement stream, with the blade texture (stage 0) through an alpha test.
ShaderFileBlock MakeGrassShader();
// The particle shaders ("Shaders/Particle/ParticleAdditive.ssh", "ParticleCombine.ssh" and
// "ParticleAdditiveSmooth.ssh"): parameters objectToScreenMatrix and baseTexture; "emissiveStyle"
// draws the emitters' quads (the particle form, matrix in registers 0 to 3), vertex colour times
// the texture on stage 0, blended by the given factors, depth tested but not written and
// neither face culled.
ShaderFileBlock MakeParticleShader(std::uint32_t sourceBlend, std::uint32_t destinationBlend);
// "Shaders/NoiseTextureGen.ssh", the noise generator's: parameters textureOffset (float),
// textureScale, blendFactor and level (float4) and texture0 to texture7. "compositeBaseStyle"
// draws the weighted mix of the texture pairs; "convertStyle" turns the heights on texture0 into
// normals, one textureOffset apart. Generations with pixel shader 2.0 and above do all four pairs
// in one pass; the others do two (components x and w) and have "compositeAddStyle", which adds
// the other two. One block per generation, for ShaderFileWriter::Write.
std::vector<std::pair<std::string, ShaderFileBlock>> MakeNoiseTextureGenShader();

} // namespace GAME::Tools
