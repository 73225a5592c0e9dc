#include "graphics/GraphicsNoiseGen.h"

namespace GAME {

namespace {

GraphicsNoiseGen* instance = nullptr;

} // namespace

GraphicsNoiseGen* GraphicsNoiseGen::Get()
{
    if (instance == nullptr)
        instance = new GraphicsNoiseGen;
    return instance;
}

void GraphicsNoiseGen::Destroy()
{
    delete instance;
    instance = nullptr;
}

} // namespace GAME
