// The engine's start-up, frame and shut-down orders, checked against recording stand-ins of the
// subsystems it drives.
#include "core/ABBox.h"
#include "core/Engine.h"
#include "core/Geometry.h"
#include "core/SingletonManager.h"
#include "entities/PhysicsEngine.h"
#include "graphics/GraphicsEngine.h"
#include "net/ConnectionManager.h"
#include "net/NetworkEntityList.h"
#include "platform/InputDevice.h"
#include "platform/SoundManager.h"
#include "world/AmbianceManager.h"
#include "world/Region.h"
#include "world/World.h"
#include "world/WorldVec3.h"

#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace GAME {
namespace {

std::vector<std::string> journal;

void Note(const std::string& event)
{
    journal.push_back(event);
}

class RecordingGraphics : public GraphicsEngine {
public:
    ~RecordingGraphics() override { Note("graphics deleted"); }
    bool CreateDevice(void* window, const GraphicsEngineSettings& settings) override
    {
        Note("graphics CreateDevice");
        return GraphicsEngine::CreateDevice(window, settings);
    }
    bool Initialize(void* window, const GraphicsEngineSettings& settings, ResourceLoader* loader) override
    {
        Note("graphics Initialize");
        return GraphicsEngine::Initialize(window, settings, loader);
    }
    void Update(bool render) override { Note(render ? "graphics Update(true)" : "graphics Update(false)"); }
    void PresentSurface() override { Note("graphics Present"); }
    void UnloadUnreferencedResources() override { Note("graphics UnloadUnreferenced"); }
};

class RecordingPhysics : public PhysicsEngine {
public:
    ~RecordingPhysics() override { Note("physics deleted"); }
    bool Initialize() override
    {
        Note("physics Initialize");
        return true;
    }
    void Update(const WorldVec3& origin) override
    {
        Note("physics Update " + (origin.GetRegion() != nullptr ? origin.GetRegion()->GetName() : "none"));
    }
};

class RecordingSound : public SoundManager {
public:
    RecordingSound() : SoundManager(nullptr) {}
    ~RecordingSound() override { Note("sound deleted"); }
    bool Initialize(int mode) override
    {
        Note("sound Initialize " + std::to_string(mode));
        return true;
    }
    void Update() override { Note("sound Update"); }
    void UnloadUnreferencedResources() override { Note("sound UnloadUnreferenced"); }
    void SetEarsPosition(const WorldVec3& position) override
    {
        Note(position.GetRegion() == nullptr ? "sound Ears nowhere" : "sound Ears");
    }
};

class RecordingAmbiance : public AmbianceManager {
public:
    RecordingAmbiance() { Note("ambiance created"); }
    ~RecordingAmbiance() override { Note("ambiance deleted"); }
    void Update(int) override { Note("ambiance Update"); }
    void Reset() override { Note("ambiance Reset"); }
};

class RecordingWorld : public World {
public:
    explicit RecordingWorld(int regions)
    {
        Note("world created");
        for (int i = 0; i < regions; ++i)
            regions_.push_back(
                std::make_unique<Region>(nullptr, i, "region" + std::to_string(i), ABBox(), IntVec3(), RegionId(), 0, 0));
    }
    ~RecordingWorld() override { Note("world deleted"); }
    void PostLoadPass() override { Note("world PostLoadPass"); }
    void Update(const std::vector<WorldFrustum>& frustums) override
    {
        std::string event = "world Update";
        for (const WorldFrustum& frustum : frustums)
            event += " " + (frustum.GetRegion() != nullptr ? frustum.GetRegion()->GetName() : std::string("none"));
        Note(event);
    }
    void Unload() override { Note("world Unload"); }
    void GeometryBusStop(const ABBox& box, std::vector<GeometryBus::SimpleFace>& faces) const override
    {
        Note("world geometry " + std::to_string(box.center.x) + " " + std::to_string(box.extents.y));
        faces.push_back({});
    }
    int GetNumRegions() const override { return static_cast<int>(regions_.size()); }
    Region* GetRegion(int index) const override { return regions_.at(index).get(); }

private:
    std::vector<std::unique_ptr<Region>> regions_;
};

// Every client's frustum is one frustum of a region named "client".
class RecordingEntityList : public NetworkEntityList {
public:
    FrustumEntry& GetClient(int) override { return entry_; }
    void GetClientFrustumList(std::vector<WorldFrustum>& frustums) override
    {
        Note("entities ClientFrustums");
        frustums.emplace_back(&clientRegion_, Frustum());
    }
    void UpdateFrustum(int, const WorldFrustum&) override {}

private:
    FrustumEntry entry_;
    Region clientRegion_{nullptr, 9, "client", ABBox(), IntVec3(), RegionId(), 0, 0};
};

class RecordingManager : public ConnectionManager {
public:
    explicit RecordingManager(std::string name) : name_(std::move(name)) { Note(name_ + " created"); }
    ~RecordingManager() override { Note(name_ + " deleted"); }
    void Update(int) override { Note(name_ + " Update"); }
    bool Shutdown() override
    {
        Note(name_ + " Shutdown");
        return true;
    }
    NetworkEntityList* GetNetworkEntityList() override { return &entities_; }

private:
    std::string name_;
    RecordingEntityList entities_;
};

class RecordingInput : public InputDevice {
public:
    ~RecordingInput() override { Note("input deleted"); }
    bool Initialize(void*, unsigned int keyboard, unsigned int mouse) override
    {
        Note("input Initialize " + std::to_string(keyboard) + " " + std::to_string(mouse));
        return true;
    }
    void Update() override { Note("input Update"); }
    bool IsKeyDown(int) override { return false; }
    int GetNumButtonEvents() override { return 0; }
    ButtonEvent GetButtonEvent(int) override { return {}; }
    int GetNumMouseEvents() override { return 0; }
    MouseEvent GetMouseEvent(int) override { return {}; }
    bool GetKeyName(int, std::u16string&) override { return false; }
    void SetSystemShortcuts(bool) override {}
    void SetMouseSensitivity(float, float) override {}
};

InputDevice* MakeRecordingInput()
{
    return new RecordingInput;
}

class RecordingSingleton : public SingletonInterface {
public:
    void Update(int) override { Note("singletons Update"); }
};

class RecordingEngine : public TestSupport::TestEngine {
public:
    // -1: no world at all.
    explicit RecordingEngine(int worldRegions) : worldRegions_(worldRegions) {}

protected:
    std::unique_ptr<GraphicsEngine> CreateGraphicsEngine() override { return std::make_unique<RecordingGraphics>(); }
    std::unique_ptr<PhysicsEngine> CreatePhysicsEngine() override { return std::make_unique<RecordingPhysics>(); }
    std::unique_ptr<SoundManager> CreateSoundManager(ResourceLoader*) override
    {
        return std::make_unique<RecordingSound>();
    }
    std::unique_ptr<AmbianceManager> CreateAmbianceManager() override { return std::make_unique<RecordingAmbiance>(); }
    std::unique_ptr<World> CreateWorld() override
    {
        return worldRegions_ < 0 ? nullptr : std::make_unique<RecordingWorld>(worldRegions_);
    }
    std::unique_ptr<ConnectionManager> CreateClientConnectionManager() override
    {
        return std::make_unique<RecordingManager>("client");
    }
    std::unique_ptr<ConnectionManager> CreateServerConnectionManager() override
    {
        return std::make_unique<RecordingManager>("server");
    }
    std::unique_ptr<ConnectionManager> CreateStubConnectionManager() override
    {
        return std::make_unique<RecordingManager>("stub");
    }

private:
    int worldRegions_;
};

using Journal = std::vector<std::string>;

class EngineOrder : public ::testing::Test {
protected:
    void SetUp() override
    {
        InputDevice::SetFactory(&MakeRecordingInput);
        journal.clear();
    }
    void TearDown() override { InputDevice::SetFactory(nullptr); }

