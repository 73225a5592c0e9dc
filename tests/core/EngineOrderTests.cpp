// The engine's start-up, frame and shut-down orders, checked against recording stand-ins of the
// subsystems it drives.
#include "core/Engine.h"
#include "core/math/ABBox.h"
#include "core/math/Geometry.h"
#include "core/objects/ObjectManager.h"
#include "core/objects/SingletonManager.h"
#include "core/objects/UniqueIdMap.h"
#include "core/system/TimeSystem.h"
#include "data/resources/ResourceLoader.h"
#include "entities/pathing/PathFinder.h"
#include "entities/PhysicsEngine.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/StyleManager.h"
#include "graphics/drawing/DebugRenderManager.h"
#include "net/NetworkEntityList.h"
#include "net/managers/ConnectionManager.h"
#include "platform/InputDevice.h"
#include "platform/Jukebox.h"
#include "platform/SoundManager.h"
#include "world/AmbianceManager.h"
#include "world/World.h"
#include "world/ZoneManager.h"
#include "world/coords/WorldVec3.h"
#include "world/regions/MapChunkCallback.h"
#include "world/regions/Region.h"

#include "support/FakeOs.h"
#include "support/TempFolder.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace GAME {
namespace {

// A global, so every recording override, destructors that run during or after shut-down among
// them, can write to it; SetUp and StartJournal clear it.
std::vector<std::string> journal;

// What the engine under test has made, read at every recorded call: it places the steps that
// have no recording stand-in (log, log categories, time, database, loader, effects, widgets,
// singletons, object manager) between the calls that do. A fact that appeared since the last
// call is journalled as "+fact", one that went as "-fact"; jukebox calls are journalled as they
// are counted.
class Probe {
public:
    // Machine time reads at least this much until the time system starts (see the fixture).
    static constexpr int kClockBeforeStart = 3600 * 1000;

    // With the remembered facts gone, the next Read reports every current fact as new.
    void Reset()
    {
        facts_.clear();
        jukeboxUpdates_ = jukeboxCleans_ = 0;
    }

    void Read(std::vector<std::string>& out)
    {
        const Engine* engine = gEngine;
        // With no global engine there is nothing to compare, and the remembered facts stay as they
        // were.
        if (engine == nullptr)
            return;
        const std::vector<std::string> now = Facts(*engine);
        // Facts that went are written before facts that came, so a widget count going from 2 to 3
        // in one step reads as "-2 widgets" then "+3 widgets".
        for (const std::string& fact : facts_) {
            if (std::find(now.begin(), now.end(), fact) == now.end())
                out.push_back("-" + fact);
        }
        for (const std::string& fact : now) {
            if (std::find(facts_.begin(), facts_.end(), fact) == facts_.end())
                out.push_back("+" + fact);
        }
        // The new snapshot becomes the baseline for the next recorded call.
        facts_ = now;

        if (Jukebox::HasInstantiated()) {
            // Counted one unit at a time, so each jukebox call gets its own line: a counter of 1
            // against three updates writes two "jukebox Update" lines.
            for (; jukeboxUpdates_ < Jukebox::Get()->GetNumUpdates(); ++jukeboxUpdates_)
                out.push_back("jukebox Update");
            for (; jukeboxCleans_ < Jukebox::Get()->GetNumCleans(); ++jukeboxCleans_)
                out.push_back("jukebox Clean");
        } else {
            // Once the jukebox is gone its counters start again from zero, so a jukebox made later
            // is counted from its first call.
            jukeboxUpdates_ = jukeboxCleans_ = 0;
        }
    }

private:
    // The order of these checks fixes the order of the "+" lines when several facts appear between
    // two recorded calls.
    static std::vector<std::string> Facts(const Engine& engine)
    {
        std::vector<std::string> facts;
        const auto fact = [&](bool holds, const char* name) {
            if (holds)
                facts.emplace_back(name);
        };
        fact(engine.GetLogFile() != nullptr, "log file");
        // Both categories must hold exactly these values; the fixture sets both to 0, so the fact
        // appears only once the engine sets them.
        fact(gLogEngine == 1 && gLogGraphics == 2, "log categories");
        // The fixture moves the fake clock to kClockBeforeStart before each test, so this fact
        // appears only when the time system's start makes machine time read less.
        fact(GetMachineTime() < kClockBeforeStart, "time");
        fact(engine.GetDatabaseArchive() != nullptr, "database");
        fact(engine.GetResourceLoader() != nullptr, "loader");
        // Checked only when the loader exists, so the thread fact can never outlive the loader
        // fact.
        fact(engine.GetResourceLoader() != nullptr && engine.GetResourceLoader()->IsThreadRunning(), "loader thread");
        fact(engine.GetEffectResourceManager() != nullptr, "effects");
        // Facts takes a const engine, so GetDisplay is reached through const_cast; the count is
        // part of the fact's name, so any change in count journals as one fact going and another
        // coming.
        if (const int widgets = const_cast<Engine&>(engine).GetDisplay().GetNumWidgets(); widgets > 0)
            facts.push_back(std::to_string(widgets) + " widgets");
        fact(StyleManager::HasInstantiated(), "style manager");
        fact(Jukebox::HasInstantiated(), "jukebox");
        fact(PathFinder::HasInstantiated(), "path finder");
        fact(ZoneManager::HasInstantiated(), "zone manager");
        fact(DebugRenderManager::HasInstantiated(), "debug render manager");
        fact(UniqueIdMap::HasInstantiated(), "unique-id map");
        fact(ObjectManager::HasInstantiated(), "object manager");
        fact(engine.GetSingletonManager() != nullptr, "singleton manager");
        // SetUp pauses game time, so this fact appears only when the engine unpauses it.
        fact(!IsGameTimePaused(), "game time");
        return facts;
    }

