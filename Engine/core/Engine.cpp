/*
 * Implements the engine that owns the host's subsystems. Initialize builds them in dependency
 * order, ending with the world. Shutdown stops the loader thread first, then unloads and deletes
 * the rest in roughly reverse order. Each Update advances time, drains queued object deletions,
 * ticks the managers, steps physics and the world for the given frustum plus the clients'
 * frustums, then runs forced entity updates, the network and input; Render and PresentSurface
 * follow. Network mode picks one of three owned connection-manager and shim pairs through atomic
 * pointers. The database archive is a shared pointer swapped under a mutex, with custom maps and
 * mods merged over the main one.
 */
#include "core/Engine.h"

#include "core/math/Color.h"
#include "core/objects/ObjectManager.h"
#include "core/objects/SingletonManager.h"
#include "core/objects/UniqueIdMap.h"
#include "core/system/SystemFunctions.h"
#include "core/system/TimeSystem.h"
#include "core/text/Options.h"
#include "core/threads/Thread.h"
#include "data/database/DatabaseArchive.h"
#include "data/files/FileSystem.h"
#include "data/localization/LocalizationManager.h"
#include "data/resources/ResourceLoader.h"
#include "data/resources/ResourceManager.h"
#include "entities/editor/EditorFilter.h"
#include "entities/effects/EffectResource.h"
#include "entities/Entity.h"
#include "entities/FilterFunction.h"
#include "entities/pathing/PathFinder.h"
#include "entities/PhysicsEngine.h"
#include "graphics/FontStyle.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsNoiseGen.h"
#include "graphics/ProfileWidget.h"
#include "graphics/RenderStatistics.h"
#include "graphics/ResetObject.h"
#include "graphics/StatisticsOverlay.h"
#include "graphics/StyleManager.h"
#include "graphics/drawing/DebugRenderManager.h"
#include "net/ClientNetworkShim.h"
#include "net/NetworkControllerBase.h"
#include "net/NetworkEntityList.h"
#include "net/ServerNetworkShim.h"
#include "net/StubNetworkShim.h"
#include "net/managers/ClientConnectionManager.h"
#include "net/managers/ServerConnectionManager.h"
#include "net/managers/StubConnectionManager.h"
#include "net/packets/NetPacket.h"
#include "net/packets/NetworkPacketCreatorBase.h"
#include "platform/InputDevice.h"
#include "platform/Jukebox.h"
#include "platform/SoundManager.h"
#include "terrain/water/WaterTypeManager.h"
#include "world/AmbianceManager.h"
#include "world/DayNightManager.h"
#include "world/World.h"
#include "world/ZoneManager.h"
#include "world/coords/WorldVec3.h"
#include "world/groups/InstanceGroupManager.h"
#include "world/regions/MapChunkCallback.h"
#include "world/regions/Region.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <ctime>
#include <functional>
#include <limits>

#include <sys/stat.h>

