#pragma once

#include "entities/pathing/library/iNavEngine.h"

namespace GAME {
class iErrorHandler;
}

namespace GAME::Nav {

// The root of the path-finding layer. Holds nothing but the error handler, so any thread may use
// it.
class NavEngine final : public iNavEngine {
public:
    explicit NavEngine(iErrorHandler* errors) : errors_(errors) {}

    int GetInterfaceMajorVersion() const override { return kNavInterfaceMajorVersion; }
    int GetInterfaceMinorVersion() const override { return kNavInterfaceMinorVersion; }
    const char* const* GetVersionAttributes() const override;
    bool IsValidShape(int count, const std::int32_t* xy) const override;
    iShape* NewShape(int count, const std::int32_t* xy) override;
    iGroundMesh* LoadMesh(const char* format, const char* data, std::size_t size) override;
    void ReleaseUnused() override {}
    void Release() override { delete this; }

private:
    ~NavEngine() = default;
    void Report(const char* text) const;

    iErrorHandler* errors_;
};

// Makes the root: what the library's entry point does, for programs that link the layer itself
// (tests hand it to the path finder as its factory).
iNavEngine* MakeNavEngine(iErrorHandler* errors);

} // namespace GAME::Nav