    std::vector<std::string> facts_;
    unsigned int jukeboxUpdates_ = 0;
    unsigned int jukeboxCleans_ = 0;
};

Probe probe;

// Every recorded call first journals the facts changed since the previous call, then itself; this
// is what places the steps that have no recording class between the calls that do.
void Note(const std::string& event)
{
    probe.Read(journal);
    journal.push_back(event);
}

// CreateDevice and Initialize note and then forward to the base, so the engine's real graphics
// set-up still happens; the other overrides only note.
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
        // The region's name shows which origin the engine passed, or "none" for an origin without
        // a region.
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
    // Noted in the constructor, so start-up journals the ambiance manager when it is made rather
    // than when it is first used.
    RecordingAmbiance() { Note("ambiance created"); }
    ~RecordingAmbiance() override { Note("ambiance deleted"); }
    void Update(int) override { Note("ambiance Update"); }
    void Reset() override { Note("ambiance Reset"); }
};

class RecordingWorld : public World {
public:
    // Regions are named region0, region1 and so on, so the frame test can see which region the
    // engine picks when no frustum is given.
    explicit RecordingWorld(int regions)
    {
        Note("world created");
        for (int i = 0; i < regions; ++i)
            regions_.push_back(
                std::make_unique<Region>(nullptr, i, "region" + std::to_string(i), ABBox(), IntVec3(), RegionId(), 0, 0));
    }
    ~RecordingWorld() override { Note("world deleted"); }
    void PostLoadPass() override { Note("world PostLoadPass"); }
    // One name per frustum, in the order received; a frustum without a region reads as "none".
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
        // The box's center x and y extent are journalled so the sphere test can check the box made
        // from the sphere.
        Note("world geometry " + std::to_string(box.center.x) + " " + std::to_string(box.extents.y));
        // One empty face is added so the caller's output size shows the faces came back through
        // it.
        faces.push_back({});
    }
    int GetNumRegions() const override { return static_cast<int>(regions_.size()); }
    // at() throws on an index outside the regions made in the constructor.
    Region* GetRegion(int index) const override { return regions_.at(index).get(); }

private:
    std::vector<std::unique_ptr<Region>> regions_;
};

// Every client's frustum is one frustum of a region named "client".
class RecordingEntityList : public NetworkEntityList {
public:
    FrustumEntry* GetClient(int) override { return &entry_; }
    // Each call adds one frustum of the region named "client", which is why "client" ends every
    // "world Update" line.
    void GetClientFrustumList(std::vector<WorldFrustum>& frustums) override
    {
        Note("entities ClientFrustums");
        frustums.emplace_back(&clientRegion_, Frustum());
    }
    void UpdateFrustum(int, const WorldFrustum&) override {}

private:
    FrustumEntry entry_{1};
    Region clientRegion_{nullptr, 9, "client", ABBox(), IntVec3(), RegionId(), 0, 0};
};