namespace GAME {

Engine* gEngine = nullptr;
// Zero, meaning no category, until Initialize asks CreateLogCategory for the ids; a name created
// earlier by anyone gets its existing id back.
unsigned int gLogEngine = 0;
unsigned int gLogGraphics = 0;

namespace {

// Shutdown and a device reset pass the largest unsigned int instead, so those calls drain the
// whole queue at once.
constexpr unsigned int kObjectsDestroyedPerFrame = 20;
// A frame with more queued than that goes on deleting for this long: the memory of a large
// unload comes back within a second, and no frame grows long doing it.
constexpr std::chrono::microseconds kPendingDestroyBudget{1500};

} // namespace

// Only the singleton manager is made here; the other owned collaborators stay null until
// Initialize creates them.
Engine::Engine() : singletonManager_(std::make_unique<SingletonManager>()) {}

Engine::~Engine()
{
    // Shut-down still uses the ambiance manager, so it goes first.
    Shutdown();
    options_.reset();
    ambianceManager_.reset();
}

void Engine::Log(LogPriority, unsigned int, const char*, ...) {}

void Engine::Log(LogPriority, const char*, ...) {}

void Engine::Initialize(void* window, const GraphicsEngineSettings& settings, bool editorMode, bool,
                        FileSystem* fileSystem)
{
    fileSystem_ = fileSystem;
    editorMode_ = editorMode;
    // Cleared so that a Shutdown after this start-up runs in full even if an earlier one already
    // ran.
    shutDown_ = false;

    // The calling thread becomes the main thread. Priorities are hints on this platform, and
    // nothing is pinned: every thread started later would inherit the pinning.
    SetCurrentThreadPriorityHint(THREAD_PRIORITY_HIGHEST);
    SetThreadName("Main Thread");

    // Opened before the device is made, so the log header is already written when start-up ends in
    // the fatal error box.
    OpenLogFile();

    // Made through the overridable factory; a failing CreateDevice ends the process, so nothing
    // after it runs without a device.
    graphicsEngine_ = CreateGraphicsEngine();
    if (!graphicsEngine_->CreateDevice(window, settings))
        ShowFatalErrorAndExit(LocalizationManager::Instance()->GetText("tagMenuError33"));

    gLogEngine = CreateLogCategory("Engine");
    gLogGraphics = CreateLogCategory("Graphics");

    InitializeTimeSystem();
    // The database is loaded before GetOptions is first called below.
    LoadMainDatabase();

    // Single-processor mode applies when the option forces it or the machine reports exactly one
    // physical core; the loader is told before its thread starts.
    singleProcessorMode_ =
        GetOptions()->GetBool(Options::FORCE_SINGLE_PROCESSOR_MODE) || GetPhysicalCoreCount() == 1;

    resourceLoader_ = std::make_unique<ResourceLoader>();
    resourceLoader_->EnableSingleProcessorMode(singleProcessorMode_);
    resourceLoader_->StartThread();

    // The effect manager and the graphics engine both take the loader, so it exists and runs
    // before either is made or initialized.
    effectResourceManager_ = std::make_unique<ResourceManager<EffectResource>>(resourceLoader_.get());

    if (!graphicsEngine_->Initialize(window, settings, resourceLoader_.get()))
        ShowFatalErrorAndExit(LocalizationManager::Instance()->GetText("tagMenuError33"));

    physicsEngine_ = CreatePhysicsEngine();
    if (!physicsEngine_->Initialize())
        LogMessage(LOG_ERROR, "Couldn't initialize physics engine.");

    // The editor gets no input device: inputDevice_ stays null and ProcessUserInput returns at
    // once.
    if (!editorMode_) {
        inputDevice_ = InputDevice::Create();
        if (inputDevice_ == nullptr || !inputDevice_->Initialize(window, 256, 256))
            LogMessage(LOG_ERROR, "Couldn't initialize Input Device.");
        else
            LogMessage(LOG_INFO, "Input Device initialized successfully.");
    }

    soundManager_ = CreateSoundManager(resourceLoader_.get());
    // Made before the sound device is initialized; a failed sound device is only logged and the
    // manager stays in place.
    ambianceManager_ = CreateAmbianceManager();
    if (!soundManager_->Initialize(1))
        LogMessage(LOG_ERROR, "Couldn't initialize OpenAL Soft Sound Device.");
    else
        LogMessage(LOG_INFO, "OpenAL Soft Sound Device initialized successfully.");

    // The widgets write in the utility font style.
    const FontStyle* utilityStyle = StyleManager::Get()->GetStyle(utilityFontStyleName_);
    // The render statistics widget exists only outside editor mode, so ShowRenderDebugger does
    // nothing in the editor.
    if (!editorMode_) {
        renderStatistics_ = std::make_unique<RenderStatistics>(utilityStyle);
        display_.AddWidget(renderStatistics_.get());
    }
    profileWidget_ = std::make_unique<ProfileWidget>(utilityStyle);
    display_.AddWidget(profileWidget_.get());
    statisticsOverlay_ = std::make_unique<StatisticsOverlay>(utilityStyle);
    display_.AddWidget(statisticsOverlay_.get());

    // All three connection managers and shims are always made; SetAsNetworkStub then makes the
    // stub pair current with networking disabled, which stays the mode until the host picks client
    // or server.
    clientConnectionManager_ = CreateClientConnectionManager();
    serverConnectionManager_ = CreateServerConnectionManager();
    stubConnectionManager_ = CreateStubConnectionManager();
    clientNetworkShim_ = std::make_unique<ClientNetworkShim>();
    serverNetworkShim_ = std::make_unique<ServerNetworkShim>();
    stubNetworkShim_ = std::make_unique<StubNetworkShim>();
    SetAsNetworkStub();

    if (graphicsEngine_ != nullptr) {
        graphicsEngine_->SetDisplay(&display_);
        // The style is looked up again and kept for the debug drawing font; Shutdown clears it
        // before the widgets go.
        utilityFontStyle_ = StyleManager::Get()->GetStyle(utilityFontStyleName_);
        // A missing style record leaves the debug drawing without its font.
        if (utilityFontStyle_ != nullptr)
            DebugRenderManager::Get()->SetFont(utilityFontStyle_->GetFont());
    }

    world_ = CreateWorld();

    UnpauseGameTime();
    ResetHwTimer();
}

// Each factory below makes the default kind; a subclass overrides one to put its own kind in
// place.
std::unique_ptr<GraphicsEngine> Engine::CreateGraphicsEngine()
{
    return std::make_unique<GraphicsEngine>();
}

std::unique_ptr<PhysicsEngine> Engine::CreatePhysicsEngine()
{
    return std::make_unique<PhysicsEngine>();
}

std::unique_ptr<SoundManager> Engine::CreateSoundManager(ResourceLoader* loader)
{
    return std::make_unique<SoundManager>(loader);
}

std::unique_ptr<AmbianceManager> Engine::CreateAmbianceManager()
{
    return std::make_unique<AmbianceManager>();
}

std::unique_ptr<World> Engine::CreateWorld()
{
    return std::make_unique<World>();
}

// Moving the new world in destroys the old one here.
void Engine::ReplaceWorld(std::unique_ptr<World> world)
{
    world_ = std::move(world);
}

void Engine::ReplaceConnectionManagers(std::unique_ptr<ConnectionManager> client,
                                       std::unique_ptr<ConnectionManager> server)
{
    // The current pointer is cleared before the managers it may name are replaced, so it never
    // points at a deleted one; the stub manager is kept, and IsNetworkClient and IsNetworkServer
    // both stay false until a mode is set again.
    currentConnectionManager_ = nullptr;
    clientConnectionManager_ = std::move(client);
    serverConnectionManager_ = std::move(server);
}

std::unique_ptr<ConnectionManager> Engine::CreateClientConnectionManager()
{
    return std::make_unique<ClientConnectionManager>();
}

std::unique_ptr<ConnectionManager> Engine::CreateServerConnectionManager()
{
    return std::make_unique<ServerConnectionManager>();
}

std::unique_ptr<ConnectionManager> Engine::CreateStubConnectionManager()
{
    return std::make_unique<StubConnectionManager>();
}

void Engine::OpenLogFile()
{
    // Without a log path no file is opened and GetLogFile stays null.
    if (logPath_.empty())
        return;
    // An existing log that was left read-only must become writable again; other bits stay.
    struct stat status {};
    // Only an existing file is touched: masking with 07777 keeps its permission and special bits
    // and adds owner read and write, so a file at 0444 becomes 0644.
    if (stat(logPath_.c_str(), &status) == 0)
        chmod(logPath_.c_str(), (status.st_mode & 07777) | S_IRUSR | S_IWUSR);

    // Mode "w" truncates, so each start-up overwrites the previous log.
    logFile_ = std::fopen(logPath_.c_str(), "w");
    if (logFile_ == nullptr)
        return;

    // localtime_r fills a caller-owned struct; both formatted texts, eight characters each, fit
    // their 16-byte buffers.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char date[16] = {};
    char time[16] = {};
    std::strftime(date, sizeof date, "%m/%d/%y", &local);
    std::strftime(time, sizeof time, "%H:%M:%S", &local);
    const std::string version = LocalizationManager::ToChar(GetVersion());

    // The page and font tags are left open here, so messages the host appends later land inside
    // them; the flush puts the header on disk at once.
    std::fprintf(logFile_, "<html>\n");
    std::fprintf(logFile_, "<font size=1 face=\"Arial, Helvetica\">\n");
    std::fprintf(logFile_, "<b>Kerravelon Log</b><br>\n");
    std::fprintf(logFile_, "Date: %s<br>\n", date);
    std::fprintf(logFile_, "Time: %s<br>\n", time);
    std::fprintf(logFile_, "Version: %s<br>\n", version.c_str());
    std::fprintf(logFile_, "<hr><p>\n");
    std::fflush(logFile_);
}

// Time is advanced and the frame counter stepped before any manager reads them; deletions and
// resource unloading come before the managers tick, and input is processed last.
void Engine::Update(const WorldFrustum* frustum, bool simulate)
{
    UpdateTime();
    if (profileWidget_ != nullptr)
        profileWidget_->UpdateProfile();
    // UpdateForcedEntities skips an entity whose last updated frame is at or beyond this count.
    ++frameCount_;
    if (showThreadMonitor_) {
        threadMonitor_.Update();
        if (statisticsOverlay_ != nullptr)
            threadMonitor_.Display(*statisticsOverlay_);
    }
    updateTimer_.Update();
    // dt is the frame's elapsed game time in milliseconds, passed to every manager below.
    const int dt = updateTimer_.GetElapsedTime();

    ObjectManager::Get()->DestroyPendingObjects(kObjectsDestroyedPerFrame, kPendingDestroyBudget);
    // Unreferenced resources are unloaded every frame, after this frame's deletions above.
    UnloadUnreferencedResources();
    if (singletonManager_ != nullptr)
        singletonManager_->Update(dt);

    if (soundManager_ != nullptr)
        soundManager_->Update();
    if (ambianceManager_ != nullptr)
        ambianceManager_->Update(dt);
    overlayActivityManager_.Update(dt);

    // The jukebox stands still while game time is paused.
    if (!IsGameTimePaused())
        Jukebox::Get()->Update();

    // Runs every frame whether or not simulate is set.
    if (world_ != nullptr)
        world_->PostLoadPass();

    // With a frustum that has a region, physics steps at that region's origin and the frustum is
    // used. Without a frustum, region 0 with an empty frustum is used if regions exist; otherwise
    // only the client frustums are used. A frustum whose region is null fails the test below.
    if (world_ != nullptr && simulate) {
        std::vector<WorldFrustum> frustums;
        if (frustum != nullptr && frustum->GetRegion() != nullptr) {
            if (physicsEngine_ != nullptr)
                physicsEngine_->Update(WorldVec3(frustum->GetRegion(), Vec3(0.0f, 0.0f, 0.0f)));
            frustums.push_back(*frustum);
        } else if (frustum == nullptr && world_->GetNumRegions() > 0) {
            // A frustum without planes contains nothing: region 0 stays alive without being seen.
            frustums.emplace_back(world_->GetRegion(0), Frustum());
        }
        if (frustum == nullptr || frustum->GetRegion() != nullptr) {
            if (NetworkEntityList* entities = GetNetworkEntityList())
                entities->GetClientFrustumList(frustums);
            world_->Update(frustums);
        }
    }

    // Runs after the world update, so an entity the world already updated this frame is skipped by
    // the frame check there.
    UpdateForcedEntities();
    if (ConnectionManager* manager = GetNetworkConnectionManager())
        manager->Update(dt);
    if (networkFrustumStats_) {
        if (NetworkEntityList* entities = GetNetworkEntityList())
            entities->DebugRender();
    }
    ProcessUserInput();
}

void Engine::ProcessUserInput()
{
    if (inputDevice_ == nullptr)
        return;
    inputDevice_->Update();
    // The counts are asked again after every event: a widget may change what is waiting.
    for (int i = 0; i < inputDevice_->GetNumButtonEvents(); ++i)
        display_.HandleKeyEvent(inputDevice_->GetButtonEvent(i));
    for (int i = 0; i < inputDevice_->GetNumMouseEvents(); ++i)
        display_.HandleMouseEvent(inputDevice_->GetMouseEvent(i));
}

// Widgets are not updated during a device reset or while idle; the graphics engine is updated in
// every case and receives false while idle.
void Engine::Render()
{
    if (!inDeviceReset_ && !idle_)
        display_.Update();
    if (graphicsEngine_ != nullptr)
        graphicsEngine_->Update(!idle_);
}

void Engine::PresentSurface()
{
    // The loader's Update runs on the main thread each frame, just before the surface is
    // presented.
    if (resourceLoader_ != nullptr)
        resourceLoader_->Update();
    if (graphicsEngine_ != nullptr)
        graphicsEngine_->PresentSurface();
}

void Engine::SetIdle(bool idle)
{
    // A server ignores idle changes and keeps its priority; a repeated value changes nothing.
    if (IsNetworkServer())
        return;
    if (idle == idle_)
        return;
    idle_ = idle;
    // Idle drops the main thread to normal priority; leaving idle restores the highest priority
    // set in Initialize.
    SetCurrentThreadPriorityHint(idle ? THREAD_PRIORITY_NORMAL : THREAD_PRIORITY_HIGHEST);
}

void Engine::UnloadWorld()
{
    // The listener is moved to a default position before the world unloads.
    if (soundManager_ != nullptr)
        soundManager_->SetEarsPosition(WorldVec3());
    if (world_ != nullptr)
        world_->Unload();
    // The jukebox is cleaned only when it already exists.
    if (Jukebox::HasInstantiated())
        Jukebox::Get()->Clean();
    if (ambianceManager_ != nullptr)
        ambianceManager_->Reset();
    overlayActivityManager_.Clear();
}

void Engine::UnloadUnreferencedResources()
{
    if (graphicsEngine_ != nullptr)
        graphicsEngine_->UnloadUnreferencedResources();
    if (effectResourceManager_ != nullptr)
        effectResourceManager_->UnloadUnreferencedResources();
    if (soundManager_ != nullptr)
        soundManager_->UnloadUnreferencedResources();
}

// Each widget leaves the display before it is deleted, so the display never holds a deleted
// widget.
void Engine::RemoveWidgets()
{
    if (profileWidget_ != nullptr) {
        display_.RemoveWidget(profileWidget_.get());
        profileWidget_.reset();
    }
    if (renderStatistics_ != nullptr) {
        display_.RemoveWidget(renderStatistics_.get());
        renderStatistics_.reset();
    }
    if (statisticsOverlay_ != nullptr) {
        display_.RemoveWidget(statisticsOverlay_.get());
        statisticsOverlay_.reset();
    }
}

// Shutdown calls this twice, around the object manager's destruction; the second call destroys
// whatever the objects' destructors made again.
void Engine::DestroySingletons()
{
    StyleManager::Destroy();
    Jukebox::Destroy();
    PathFinder::Destroy();
    ZoneManager::Destroy();
    DayNightManager::Destroy();
    InstanceGroupManager::Destroy();
    InputDevice::Destroy(inputDevice_);
    DebugRenderManager::Destroy();
    EditorFilter::Destroy();
    WaterTypeManager::Destroy();
    GraphicsNoiseGen::Destroy();
    UniqueIdMap::Destroy();
}

// The loader thread stops first, then the world unloads while its managers still exist. The
// network goes next, with each current pointer cleared before its owners. The world, singletons,
// pending objects, resource managers and database follow, and the log file closes last.
void Engine::Shutdown()
{
    // The flag makes a second call, including the one from the destructor, return at once.
    if (shutDown_)
        return;
    shutDown_ = true;
    if (resourceLoader_ != nullptr)
        resourceLoader_->StopThread();
    UnloadWorld();
    utilityFontStyle_ = nullptr;
    RemoveWidgets();

    ShutdownNetwork();
    // The atomic current pointers are nulled before the objects they name are deleted, so readers
    // on other threads see null from then on.
    currentConnectionManager_ = nullptr;
    clientConnectionManager_.reset();
    serverConnectionManager_.reset();
    stubConnectionManager_.reset();
    currentNetworkShim_ = nullptr;
    clientNetworkShim_.reset();
    serverNetworkShim_.reset();
    stubNetworkShim_.reset();

    world_.reset();
    DestroySingletons();

    if (ObjectManager::HasInstantiated()) {
        // The largest count drains every queued deletion before leaks are logged, so only objects
        // still alive are reported.
        ObjectManager::Get()->DestroyPendingObjects(std::numeric_limits<unsigned int>::max());
        ObjectManager::Get()->LogLeakedObjects();
        ObjectManager::Destroy();
        // Destructors of the objects may have used singletons again.
        DestroySingletons();
    }

    // The resource managers and the loader go only after every object has been destroyed.
    effectResourceManager_.reset();
    soundManager_.reset();
    physicsEngine_.reset();
    graphicsEngine_.reset();
    resourceLoader_.reset();
    singletonManager_.reset();
    ReplaceDatabaseArchive(nullptr);
    // Made by the first text asked for (the font styles at start-up); it goes with the engine.
    LocalizationManager::Destroy();

    if (logFile_ != nullptr) {
        std::fclose(logFile_);
        logFile_ = nullptr;
    }
    // Clearing the map deletes the callbacks the engine accepted.
    mapChunkCallbacks_.clear();
}

// The id is the index plus one: with an empty list, "A" gives 1, "B" gives 2 and "A" again gives
// 1. A null name is stored as the empty string, so null and "" share an id. The lock lets any
// thread create categories.
unsigned int Engine::CreateLogCategory(const char* name)
{
    const std::string text = name != nullptr ? name : "";
    CriticalSectionLock lock(logCategoryLock_);
    for (size_t i = 0; i < logCategories_.size(); ++i) {
        if (logCategories_[i] == text)
            return static_cast<unsigned int>(i + 1);
    }
    logCategories_.push_back(text);
    return static_cast<unsigned int>(logCategories_.size());
}

void Engine::RemoveLogCategory(unsigned int& id)
{
    // Only the caller's id is cleared; the name stays listed, so creating it again returns its old
    // id.
    id = 0;
}

void Engine::RemoveLog(DebugLog* log)
{
    // Only the first matching entry is removed; a log that is not listed is ignored.
    const auto found = std::find(debugLogs_.begin(), debugLogs_.end(), log);
    if (found != debugLogs_.end())
        debugLogs_.erase(found);
}

void Engine::ShowProfiler(bool show)
{
    if (profileWidget_ != nullptr)
        profileWidget_->Show(show);
}

void Engine::ShowRenderDebugger(bool show)
{
    if (renderStatistics_ != nullptr)
        renderStatistics_->Show(show);
}

void Engine::AddStatisticText(const char* format, ...)
{
    if (statisticsOverlay_ == nullptr)
        return;
    // vsnprintf truncates to 1024 characters plus the terminator; nothing is formatted when there
    // is no overlay.
    char text[1025];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    statisticsOverlay_->AddStatisticText(text);
}

void Engine::AddStatisticGraph(const char* name, float value, const Color& colour)
{
    if (statisticsOverlay_ != nullptr)
        statisticsOverlay_->AddStatisticGraph(name, value, colour);
}

// Both engines write into the same file, graphics first; nothing is written when the name is null
// or the file cannot be opened.
void Engine::WriteResourceLog(const char* fileName)
{
    if (fileName == nullptr)
        return;
    FILE* file = std::fopen(fileName, "wb");
    if (file == nullptr)
        return;
    if (graphicsEngine_ != nullptr)
        graphicsEngine_->WriteResourceLog(file);
    if (soundManager_ != nullptr)
        soundManager_->WriteResourceLog(file);
    std::fclose(file);
}

bool Engine::SaveScreenShot(const char* fileName)
{
    return graphicsEngine_ != nullptr && graphicsEngine_->SaveScreenShot(fileName);
}

void Engine::SetAsNetworkClient()
{
    currentConnectionManager_ = clientConnectionManager_.get();
    currentNetworkShim_ = clientNetworkShim_.get();
    // Only client and server mode set networkEnabled_; the atomic store lets other threads see the
    // change.
    networkEnabled_ = true;
}

void Engine::SetAsNetworkServer()
{
    currentConnectionManager_ = serverConnectionManager_.get();
    currentNetworkShim_ = serverNetworkShim_.get();
    networkEnabled_ = true;
}

void Engine::SetAsNetworkStub()
{
    currentConnectionManager_ = stubConnectionManager_.get();
    currentNetworkShim_ = stubNetworkShim_.get();
    networkEnabled_ = false;
}

bool Engine::IsNetworkClient() const
{
    const ConnectionManager* current = GetNetworkConnectionManager();
    // Pointer identity decides the mode; a null current manager means neither client nor server.
    return current != nullptr && current == clientConnectionManager_.get();
}

bool Engine::IsNetworkServer() const
{
    const ConnectionManager* current = GetNetworkConnectionManager();
    return current != nullptr && current == serverConnectionManager_.get();
}

void Engine::ShutdownNetwork()
{
    // Every manager is shut down, not only the current one, and the stub pair becomes current
    // again.
    for (ConnectionManager* manager :
         {clientConnectionManager_.get(), serverConnectionManager_.get(), stubConnectionManager_.get()}) {
        if (manager != nullptr)
            manager->Shutdown();
    }
    SetAsNetworkStub();
}

std::optional<int> Engine::GetNetworkLocalHostID() const
{
    const ConnectionManager* manager = GetNetworkConnectionManager();
    if (manager == nullptr)
        return std::nullopt;
    return manager->GetLocalHostID();
}

NetworkEntityList* Engine::GetNetworkEntityList() const
{
    ConnectionManager* current = GetNetworkConnectionManager();
    return current != nullptr ? current->GetNetworkEntityList() : nullptr;
}

std::unique_ptr<NetPacket> Engine::CreateNetPacket(PACKET_TYPE type) const
{
    return netPacketCreator_ != nullptr ? netPacketCreator_->CreatePacket(type) : nullptr;
}

void Engine::SetNetworkLogging(bool enabled)
{
    if (ConnectionManager* manager = GetNetworkConnectionManager())
        manager->SetNetworkLogging(enabled);
}

void Engine::DumpHostTable()
{
    if (ConnectionManager* manager = GetNetworkConnectionManager())
        manager->DumpHostTable();
}

void Engine::DumpNetworkStats()
{
    if (ConnectionManager* manager = GetNetworkConnectionManager())
        manager->DumpStats();
}

// Statistics are toggled on both the connection manager and the shim of the current mode.
void Engine::SetNetworkStats(bool enabled)
{
    if (ConnectionManager* manager = GetNetworkConnectionManager())
        manager->SetNetworkStatisticsGathering(enabled);
    if (NetworkShim* shim = GetNetworkShim())
        shim->SetNetworkStats(enabled);
}

void Engine::DumpCharacterStatsToFile(const char* fileName)
{
    if (NetworkShim* shim = GetNetworkShim())
        shim->DumpPacketStatsToFile(fileName);
}

// Teardown runs graphics engine, world, then registered objects; PostDeviceReset restores them in
// the opposite order.
void Engine::PreDeviceReset()
{
    LogMessage(LOG_INFO, "PreDeviceReset");
    inDeviceReset_ = true;
    if (graphicsEngine_ != nullptr)
        graphicsEngine_->PreDeviceReset();
    if (world_ != nullptr)
        world_->PreDeviceReset();
    // The vector is copied so a callback may unregister its object, or another, without disturbing
    // the loop.
    for (ResetObject* object : std::vector<ResetObject*>(resetObjects_))
        object->PreDeviceReset();
    // Every pending deletion is drained while the device is down.
    ObjectManager::Get()->DestroyPendingObjects(std::numeric_limits<unsigned int>::max());
}

void Engine::PostDeviceReset()
{
    for (ResetObject* object : std::vector<ResetObject*>(resetObjects_))
        object->PostDeviceReset();
    if (world_ != nullptr)
        world_->PostDeviceReset();
    if (graphicsEngine_ != nullptr)
        graphicsEngine_->PostDeviceReset();
    LogMessage(LOG_INFO, "PostDeviceReset");
    inDeviceReset_ = false;
    // The first frame after the reset then starts from a near-zero elapsed time rather than the
    // length of the reset.
    ResetGameTimer();
}

void Engine::RegisterResetObject(ResetObject* object)
{
    // There is no duplicate check: an object registered twice gets each callback twice, and
    // UnregisterResetObject removes every copy.
    resetObjects_.push_back(object);
}

void Engine::UnregisterResetObject(ResetObject* object)
{
    resetObjects_.erase(std::remove(resetObjects_.begin(), resetObjects_.end(), object), resetObjects_.end());
}

void Engine::RegisterForForcedUpdates(unsigned int objectId)
{
    CriticalSectionLock lock(forcedUpdateLock_);
    // A duplicate id is ignored and does not bump the change counter, which moves only when the
    // list really changes.
    if (std::find(forcedUpdateIds_.begin(), forcedUpdateIds_.end(), objectId) == forcedUpdateIds_.end()) {
        forcedUpdateIds_.push_back(objectId);
        ++forcedUpdateChanges_;
    }
}

void Engine::UnregisterForForcedUpdates(unsigned int objectId)
{
    CriticalSectionLock lock(forcedUpdateLock_);
    const auto found = std::find(forcedUpdateIds_.begin(), forcedUpdateIds_.end(), objectId);
    if (found != forcedUpdateIds_.end()) {
        forcedUpdateIds_.erase(found);
        ++forcedUpdateChanges_;
    }
}

bool Engine::IsRegisteredForForcedUpdates(unsigned int objectId)
{
    CriticalSectionLock lock(forcedUpdateLock_);
    return std::find(forcedUpdateIds_.begin(), forcedUpdateIds_.end(), objectId) != forcedUpdateIds_.end();
}

void Engine::UpdateForcedEntities()
{
    if (IsGameTimePaused())
        return;
    const int dt = updateTimer_.GetElapsedTime();
    // The ids are copied and the lock left: looking objects up takes the object manager's lock,
    // and an entity's update or OnDestroy may register or unregister ids from any thread. Once
    // the list changed, each id is checked again before its update, so one unregistered
    // meanwhile is skipped.
    std::vector<unsigned int> ids;
    unsigned int changes = 0;
    {
        CriticalSectionLock lock(forcedUpdateLock_);
        ids = forcedUpdateIds_;
        changes = forcedUpdateChanges_;
    }
    ObjectManager* objects = ObjectManager::Get();
    for (const unsigned int id : ids) {
        // Example: ids [5, 9] are copied at change count 3. If updating 5 unregisters 9, the count
        // becomes 4, so 9 is looked up under the lock, not found and skipped. While the count is
        // unchanged, no lock is taken per id.
        if (forcedUpdateChanges_ != changes && !IsRegisteredForForcedUpdates(id))
            continue;
        Object* object = objects->GetObjectById(id);
        if (object == nullptr || !object->IsA(Entity::classInfo))
            continue;
        auto* entity = static_cast<Entity*>(object);
        // An entity already updated this frame, by the world or earlier here, is not updated
        // twice.
        if (entity->GetLastFrameUpdated() >= GetFrameCount())
            continue;
        Region* region = entity->GetRegion();
        // Entities outside a region, or in a region whose level is not loaded, are skipped.
        if (region == nullptr || !region->IsLevelLoaded())
            continue;
        entity->Update(dt);
    }
}

void Engine::UpdateFrustum(int client, const WorldFrustum& frustum)
{
    // Only a server tracks client frustums; elsewhere the call is ignored.
    if (!IsNetworkServer())
        return;
    NetworkEntityList* entities = GetNetworkEntityList();
    if (entities == nullptr)
        return;
    entities->UpdateFrustum(client, frustum);
    // The client's entity set is reconciled right after its frustum changes.
    UpdateClientEntities(client);
}

void Engine::UpdateClientEntities(int client)
{
    NetworkEntityList* list = GetNetworkEntityList();
    if (list == nullptr || world_ == nullptr)
        return;
    const FrustumEntry* entry = list->GetClient(client);
    if (entry == nullptr || !entry->active)
        return;

    // The client's frustum is widened by GetClientEntityInflation, 30, before the world is
    // queried.
    Frustum widened;
    entry->frustum.GetRegionFrustum().GetExpanded(GetClientEntityInflation(), widened);
    std::vector<Entity*> seen;
    world_->GetEntitiesInFrustum(seen, WorldFrustum(entry->frustum.GetRegion(), widened), false,
                                 ENTITY_LIST_INITIALIZED, false);

    std::vector<Entity*> gone;
    // Only entries recorded with number -1 are candidates for removal, and only when the widened
    // query no longer finds them.
    for (const auto& [entity, number] : entry->entities) {
        if (number == -1 && std::find(seen.begin(), seen.end(), entity) == seen.end())
            gone.push_back(entity);
    }
    // The removal is logged even when no controller is set to carry it out.
    if (!gone.empty()) {
        LogMessage(LOG_INFO, "Calling RemoveEntities from Engine::UpdateClientEntities (host %d).", client);
        if (networkController_ != nullptr)
            networkController_->RemoveEntities(client, gone);
        LogMessage(LOG_INFO, "RemoveEntity call complete.");
    }
    for (Entity* entity : seen) {
        // An entity is offered only if the server may spawn it and the client's entry does not
        // already hold it; the add goes through the controller, and entry->entities is not changed
        // here.
        if (!entity->ShouldServerSpawn() || entry->entities.count(entity) != 0)
            continue;
        if (networkController_ != nullptr)
            networkController_->AddEntity(client, entity);
        LogMessage(LOG_INFO, "Server added %s (id %d) to client %d", entity->GetObjectName(),
                   static_cast<int>(entity->GetObjectId()), client);
    }
}

bool Engine::GetEntitiesInPriorFrameFrustum(std::vector<Entity*>& entities)
{
    if (world_ == nullptr)
        return false;
    // False only without a world; otherwise the query uses the frustum the host saved with
    // SetPriorFrameFrustum.
    world_->GetEntitiesInFrustum(entities, priorFrameFrustum_, false, ENTITY_LIST_INITIALIZED, false);
    return true;
}

bool Engine::InstallMapChunkCallback(MapChunkCallback* callback)
{
    // On refusal, for null or a duplicate chunk id, the engine takes no ownership, so the caller
    // still owns the callback.
    if (callback == nullptr)
        return false;
    if (mapChunkCallbacks_.count(callback->GetChunkId()) != 0) {
        LogMessage(LOG_WARNING, "Duplicate MapChunkCallback being installed for Id %d",
                   static_cast<int>(callback->GetChunkId()));
        return false;
    }
    mapChunkCallbacks_.emplace(callback->GetChunkId(), std::unique_ptr<MapChunkCallback>(callback));
    return true;
}

bool Engine::PassesEntityRenderFilter(const Entity& entity) const
{
    // Without a filter every entity passes.
    return entityRenderFilter_ == nullptr || (*entityRenderFilter_)(&entity);
}

Options* Engine::GetOptions()
{
    // Built once, defaults first and then the user's settings file; the paths must be set before
    // the first call, because later changes are not read again.
    if (options_ == nullptr) {
        options_ = std::make_unique<Options>();
        options_->LoadDefaults(defaultSettingsPath_);
        options_->Load(normalSettingsPath_);
    }
    return options_.get();
}

namespace {

// A mod or custom-map name from the host or a server names one entry of its folder: no empty
// name, no "." or "..", no separators, drive marks or control characters.
bool IsPlainName(const std::string& name)
{
    // "Foo" passes, while "../Foo", "a/b", "C:x" and a name holding a tab fail, as do empty, "."
    // and "..".
    if (name.empty() || name == "." || name == "..")
        return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        return c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    });
}

