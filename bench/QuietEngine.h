#pragma once

#include "core/Engine.h"

namespace GAME::Bench {

// An engine that logs nothing, as the engine itself does, and is gEngine for its lifetime: for
// benchmarks whose figures a recorded log would skew. The benchmark's thread only.
class QuietEngine : public Engine {
public:
    QuietEngine() { gEngine = this; }
    ~QuietEngine() override { gEngine = nullptr; }
    QuietEngine(const QuietEngine&) = delete;
    QuietEngine& operator=(const QuietEngine&) = delete;
};

} // namespace GAME::Bench