class RecordingManager : public ConnectionManager {
public:
    // The name tells the client, server and stub managers apart in the journal.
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
        // The keyboard and mouse values are journalled so start-up can check the ones the engine
        // passes.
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

// Installed as the input factory in SetUp; the engine's device is deleted among the singletons at
// shut-down, as "input deleted" shows.
InputDevice* MakeRecordingInput()
{
    return new RecordingInput;
}

// Registered with the singleton manager in the frame test so its per-frame update is journalled.
class RecordingSingleton : public SingletonInterface {
public:
    void Update(int) override { Note("singletons Update"); }
};

class RecordingEngine : public TestSupport::TestEngine {
public:
    // -1: no world at all.
    explicit RecordingEngine(int worldRegions) : worldRegions_(worldRegions) {}

    // The lines of the steps that have no stand-in of their own are journalled too.
    void Log(LogPriority priority, unsigned int category, const char* format, ...) override
        __attribute__((format(printf, 4, 5)))
    {
        va_list args;
        va_start(args, format);
        const std::string text = FormatStringV(format, args);
        va_end(args);
        // The text is already formatted, so it is passed through "%s" and never formatted a second
        // time.
        TestEngine::Log(priority, category, "%s", text.c_str());
        // rfind at position 0 is a prefix test: only lines that start with one of these are
        // journalled.
        for (const char* wanted : {"Unable to open database archive", "Object not destroyed"}) {
            if (text.rfind(wanted, 0) == 0)
                Note("log " + text);
        }
    }
    void Log(LogPriority priority, const char* format, ...) override __attribute__((format(printf, 3, 4)))
    {
        va_list args;
        va_start(args, format);
        const std::string text = FormatStringV(format, args);
        va_end(args);
        // Forwards into the category overload with category 0, so both overloads journal through
        // one place.
        Log(priority, 0u, "%s", text.c_str());
    }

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
        // A negative region count makes CreateWorld return null, so the engine runs without any
        // world.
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

// Deleted by the engine's shut-down.
class RecordingChunk : public MapChunkCallback {
public:
    RecordingChunk() : MapChunkCallback(7) {}
    ~RecordingChunk() override { Note("chunk callback deleted"); }
    void HandleChunk(BinaryReader&) override {}
};

// Handed to DestroyObjectEx, its destructor journals the moment the object manager finally deletes
// pending objects.
class RecordingObject : public Object {
public:
    ~RecordingObject() override { Note("pending object deleted"); }
};

class EngineOrder : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before any engine is made, so every engine in these tests gets a recording input
        // device.
        InputDevice::SetFactory(&MakeRecordingInput);
        // Until the time system starts, machine time reads an hour: its start shows.
        InitializeTimeSystem();
        os.AdvanceMilliseconds(Probe::kClockBeforeStart);
        PauseGameTime();
        // Zeroed so the log categories fact appears only once the engine sets them.
        gLogEngine = gLogGraphics = 0;
        journal.clear();
        probe.Reset();
    }
    void TearDown() override
    {
        // The factory is cleared so it does not outlive the fixture.
        InputDevice::SetFactory(nullptr);
        probe.Reset();
    }

    // Leaves only the journal entries of this call from now on.
    static void StartJournal()
    {
        // The read between the two clears makes the probe's baseline the current facts; the second
        // clear drops the "+" lines that read wrote.
        journal.clear();
        probe.Read(journal);
        journal.clear();
    }

