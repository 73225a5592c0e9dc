/*
 * Drives the engine through its life cycle with a test engine: start-up on a 320 by 200 display,
 * frames of Update, Render and PresentSurface, and shut-down, including repeated shut-downs and a
 * shut-down before any start-up. The fixture installs a scripted input-device factory before each
 * test and removes it only after shutting the engine down, so any device the engine builds is the
 * scripted one and its static key queue and poll counter start empty. Widgets, reset objects,
 * chunk callbacks and entities defined here record what the engine hands them. Each test compares
 * those records with the expected order and counts. Other tests cover options, the log file,
 * network modes, packet creation, forced entity updates across threads, and fatal start-up
 * failures in child processes.
 */
#include "core/Engine.h"
#include "core/math/Color.h"
#include "core/objects/ObjectManager.h"
#include "core/objects/UniqueIdMap.h"
#include "core/system/TimeSystem.h"
#include "core/text/Options.h"
#include "data/files/FileSystem.h"
#include "data/resources/ResourceLoader.h"
#include "entities/Entity.h"
#include "entities/pathing/PathFinder.h"
#include "graphics/DisplayWidget.h"
#include "graphics/GraphicsEngineSettings.h"
#include "graphics/ResetObject.h"
#include "graphics/StyleManager.h"
#include "graphics/drawing/DebugRenderManager.h"
#include "net/managers/ConnectionManager.h"
#include "net/packets/NetPacket.h"
#include "net/packets/NetworkPacketCreatorBase.h"
#include "platform/InputDevice.h"
#include "platform/Jukebox.h"
#include "world/regions/MapChunkCallback.h"
#include "world/regions/Region.h"

#include "support/TempFolder.h"
#include "support/TestEngine.h"
#include "support/Watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <regex>
#include <sstream>
#include <thread>

namespace GAME {
namespace {

using TestSupport::TempFolder;
using TestSupport::TestEngine;

// Counts what the display hands a widget.
class CountingWidget : public DisplayWidget {
public:
    // Counts every update handed on by Render, so tests can show that idle frames and frames
    // during a device reset leave the count unchanged.
    void Update() override { ++updates; }
    void Render(GraphicsCanvas&) override {}
    // Records every key this widget is offered; the return value decides whether the display
    // offers that key to later widgets.
    bool HandleKeyEvent(const InputDevice::ButtonEvent& event) override
    {
        keys.push_back(event.keyCode);
        // When true the key is claimed, so a widget added after this one never sees it; the
        // ordering test expects the second widget's key list to stay empty.
        return takeKeys;
    }
    // Mouse events are never claimed, so every widget receives each one; the second widget's
    // record proves that.
    bool HandleMouseEvent(const InputDevice::MouseEvent& event) override
    {
        mouseTypes.push_back(event.type);
        return false;
    }

    int updates = 0;
    bool takeKeys = false;
    std::vector<int> keys;
    std::vector<int> mouseTypes;
};

// An input device fed by the test. Reading the first key event queues one more, as a device
// that receives input while the engine dispatches would.
class ScriptedInputDevice : public InputDevice {
public:
    // Static because the engine builds the device through the factory and the test never holds the
    // instance; a test fills this queue before the frame that must deliver it.
    static inline std::vector<int> nextKeys;
    // Counts Update calls across all instances; SetUp resets it so each test sees only its own
    // polls.
    static inline int polls = 0;

