#pragma once

// The effect entity lives with the rest of the particle effects; this name stays for the code
// that still includes it from here.
#include "entities/effects/EffectEntity.h"