    TestSupport::FakeOs os;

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
    // Both modes must give the same order, apart from the input device and the widget count.
    for (const bool editorMode : {false, true}) {
        SCOPED_TRACE(editorMode ? "editor mode" : "game mode");
        TestSupport::TempFolder folder;
        RecordingEngine engine(0);
        engine.SetLogPath(folder.File("log.html"));
        StartJournal();
        Start(engine, editorMode);
        // A last note flushes the facts that changed after the final recorded call, such as game
        // time.
        Note("started");

        // The database is put in place once its load has ended (a reader never sees it half
        // loaded), so its line comes first; the widgets fetch their font styles as they are made,
        // which makes the style manager and the object manager; the utility font goes to the
        // debug render manager after the connection managers.
        Journal expected = {"+log file", "graphics CreateDevice", "+log categories", "+time",
                            "log Unable to open database archive: database.arz", "+database", "+loader",
                            "+loader thread", "+effects", "graphics Initialize", "physics Initialize"};
        // Only game mode initializes input, and the test expects the engine to pass 256 for both
        // keyboard and mouse.
        if (!editorMode)
            expected.push_back("input Initialize 256 256");
        // Editor mode makes two widgets and game mode three.
        const Journal rest = {"ambiance created",     "sound Initialize 1", editorMode ? "+2 widgets" : "+3 widgets",
                              "+style manager",       "+object manager",    "client created",
                              "server created",       "stub created",       "+debug render manager",
                              "world created",        "+game time",         "started"};
        expected.insert(expected.end(), rest.begin(), rest.end());
        EXPECT_EQ(journal, expected);
        // Restores what SetUp made, paused game time, the clock at one hour, categories at 0 and
        // an empty baseline, so the second pass starts as the first did.
        engine.Shutdown();
        PauseGameTime();
        os.AdvanceMilliseconds(Probe::kClockBeforeStart);
        gLogEngine = gLogGraphics = 0;
        probe.Reset();
    }
}

TEST_F(EngineOrder, FrameStepsFollowTheFrustumSimulateAndWorld)
{
    Region viewRegion(nullptr, 0, "view", ABBox(), IntVec3(), RegionId(), 0, 0);
    const WorldFrustum inRegion(&viewRegion, Frustum());
    const WorldFrustum nowhere(nullptr, Frustum());
    // Steps made every frame before the world; "jukebox Update" is last so it can be dropped when
    // the jukebox is not updated.
    const Journal before = {"graphics UnloadUnreferenced", "sound UnloadUnreferenced", "singletons Update",
                            "sound Update", "ambiance Update", "jukebox Update"};
    const Journal after = {"stub Update", "input Update"};

    // Each case names the world steps expected between PostLoadPass and the stub update: a view
    // frustum sends its region to physics and to the world ahead of the client frustum; a frustum
    // without a region, or no simulation, stops after PostLoadPass; no frustum uses region0 when
    // there is one, else only the client frustum; no world skips even PostLoadPass.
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
        // Registered so the singleton manager's update shows in the journal as "singletons
        // Update".
        engine.GetSingletonManager()->Register(&hostObject);
        StartJournal();

        // The first frame makes the jukebox (updated while game time runs).
        engine.Update(c.frustum, c.simulate);
        // On the first frame the jukebox appears during the frame, so the fact "+jukebox" comes
        // just before its first update, in place of the last entry of before.
        Journal expected(before.begin(), before.end() - 1);
        expected.insert(expected.end(), {"+jukebox", "jukebox Update"});
        expected.insert(expected.end(), c.middle.begin(), c.middle.end());
        expected.insert(expected.end(), after.begin(), after.end());
        EXPECT_EQ(journal, expected) << c.label;

        StartJournal();
        engine.Update(c.frustum, c.simulate);
        // From the second frame the jukebox exists, so the whole before list is expected.
        expected = before;
        expected.insert(expected.end(), c.middle.begin(), c.middle.end());
        expected.insert(expected.end(), after.begin(), after.end());
        EXPECT_EQ(journal, expected) << c.label << ", second frame";

        // While game time is paused the jukebox stands still.
        PauseGameTime();
        StartJournal();
        engine.Update(c.frustum, c.simulate);
        // While paused, the steps are the same except that the jukebox gets no update.
        expected.assign(before.begin(), before.end() - 1);
        expected.insert(expected.end(), c.middle.begin(), c.middle.end());
        expected.insert(expected.end(), after.begin(), after.end());
        EXPECT_EQ(journal, expected) << c.label << ", paused";
        UnpauseGameTime();

        StartJournal();
        engine.Render();
        engine.PresentSurface();
        // Render and PresentSurface reach only graphics, in call order.
        EXPECT_EQ(journal, (Journal{"graphics Update(true)", "graphics Present"})) << c.label;
        // Unregistered before shut-down so the manager holds no pointer to hostObject once it goes
        // out of scope.
        engine.GetSingletonManager()->UnRegister(&hostObject);
        engine.Shutdown();
    }
}