    bool Initialize(void*, unsigned int, unsigned int) override { return true; }
    void Update() override
    {
        ++polls;
        // Moving the queue into the device and then clearing it delivers each scripted key in
        // exactly one poll; without the clear the same keys would return on every frame.
        keys_ = nextKeys;
        nextKeys.clear();
    }
    bool IsKeyDown(int) override { return false; }
    // The count is read from the list's current size, so a caller that caches it before its loop
    // would miss the key added during dispatch.
    int GetNumButtonEvents() override { return static_cast<int>(keys_.size()); }
    ButtonEvent GetButtonEvent(int index) override
    {
        // Reading the first event appends key 99, as input arriving mid-dispatch would: with {30,
        // 57} queued the count goes from 2 to 3 after the first read, and the display must still
        // hand on 99.
        if (index == 0 && !keys_.empty())
            keys_.push_back(99);
        ButtonEvent event;
        event.keyCode = keys_[index];
        return event;
    }
    // Every poll reports exactly one wheel-up event, whatever keys were queued.
    int GetNumMouseEvents() override { return 1; }
    MouseEvent GetMouseEvent(int) override
    {
        MouseEvent event;
        event.type = MouseEvent::WHEEL_UP;
        return event;
    }
    bool GetKeyName(int, std::u16string&) override { return false; }
    void SetSystemShortcuts(bool) override {}
    void SetMouseSensitivity(float, float) override {}

private:
    std::vector<int> keys_;
};

// Builds a fresh scripted device on each call; it is the function handed to
// InputDevice::SetFactory.
InputDevice* MakeScriptedDevice()
{
    return new ScriptedInputDevice;
}

class EngineTest : public ::testing::Test {
protected:
    // The factory must be in place before Start, because start-up is where the engine asks for its
    // input device. The log goes into the temporary folder so the log-file test can read it back.
    void SetUp() override
    {
        InputDevice::SetFactory(&MakeScriptedDevice);
        ScriptedInputDevice::nextKeys.clear();
        ScriptedInputDevice::polls = 0;
        engine.SetLogPath(folder.File("log.html"));
    }
    // Shut down before removing the factory; tests that already shut down rely on a second
    // Shutdown doing nothing.
    void TearDown() override
    {
        engine.Shutdown();
        InputDevice::SetFactory(nullptr);
    }

    // Starts with no window handle and no file system; editorMode is passed straight through to
    // Initialize.
    void Start(bool editorMode = false)
    {
        GraphicsEngineSettings settings;
        settings.width = 320;
        settings.height = 200;
        engine.Initialize(nullptr, settings, editorMode, false, nullptr);
    }

    // One whole frame in the engine's order: update (optionally with a frustum and with simulation
    // switched off), then render, then present.
    void Frame(const WorldFrustum* frustum = nullptr, bool simulate = true)
    {
        engine.Update(frustum, simulate);
        engine.Render();
        engine.PresentSurface();
    }

