#pragma once

#include "graphics/RenderDevice.h"
#include "terrain/Terrain.h"
#include "terrain/water/Water.h"
#include "terrain/water/WaterType.h"
#include "terrain/water/WaterTypeManager.h"
#include "terrain/water/WaterVertex.h"

#include "GraphicsBuilder/SampleShaders.h"
#include "GraphicsBuilder/ShaderFileWriter.h"
#include "support/RunningEngine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace GAME::TestSupport {

// A running engine on the software back end (with the basic shader for editor drawing) with a
// water of no region over an editable terrain of kCells x kCells cells (flat at 0 until a test
// shapes it), and a water type "Pond" in the manager. Objects a test makes go before the water
// (they are filed in its tree).
class WaterFixture : public ::testing::Test {
protected:
    static constexpr unsigned int kCells = 64;

    WaterFixture()
        : running({{"Shaders/Basic.ssh", Tools::ShaderFileWriter::WriteForAllGenerations(Tools::MakeBasicShader())}})
    {
        terrain.New(kCells, kCells);
        water.Initialize(kCells, kCells, &terrain, nullptr);
        pond = WaterTypeManager::Get()->CreateWaterType("Pond");
    }
    ~WaterFixture() override
    {
        WaterTypeManager::Get()->ReleaseWaterType(pond);
        terrain.Unload();
    }

    // Sets every sample's height from a function of (x, z).
    template <class F>
    void Shape(F height)
    {
        for (unsigned z = 0; z < terrain.GetNumYSamples(); ++z) {
            for (unsigned x = 0; x < terrain.GetNumXSamples(); ++x)
                terrain.SetBaseHeight(x, z, height(float(x), float(z)));
        }
    }

    // The vertices of an element's buffer as the device holds them.
    static std::vector<WaterVertex> ReadVertices(RenderVertexBuffer* buffer)
    {
        std::vector<WaterVertex> vertices;
        if (buffer == nullptr)
            return vertices;
        vertices.resize(buffer->GetSize() / sizeof(WaterVertex));
        const void* data = buffer->Lock(0, buffer->GetSize(), RENDER_LOCK_NONE);
        if (data == nullptr)
            return {};
        std::memcpy(vertices.data(), data, vertices.size() * sizeof(WaterVertex));
        buffer->Unlock();
        return vertices;
    }

    // The draws the device was asked for since the last ClearCalls.
    std::vector<SoftRenderCall> Draws() { return running.Control().GetCalls("DrawIndexedPrimitive"); }

    RunningEngine running;
    Terrain terrain{nullptr};
    Water water{nullptr};
    WaterType* pond = nullptr;
};

} // namespace GAME::TestSupport