// Loads a database file through the file system into the archive `target` gives once the file
// is open.
bool LoadDatabaseFile(FileSystem* fileSystem, const char* name, const std::function<DatabaseArchive&()>& target)
{
    // target is called only once the file is open, so a missing file never creates or touches an
    // archive; the warning text is cut to 255 characters.
    if (name == nullptr)
        return false;
    File* file = fileSystem != nullptr ? fileSystem->OpenFile(name, FILE_MODE_READ) : nullptr;
    if (file == nullptr) {
        LogMessage(LOG_WARNING, "%s", FormatString("Unable to open database archive: %s", name).substr(0, 255).c_str());
        return false;
    }
    DatabaseArchive& archive = target();
    const std::uint32_t length = file->GetLength();
    // An empty file is never locked and counts as a failed load.
    const void* data = length > 0 ? file->Lock() : nullptr;
    const bool loaded = data != nullptr && archive.LoadFromMemory(data, length, false);
    // The lock is released only if it was taken, and the file is closed on both success and
    // failure before the result is logged.
    if (data != nullptr)
        file->Unlock();
    fileSystem->CloseFile(file);
    if (!loaded) {
        LogMessage(LOG_ERROR, "Unable to load database archive: %s", name);
        return false;
    }
    LogMessage(LOG_INFO, "Loaded database archive: %s", name);
    return true;
}

} // namespace