    static void Start(Engine& engine, bool editorMode)
    {
        GraphicsEngineSettings settings;
        settings.width = 64;
        settings.height = 64;
        engine.Initialize(nullptr, settings, editorMode, false, nullptr);
    }
};

TEST_F(EngineOrder, StartUpMakesTheSubsystemsInOrder)
{
    for (const bool editorMode : {false, true}) {
        journal.clear();
        RecordingEngine engine(0);
        Start(engine, editorMode);
        Journal expected = {"graphics CreateDevice", "graphics Initialize", "physics Initialize"};
        if (!editorMode)
            expected.push_back("input Initialize 256 256");
        const Journal rest = {"ambiance created", "sound Initialize 1", "client created", "server created",
                              "stub created", "world created"};
        expected.insert(expected.end(), rest.begin(), rest.end());
        EXPECT_EQ(journal, expected) << (editorMode ? "editor mode" : "game mode");
        engine.Shutdown();
    }
}

TEST_F(EngineOrder, FrameStepsFollowTheFrustumSimulateAndWorld)
{
    Region viewRegion(nullptr, 0, "view", ABBox(), IntVec3(), RegionId(), 0, 0);
    const WorldFrustum inRegion(&viewRegion, Frustum());
    const WorldFrustum nowhere(nullptr, Frustum());
    const Journal before = {"graphics UnloadUnreferenced", "sound UnloadUnreferenced", "singletons Update",
                            "sound Update", "ambiance Update"};
    const Journal after = {"stub Update", "input Update"};

    const struct {
        const char* label;
        const WorldFrustum* frustum;
        bool simulate;
        int worldRegions;
        Journal middle; // between "world PostLoadPass" and the connection manager
    } cases[] = {
        {"view frustum", &inRegion, true, 1,
         {"world PostLoadPass", "physics Update view", "entities ClientFrustums", "world Update view client"}},
        {"frustum without region", &nowhere, true, 1, {"world PostLoadPass"}},
        {"no frustum, regions", nullptr, true, 2,
         {"world PostLoadPass", "entities ClientFrustums", "world Update region0 client"}},
        {"no frustum, no regions", nullptr, true, 0,
         {"world PostLoadPass", "entities ClientFrustums", "world Update client"}},
        {"not simulating", &inRegion, false, 1, {"world PostLoadPass"}},
        {"no world", &inRegion, true, -1, {}},
    };
    for (const auto& c : cases) {
        RecordingEngine engine(c.worldRegions);
        Start(engine, false);
        RecordingSingleton hostObject;
        engine.GetSingletonManager()->Register(&hostObject);
        journal.clear();

        engine.Update(c.frustum, c.simulate);
        Journal expected = before;
        expected.insert(expected.end(), c.middle.begin(), c.middle.end());
        expected.insert(expected.end(), after.begin(), after.end());
        EXPECT_EQ(journal, expected) << c.label;

        journal.clear();
        engine.Render();
        engine.PresentSurface();
        EXPECT_EQ(journal, (Journal{"graphics Update(true)", "graphics Present"})) << c.label;
        engine.GetSingletonManager()->UnRegister(&hostObject);
        engine.Shutdown();
    }
}

TEST_F(EngineOrder, ShutDownUnloadsThenDeletesInOrderAndOnlyOnce)
{
    {
        RecordingEngine engine(1);
        Start(engine, false);
        engine.SetAsNetworkClient();
        journal.clear();
        engine.Shutdown();
        const Journal expected = {"sound Ears nowhere", "world Unload", "ambiance Reset", "client Shutdown",
                                  "server Shutdown", "stub Shutdown", "client deleted", "server deleted",
                                  "stub deleted", "world deleted", "input deleted", "sound deleted",
                                  "physics deleted", "graphics deleted"};
        EXPECT_EQ(journal, expected);
        journal.clear();
        engine.Shutdown();
        EXPECT_TRUE(journal.empty()) << "a second shut-down finds nothing to do";
    }
    EXPECT_EQ(journal, (Journal{"ambiance deleted"})) << "the destructor deletes the ambiance manager last";
}

TEST_F(EngineOrder, TwoEnginesOneAfterTheOtherInOneProcess)
{
    for (int run = 0; run < 2; ++run) {
        RecordingEngine engine(1);
        Start(engine, false);
        for (int frame = 0; frame < 300; ++frame) {
            engine.Update(nullptr, true);
            engine.Render();
            engine.PresentSurface();
        }
        EXPECT_EQ(engine.GetFrameCount(), 300u);
    }
}

TEST_F(EngineOrder, WorldGeometryInASphereAsksTheWorldForTheSpheresBox)
{
    std::vector<GeometryBus::SimpleFace> faces;
    GetWorldGeometryInSphere(Sphere{Vec3(4, 0, 0), 2.5f}, faces);
    EXPECT_TRUE(faces.empty()) << "no engine";

    RecordingEngine engine(1);
    Start(engine, false);
    journal.clear();
    GetWorldGeometryInSphere(Sphere{Vec3(4, 0, 0), 2.5f}, faces);
    EXPECT_EQ(journal, (Journal{"world geometry 4.000000 2.500000"}));
    EXPECT_EQ(faces.size(), 1u);
}

} // namespace
} // namespace GAME