    TempFolder folder;
    TestEngine engine;
};

// Start-up must create the engine log category first and the graphics category second, so they get
// ids 1 and 2. The second Shutdown must be harmless and must leave the graphics engine, world and
// log file cleared.
TEST_F(EngineTest, StartsRunsFramesAndShutsDownTwice)
{
    Start();
    EXPECT_EQ(gLogEngine, 1u);
    EXPECT_EQ(gLogGraphics, 2u);
    EXPECT_NE(engine.GetGraphicsEngine(), nullptr);
    EXPECT_NE(engine.GetInputDevice(), nullptr);
    EXPECT_FALSE(IsGameTimePaused());
    EXPECT_TRUE(engine.Logged("Software renderer")) << "the device describes itself";
    EXPECT_TRUE(engine.Logged("Graphics engine initialized successfully"));
    EXPECT_TRUE(engine.Logged("Input Device initialized successfully."));
    EXPECT_TRUE(engine.Logged("OpenAL Soft Sound Device initialized successfully."));

    // A hundred frames must advance the frame counter by exactly one hundred.
    for (int i = 0; i < 100; ++i)
        Frame();
    EXPECT_EQ(engine.GetFrameCount(), 100u);

    engine.Shutdown();
    engine.Shutdown();
    EXPECT_EQ(engine.GetGraphicsEngine(), nullptr);
    EXPECT_EQ(engine.GetWorld(), nullptr);
    EXPECT_EQ(engine.GetLogFile(), nullptr);
}

// With no file system there are no option files, so every switch falls back to on. The missing
// database archive only produces a warning; an empty archive with checksum 0 replaces it and a
// frame still runs.
TEST_F(EngineTest, StartsWithoutAFileSystemAndLogsTheMissingDatabase)
{
    Start();
    EXPECT_TRUE(engine.GetIsSingleProcessorModeEnabled()) << "without option files every switch is on";
    bool warned = false;
    // Looks for the warning by exact priority and exact text among everything the engine logged.
    for (const auto& message : engine.Messages())
        warned |= message.priority == LOG_WARNING && message.text == "Unable to open database archive: database.arz";
    EXPECT_TRUE(warned);
    EXPECT_NE(engine.GetDatabaseArchive(), nullptr) << "an empty archive stands in";
    EXPECT_EQ(engine.GetDatabaseArchiveChecksum(), 0u);
    Frame();
}

// The two files disagree on both options, and the user's file wins both: single-processor mode
// ends up on, which the resource loader also reports, and fullscreen ends up off. The folder must
// be added as a source first or neither file can be read.
TEST_F(EngineTest, OptionsComeFromTheDefaultsThenTheUsersFile)
{
    folder.Write("defaults.txt", "forceSingleProcessorMode=false\nfullscreen=true\n");
    folder.Write("user.txt", "fullscreen=false\nforceSingleProcessorMode=true\n");
    FileSystem files;
    ASSERT_TRUE(files.AddSource(folder.Path().string(), true, false, false));
    engine.SetDefaultSettingsPath("defaults.txt");
    engine.SetNormalSettingsPath("user.txt");
    GraphicsEngineSettings settings;
    settings.width = 320;
    settings.height = 200;
    engine.Initialize(nullptr, settings, false, false, &files);
    EXPECT_TRUE(engine.GetIsSingleProcessorModeEnabled()) << "the user's option forces the mode";
    EXPECT_TRUE(engine.GetResourceLoader()->IsSingleProcessorModeEnabled());
    EXPECT_FALSE(engine.GetOptions()->GetBool(Options::FULLSCREEN)) << "the user's value wins";
    // Repeated calls must return the same options object.
    EXPECT_EQ(engine.GetOptions(), engine.GetOptions());
    engine.Shutdown();
}

// A start and shut-down with nothing logged leaves exactly seven header lines. The date and time
// lines are matched by pattern because their values change from run to run.
TEST_F(EngineTest, LogFileHoldsExactlyTheHeader)
{
    Start();
    engine.Shutdown();
    std::istringstream log(TempFolder::Read(folder.File("log.html")));
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "<html>");
    EXPECT_EQ(lines[1], "<font size=1 face=\"Arial, Helvetica\">");
    EXPECT_EQ(lines[2], "<b>Kerravelon Log</b><br>");
    EXPECT_TRUE(std::regex_match(lines[3], std::regex(R"(Date: \d\d/\d\d/\d\d<br>)"))) << lines[3];
    EXPECT_TRUE(std::regex_match(lines[4], std::regex(R"(Time: \d\d:\d\d:\d\d<br>)"))) << lines[4];
    EXPECT_EQ(lines[5], "Version: 1.01<br>");
    EXPECT_EQ(lines[6], "<hr><p>");
}

TEST_F(EngineTest, PathsAreKeptAsTheHostSetsThem)
{
    // Each case pairs a setter with its getter through member pointers, so one loop covers every
    // path the host can set.
    const struct {
        void (Engine::*set)(const std::string&);
        const std::string& (Engine::*get)() const;
        const char* value;
    } cases[] = {
        {&Engine::SetBaseUserPath, &Engine::GetBaseUserPath, "/home/player/Kerravelon/"},
        {&Engine::SetLogPath, &Engine::GetLogPath, "/tmp/log.html"},
        {&Engine::SetDumpPath, &Engine::GetDumpPath, "dumps/"},
        {&Engine::SetNormalSettingsPath, &Engine::GetNormalSettingsPath, "Settings/options.txt"},
        {&Engine::SetKeymapPath, &Engine::GetKeymapPath, "Settings/keymap.txt"},
        {&Engine::SetSavePath, &Engine::GetSavePath, "SaveData/"},
    };
    for (const auto& c : cases) {
        std::string value = c.value;
        (engine.*c.set)(value);
        // Clearing the caller's string after the call shows that the getter returns the engine's
        // own copy.
        value.clear(); // the engine keeps its own copy
        EXPECT_EQ((engine.*c.get)(), c.value);
    }
    engine.SetPatchFilename("patch-1.02.exe");
    EXPECT_EQ(engine.GetPatchFilename(), "patch-1.02.exe");
}

TEST_F(EngineTest, LogCategoriesAreFoundAgainByExactName)
{
    // Categories are numbered from 1 in creation order, and asking again for an existing name
    // returns its id instead of a new one.
    EXPECT_EQ(engine.CreateLogCategory("Engine"), 1u);
    EXPECT_EQ(engine.CreateLogCategory("Graphics"), 2u);
    EXPECT_EQ(engine.CreateLogCategory("Engine"), 1u);
    EXPECT_EQ(engine.CreateLogCategory("engine"), 3u) << "names are case-sensitive";
    unsigned int id = 2;
    // RemoveLogCategory zeroes the caller's id variable, but the name stays registered, so
    // creating "Graphics" again returns 2.
    engine.RemoveLogCategory(id);
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(engine.CreateLogCategory("Graphics"), 2u) << "the name stays";
}

TEST_F(EngineTest, InputEventsReachTheDisplayInOrderWithCountsAskedAgain)
{
    Start();
    CountingWidget first;
    CountingWidget second;
    // The first widget claims keys and the second does not, so only the first records keys while
    // both receive the mouse event.
    first.takeKeys = true;
    engine.AddWidget(&first);
    engine.AddWidget(&second);
    ScriptedInputDevice::nextKeys = {30, 57};
    Frame();
    EXPECT_EQ(first.keys, (std::vector<int>{30, 57, 99})) << "the event queued during dispatch is handed on";
    EXPECT_TRUE(second.keys.empty()) << "the first widget took every key";
    EXPECT_EQ(second.mouseTypes, (std::vector<int>{InputDevice::MouseEvent::WHEEL_UP}));
    engine.RemoveWidget(&first);
    engine.RemoveWidget(&second);
}

TEST_F(EngineTest, EditorModeHasNoInputDeviceAndNoRenderStatistics)
{
    // In editor mode the engine builds no input device and the display holds only its two own
    // widgets. ProcessUserInput must therefore never poll the factory's device.
    Start(true);
    EXPECT_EQ(engine.GetInputDevice(), nullptr);
    EXPECT_EQ(engine.GetDisplay().GetNumWidgets(), 2) << "profile widget and statistics overlay only";
    engine.ProcessUserInput();
    EXPECT_EQ(ScriptedInputDevice::polls, 0);
}

TEST_F(EngineTest, FrustumWithoutRegionStillRunsInputAndNetwork)
{
    Start();
    CountingWidget widget;
    engine.AddWidget(&widget);
    // A frustum with no region must not stop the update from handling input.
    const WorldFrustum nowhere(nullptr, Frustum());
    ScriptedInputDevice::nextKeys = {1};
    engine.Update(&nowhere, true);
    EXPECT_EQ(widget.keys.front(), 1);
    // An update without simulation still polls input, which brings the count to two polls for two
    // updates.
    engine.Update(nullptr, false);
    EXPECT_EQ(ScriptedInputDevice::polls, 2);
    engine.RemoveWidget(&widget);
}

TEST_F(EngineTest, IdleSkipsWidgetUpdatesAndIsIgnoredOnTheServer)
{
    Start();
    CountingWidget widget;
    engine.AddWidget(&widget);
    // A normal Render hands one update to each widget; while idle, Render hands on none.
    engine.Render();
    EXPECT_EQ(widget.updates, 1);
    engine.SetIdle(true);
    engine.Render();
    EXPECT_EQ(widget.updates, 1);
    engine.SetIdle(false);

    // In server mode SetIdle(true) is ignored. The stub mode is restored afterwards so the
    // device-reset check below runs as a client would.
    engine.SetAsNetworkServer();
    engine.SetIdle(true);
    EXPECT_FALSE(engine.GetIdle());
    engine.SetAsNetworkStub();

    // After the device is marked lost, Render must skip widget updates.
    engine.SetDeviceLost();
    engine.Render();
    EXPECT_EQ(widget.updates, 1) << "no widget updates during a device reset";
    engine.RemoveWidget(&widget);
}

TEST_F(EngineTest, NetworkModesSwitchManagerShimAndFlag)
{
    Start();
    // Each network mode sets the client and server flags and the enabled flag as listed. The
    // connection manager and shim exist in all three modes.
    const struct {
        void (Engine::*set)();
        bool client;
        bool server;
        bool enabled;
    } cases[] = {
        {&Engine::SetAsNetworkClient, true, false, true},
        {&Engine::SetAsNetworkServer, false, true, true},
        {&Engine::SetAsNetworkStub, false, false, false},
    };
    for (const auto& c : cases) {
        (engine.*c.set)();
        EXPECT_EQ(engine.IsNetworkClient(), c.client);
        EXPECT_EQ(engine.IsNetworkServer(), c.server);
        EXPECT_EQ(engine.IsNetworkEnabled(), c.enabled);
        EXPECT_NE(engine.GetNetworkConnectionManager(), nullptr);
        EXPECT_NE(engine.GetNetworkShim(), nullptr);
    }
    // Network logging is passed on to the connection manager. ShutdownNetwork clears both the
    // enabled flag and the server flag.
    engine.SetAsNetworkServer();
    engine.SetNetworkLogging(true);
    EXPECT_TRUE(engine.GetNetworkConnectionManager()->IsNetworkLoggingEnabled());
    engine.ShutdownNetwork();
    EXPECT_FALSE(engine.IsNetworkEnabled());
    EXPECT_FALSE(engine.IsNetworkServer());
}

TEST_F(EngineTest, NetPacketsComeFromTheHostsCreator)
{
    // Without a creator set, every request yields null.
    EXPECT_EQ(engine.CreateNetPacket(PACKET_SERVER_ANNOUNCE), nullptr) << "no creator";
    NetworkPacketCreatorBase creator;
    engine.SetNetPacketCreator(&creator);
    const auto packet = engine.CreateNetPacket(PACKET_SERVER_ANNOUNCE);
    ASSERT_NE(packet, nullptr);
    EXPECT_EQ(packet->GetPacketType(), PACKET_SERVER_ANNOUNCE);
    // A packet type the base creator does not make also yields null rather than a packet of
    // another type.
    EXPECT_EQ(engine.CreateNetPacket(PACKET_TYPE(126)), nullptr) << "a type the creator does not make";
}

// Writes "pre" or "post" followed by its name into a shared journal, so the order of reset notices
// across objects can be compared.
class RecordingResetObject : public ResetObject {
public:
    RecordingResetObject(std::vector<std::string>& journal, std::string name) : journal_(journal), name_(std::move(name)) {}
    void PreDeviceReset() override { journal_.push_back("pre " + name_); }
    void PostDeviceReset() override { journal_.push_back("post " + name_); }

private:
    std::vector<std::string>& journal_;
    std::string name_;
};

TEST_F(EngineTest, DeviceResetTellsResetObjectsInOrderAndDestroysPendingObjects)
{
    Start();
    std::vector<std::string> journal;
    RecordingResetObject a(journal, "a");
    RecordingResetObject b(journal, "b");
    // The list goes a, b, a; UnregisterForForcedUpdates removes both entries of a, and the last
    // call appends it again, leaving b then a. The journal expects that order for both the pre and
    // the post notices.
    engine.RegisterResetObject(&a);
    engine.RegisterResetObject(&b);
    engine.RegisterResetObject(&a);
    engine.UnregisterResetObject(&a); // removes every entry of a
    engine.RegisterResetObject(&a);

    auto* pending = new Object;
    // Queues an object for deletion, which PreDeviceReset must carry out: the deleted-object count
    // is zero afterwards.
    ObjectManager::Get()->DestroyObjectEx(pending, __FILE__, __LINE__);
    engine.PreDeviceReset();
    EXPECT_TRUE(engine.IsInDeviceReset());
    EXPECT_EQ(ObjectManager::Get()->GetNumDeletedObjects(), 0u);
    engine.PostDeviceReset();
    EXPECT_FALSE(engine.IsInDeviceReset());
    EXPECT_EQ(journal, (std::vector<std::string>{"pre b", "pre a", "post b", "post a"}));
    // After the reset the update time reads zero.
    EXPECT_EQ(engine.GetUpdateTime(), 0);
    EXPECT_TRUE(engine.Logged("PreDeviceReset"));
    EXPECT_TRUE(engine.Logged("PostDeviceReset"));
}

// A chunk callback that takes its id from the inherited constructor and ignores the chunk data.
class NamedChunk : public MapChunkCallback {
public:
    using MapChunkCallback::MapChunkCallback;
    void HandleChunk(BinaryReader&) override {}
};

TEST_F(EngineTest, SecondMapChunkCallbackForAnIdIsRefused)
{
    auto first = std::make_unique<NamedChunk>(7u);
    NamedChunk* firstPointer = first.get();
    // On success the engine keeps the callback, so the unique pointer gives it up first; the chunk
    // map later holds that same pointer for id 7.
    EXPECT_TRUE(engine.InstallMapChunkCallback(first.release()));
    NamedChunk duplicate(7u);
    // A refused callback stays with the caller, so a stack object is safe to pass here.
    EXPECT_FALSE(engine.InstallMapChunkCallback(&duplicate)) << "the caller keeps it";
    EXPECT_TRUE(engine.Logged("Duplicate MapChunkCallback being installed for Id 7"));
    // Null is refused.
    EXPECT_FALSE(engine.InstallMapChunkCallback(nullptr));
    EXPECT_EQ(engine.GetChunkCallbackMap().at(7u).get(), firstPointer);
}

// An entity counting its updates.
class CountingEntity : public Entity {
public:
    // Counts its updates and, when asked, unregisters itself from inside the engine's
    // forced-update loop.
    void UpdateSelf(int) override
    {
        ++updates;
        if (unregisterSelf)
            gEngine->UnregisterForForcedUpdates(GetObjectId());
    }
    int updates = 0;
    bool unregisterSelf = false;
};

TEST_F(EngineTest, ForcedUpdatesSkipWhatMustNotUpdate)
{
    Start();
    Region loaded(ABBox(Vec3(), Vec3(10, 10, 10))); // a region of its own has a finished level
    // Built with a null level, so entities placed in this region count as being in an unloaded
    // region and must not update.
    Region unloaded(nullptr, 0, "test", ABBox(), IntVec3(), RegionId(), 0, 0);
    ObjectManager* objects = ObjectManager::Get();

    // Registers each entity with the object manager and then for forced updates, since forced
    // updates find their targets through the manager by id.
    auto make = [&](unsigned int id, Region* region) {
        auto* entity = new CountingEntity;
        entity->SetObjectId(id);
        entity->SetCoords(WorldCoords(region));
        objects->RegisterObject(entity);
        engine.RegisterForForcedUpdates(id);
        return entity;
    };
    CountingEntity* normal = make(1001, &loaded);
    CountingEntity* inUnloaded = make(1002, &unloaded);
    CountingEntity* selfRemoving = make(1003, &loaded);
    selfRemoving->unregisterSelf = true;
    CountingEntity* afterSelfRemoving = make(1004, &loaded);
    // A plain object, not an entity, is registered for forced updates too; the update pass must
    // pass over it.
    auto* plain = new Object;
    plain->SetObjectId(1005);
    objects->RegisterObject(plain);
    engine.RegisterForForcedUpdates(1005);
    // A second registration of the same id keeps one entry, so normal reaches one update, not two.
    engine.RegisterForForcedUpdates(1001); // twice: one entry
    engine.UnregisterForForcedUpdates(4242); // absent: nothing

    engine.Update(nullptr, true);
    EXPECT_EQ(normal->updates, 1);
    EXPECT_EQ(inUnloaded->updates, 0);
    EXPECT_EQ(selfRemoving->updates, 1);
    // Removing itself during the loop must not shift the list so far that the next entry is
    // skipped.
    EXPECT_EQ(afterSelfRemoving->updates, 1) << "an entity unregistering itself does not skip the next";

    // A second forced pass in the same frame does not update anything again.
    engine.UpdateForcedEntities();
    EXPECT_EQ(normal->updates, 1) << "already updated in this frame";

    // While game time is paused, Update runs no forced updates; after unpausing, the next update
    // reaches normal again, and selfRemoving stays at one since it is no longer registered.
    PauseGameTime();
    engine.Update(nullptr, true);
    EXPECT_EQ(normal->updates, 1) << "paused";
    UnpauseGameTime();
    engine.Update(nullptr, true);
    EXPECT_EQ(normal->updates, 2);
    EXPECT_EQ(selfRemoving->updates, 1);

    // Detaches the entities from the two local regions before they are destroyed.
    for (Entity* entity : {normal, inUnloaded, selfRemoving, afterSelfRemoving})
        entity->SetCoords(WorldCoords());
    for (Object* object : {static_cast<Object*>(normal), static_cast<Object*>(inUnloaded),
                           static_cast<Object*>(selfRemoving), static_cast<Object*>(afterSelfRemoving), plain})
        objects->DestroyObjectEx(object, __FILE__, __LINE__);
}

// Unregisters itself from forced updates when it is destroyed, as an entity that stops being
// special would.
class LeavingEntity : public Entity {
public:
    // Unregisters from forced updates inside OnDestroy, so destruction on one thread and the
    // forced-update pass on the other both take locks.
    void OnDestroy() override { gEngine->UnregisterForForcedUpdates(GetObjectId()); }
};

// The frame's forced updates look objects up while another thread destroys entities whose
// OnDestroy unregisters them: neither may hold its lock while it waits for the other's.
TEST(EngineForcedUpdates, RunBesideDestructionOnAnotherThread)
{
    // Limits the test to sixty seconds so a lock-order deadlock ends the run instead of hanging
    // it.
    TestSupport::Watchdog watchdog(std::chrono::seconds(60), "forced updates beside destruction");
    TestEngine engine;
    // Forced updates are skipped while game time is paused, so time is unpaused for the run and
    // paused again afterwards.
    UnpauseGameTime();
    ObjectManager* objects = ObjectManager::Get();
    constexpr int kRounds = 3000;
    std::atomic<bool> done{false};
    std::thread destroyer([&] {
        for (int i = 0; i < kRounds; ++i) {
            auto* entity = new LeavingEntity;
            entity->SetObjectId(objects->CreateObjectID());
            objects->RegisterObject(entity);
            // Each entity is registered and destroyed at once, so the main thread's pass keeps
            // meeting ids whose objects are going away.
            engine.RegisterForForcedUpdates(entity->GetObjectId());
            objects->DestroyObjectEx(entity, __FILE__, __LINE__);
        }
        done = true;
    });
    // The main thread keeps running forced passes until the destroyer signals it has finished.
    while (!done)
        engine.UpdateForcedEntities();
    destroyer.join();
    PauseGameTime();

    // Every entity is gone from the live set, and all 3000 wait for deletion;
    // DestroyPendingObjects with UINT_MAX then deletes them all.
    EXPECT_EQ(objects->GetNumObjects(), 0u);
    EXPECT_EQ(objects->GetNumDeletedObjects(), unsigned(kRounds));
    objects->DestroyPendingObjects(UINT_MAX);
}

// A shut-down with no start-up must still destroy each singleton created before it and report an
// object still alive by its name. The report does not delete that object, so the test deletes it.
TEST(EngineShutDown, BeforeStartUpDestroysWhatWasMadeBeforeIt)
{
    TestEngine engine;
    ObjectManager* objects = ObjectManager::Get();
    auto* leaked = new Object;
    leaked->SetObjectName("records/leaked.dbr");
    leaked->SetObjectId(objects->CreateObjectID());
    objects->RegisterObject(leaked);
    objects->DestroyObjectEx(new Object, __FILE__, __LINE__); // deleted by the shut-down
    Jukebox::Get();
    StyleManager::Get();
    PathFinder::Get();
    DebugRenderManager::Get();
    UniqueIdMap::Get();

    engine.Shutdown();
    EXPECT_FALSE(ObjectManager::HasInstantiated());
    EXPECT_FALSE(Jukebox::HasInstantiated());
    EXPECT_FALSE(StyleManager::HasInstantiated());
    EXPECT_FALSE(PathFinder::HasInstantiated());
    EXPECT_FALSE(DebugRenderManager::HasInstantiated());
    EXPECT_FALSE(UniqueIdMap::HasInstantiated());
    EXPECT_TRUE(engine.Logged("Object not destroyed \"records/leaked.dbr\""));
    EXPECT_EQ(engine.GetSingletonManager(), nullptr);
    delete leaked;

    // A second Shutdown does nothing, so a singleton created after the first one survives and the
    // test destroys it itself.
    Jukebox::Get();
    engine.Shutdown(); // once only
    EXPECT_TRUE(Jukebox::HasInstantiated());
    Jukebox::Destroy();
}

// Every start-up loads the render back end again; the process must be able to do this for as
// long as it runs. The table of loaded back ends holds 32 entries, so forty start-ups show that
// an entry is taken again rather than filled up.
TEST(EngineStartUps, MoreThanTheBackEndTableHoldsInOneProcess)
{
    TempFolder folder;
    // Forty start-ups, each with one update and a shut-down, must each end with a graphics engine.
    for (int run = 0; run < 40; ++run) {
        TestEngine engine;
        engine.StartSmall(folder.File("log.html"));
        ASSERT_NE(engine.GetGraphicsEngine(), nullptr) << run;
        engine.Update(nullptr, true);
        engine.Shutdown();
    }
}

TEST_F(EngineTest, ResourceLogListsEveryManagerAndSkipsANullName)
{
    Start();
    // A null file name writes nothing; the real file must contain a section for every resource
    // manager named.
    engine.WriteResourceLog(nullptr);
    engine.WriteResourceLog(folder.File("resources.txt").c_str());
    const std::string log = TempFolder::Read(folder.File("resources.txt"));
    for (const char* section : {"Fonts", "Meshes", "Shaders", "Textures", "Animations", "Sounds"})
        EXPECT_NE(log.find(section), std::string::npos) << section;
    // Writing into a folder that does not exist is skipped without output.
    engine.WriteResourceLog(folder.File("no/such/folder/x.txt").c_str()); // skipped silently
}

TEST(EngineDeathTest, MissingRenderBackEndIsFatal)
{
    // EXPECT_EXIT runs the block in a child process: an unknown back-end name must end it with
    // exit code 255 and an error message that matches the expected text.
    EXPECT_EXIT(
        {
            TestEngine engine;
            GraphicsEngineSettings settings;
            settings.libraryName = "NoSuchRenderer";
            engine.Initialize(nullptr, settings, false, false, nullptr);
        },
        ::testing::ExitedWithCode(255), "Fatal Error: Tag not found: tagMenuError33");
}

TEST(EngineDeathTest, RenderBackEndNameWithAPathIsRefused)
{
    // A back-end name containing a path is refused in the same fatal way.
    EXPECT_EXIT(
        {
            TestEngine engine;
            GraphicsEngineSettings settings;
            settings.libraryName = "../bin/SoftRender";
            engine.Initialize(nullptr, settings, false, false, nullptr);
        },
        ::testing::ExitedWithCode(255), "Fatal Error");
}

} // namespace
} // namespace GAME