std::shared_ptr<DatabaseArchive> Engine::ShareDatabaseArchive() const
{
    // The copy is taken under the lock, so the reference count rises before any replacement can
    // drop the archive.
    std::lock_guard lock(databaseLock_);
    return databaseArchive_;
}

void Engine::ReplaceDatabaseArchive(std::shared_ptr<DatabaseArchive> archive)
{
    std::lock_guard lock(databaseLock_);
    databaseArchive_.swap(archive);
    // The old archive goes when its last share does, outside the lock.
}

void Engine::LoadMainDatabase()
{
    // A record load on another thread reads the old database or the whole new one, never a
    // freed or half-loaded one.
    auto archive = std::make_shared<DatabaseArchive>();
    // The result is not checked: when the file fails to load, the empty new archive still replaces
    // the old one.
    LoadDatabaseFile(fileSystem_, "database.arz", [&]() -> DatabaseArchive& { return *archive; });
    ReplaceDatabaseArchive(std::move(archive));
    // An empty name means no custom map database is loaded.
    customMapDatabaseName_.clear();
    // After the swap, so that tables a load under way cached from the old archive go too.
    if (ObjectManager::HasInstantiated())
        ObjectManager::Get()->ClearCache();
}

bool Engine::LoadCustomMapDatabase(const char* name)
{
    // A name with a path part, such as "../x.arz", is refused before any file access.
    if (name == nullptr || !IsPlainName(name)) {
        LogMessage(LOG_ERROR, "Custom map database name refused: %s", name != nullptr ? name : "(null)");
        return false;
    }
    ObjectManager::Get()->ClearCache();
    // A custom map already merged in is removed by reloading the main database, so two custom maps
    // never stack. If the new load then fails, only the main database remains and the name stays
    // empty.
    if (CustomMapDatabaseIsLoaded())
        LoadMainDatabase();
    if (!LoadDatabase(name))
        return false;
    customMapDatabaseName_ = name;
    return true;
}