TEST_F(EngineOrder, ShutDownUnloadsThenDeletesInOrderAndOnlyOnce)
{
    // Declared outside the engine's scope so the folder outlives the log file the engine writes
    // there.
    TestSupport::TempFolder folder;
    {
        RecordingEngine engine(1);
        engine.SetLogPath(folder.File("log.html"));
        Start(engine, false);
        engine.SetAsNetworkClient();
        // Ownership passes to the engine; its deletion is expected as the very last line of
        // shut-down.
        engine.InstallMapChunkCallback(new RecordingChunk);
        // Each singleton is made here so shut-down must remove it; their "-" facts show the order.
        Jukebox::Get();
        PathFinder::Get();
        ZoneManager::Get();
        DebugRenderManager::Get();
        UniqueIdMap::Get();
        ObjectManager* objects = ObjectManager::Get();
        // Registered but never destroyed, so shut-down logs it as an object not destroyed; the
        // test deletes it itself afterwards.
        auto* leaked = new Object;
        leaked->SetObjectName("leaked");
        leaked->SetObjectId(objects->CreateObjectID());
        objects->RegisterObject(leaked);
        // Queued for destruction, and expected to be deleted just before the leak is logged.
        objects->DestroyObjectEx(new RecordingObject, __FILE__, __LINE__);
        StartJournal();

        engine.Shutdown();
        const Journal expected = {
            "-loader thread", "sound Ears nowhere", "world Unload", "jukebox Clean", "ambiance Reset", "-3 widgets",
            "client Shutdown", "server Shutdown", "stub Shutdown", "client deleted", "server deleted", "stub deleted",
            "world deleted",
            // The singletons, with the engine's input device among them.
            "-style manager", "-jukebox", "-path finder", "-zone manager", "input deleted", "-debug render manager",
            "-unique-id map",
            // Then the objects still waiting, the leak log and the object manager.
            "pending object deleted", "log Object not destroyed \"leaked\"", "-effects", "-object manager",
            "sound deleted", "physics deleted", "graphics deleted",
            // The loader, the singleton manager, the database, and the log file closed last.
            "-log file", "-database", "-loader", "-singleton manager", "chunk callback deleted"};
        EXPECT_EQ(journal, expected);
        delete leaked;
        journal.clear();
        // A second Shutdown must journal nothing, so every step is done once.
        engine.Shutdown();
        EXPECT_TRUE(journal.empty()) << "a second shut-down finds nothing to do";
    }
    // Only the ambiance manager is left for the engine's destructor, and it must be deleted then.
    EXPECT_EQ(journal, (Journal{"ambiance deleted"})) << "the destructor deletes the ambiance manager last";
}

TEST_F(EngineOrder, TwoEnginesOneAfterTheOtherInOneProcess)
{
    // The second run needs whatever global state the first engine made to be gone by its
    // shut-down, or to be usable again.
    for (int run = 0; run < 2; ++run) {
        RecordingEngine engine(1);
        Start(engine, false);
        for (int frame = 0; frame < 300; ++frame) {
            engine.Update(nullptr, true);
            engine.Render();
            engine.PresentSurface();
        }
        // The frame count must be 300 after 300 frames in each run, not carried over from the
        // first run.
        EXPECT_EQ(engine.GetFrameCount(), 300u);
    }
}

TEST_F(EngineOrder, WorldGeometryInASphereAsksTheWorldForTheSpheresBox)
{
    std::vector<GeometryBus::SimpleFace> faces;
    GetWorldGeometryInSphere(Sphere{Vec3(4, 0, 0), 2.5f}, faces);
    // With no engine there is nothing to ask, and the faces stay empty.
    EXPECT_TRUE(faces.empty()) << "no engine";

    RecordingEngine engine(1);
    Start(engine, false);
    StartJournal();
    // A sphere centered at x 4 with radius 2.5 must give a box centered at x 4 with a y extent of
    // 2.5, as the journal line shows.
    GetWorldGeometryInSphere(Sphere{Vec3(4, 0, 0), 2.5f}, faces);
    EXPECT_EQ(journal, (Journal{"world geometry 4.000000 2.500000"}));
    EXPECT_EQ(faces.size(), 1u);
}

} // namespace
} // namespace GAME