bool Engine::InitializeMod(const std::string& name)
{
    if (!IsPlainName(name)) {
        LogMessage(LOG_ERROR, "Mod name refused: %s", name.c_str());
        return false;
    }
    if (fileSystem_ == nullptr) {
        LogMessage(LOG_WARNING, "No file system for the mod %s", name.c_str());
        return false;
    }
    // The folder is the user's documents path plus a fixed custom maps path and the mod name;
    // IsPlainName keeps the name to one entry of that folder.
    const std::string base = GetMyDocumentsPath() + "/My Games/Kerravelon/CustomMaps/" + name;
    // Mounting a mod twice would make its sources answer twice.
    if (std::find(modsMounted_.begin(), modsMounted_.end(), name) == modsMounted_.end()) {
        fileSystem_->AddSource(base + "/Resources", true, true, false);
        fileSystem_->AddSource(base + "/Database", true, false, false);
        modsMounted_.push_back(name);
    }
    // The mod's database is its name plus ".arz", so mod "Foo" loads "Foo.arz" through the sources
    // just added; its strings load even when the database fails.
    const bool loaded = LoadCustomMapDatabase((name + ".arz").c_str());
    LocalizationManager::Instance()->LoadModStrings();
    return loaded;
}

bool Engine::LoadDatabase(const char* name)
{
    // The lambda runs only after the file opens, so a missing file leaves a null archive null.
    return LoadDatabaseFile(fileSystem_, name, [this]() -> DatabaseArchive& {
        if (databaseArchive_ == nullptr)
            ReplaceDatabaseArchive(std::make_shared<DatabaseArchive>());
        return *databaseArchive_;
    });
}

unsigned int Engine::GetDatabaseArchiveChecksum() const
{
    return databaseArchive_ != nullptr ? databaseArchive_->GetChecksum() : 0;
}

void Engine::ResetGameTimer()
{
    // The first update absorbs the time since the last one, and the second leaves only the gap
    // between the two calls; after a two-second stall GetUpdateTime then reads about 0 ms, not
    // 2000.
    updateTimer_.Update();
    updateTimer_.Update();
}

} // namespace GAME
