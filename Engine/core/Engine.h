#pragma once

#include "core/EngineApi.h"
#include "core/GameInfo.h"
#include "core/system/Log.h"
#include "core/threads/CriticalSection.h"
#include "core/threads/ThreadMonitor.h"
#include "core/threads/Timer.h"
#include "graphics/Display.h"
#include "world/OverlayActivityManager.h"
#include "world/coords/WorldFrustum.h"
#include "world/sectors/SectorDataManager.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace GAME {

class AmbianceManager;
struct Color;
class ConnectionManager;
class DatabaseArchive;
class DebugLog;
class DisplayWidget;
class EffectResource;
class Entity;
class FileSystem;
struct FontStyle;
class GraphicsEngine;
class InputDevice;
class MapChunkCallback;
class NetworkControllerBase;
class NetPacket;
class NetworkEntityList;
class NetworkPacketCreatorBase;
class NetworkShim;
class Options;
class PathMeshErrorBuffer;
class PhysicsEngine;
class ProfileWidget;
class RenderStatistics;
class ResetObject;
class ResourceLoader;
class SingletonManager;
class SoundManager;
class StatisticsOverlay;
class World;
struct GraphicsEngineSettings;
template <class T>
class FilterFunction;
enum PACKET_TYPE : int;
template <class T>
class ResourceManager;

// The one object through which a host drives the library. The host makes it (as a rule a
// subclass that overrides the two Log operations), stores it in gEngine, sets its paths, calls
// Initialize once, then Update, Render and PresentSurface once per frame on the thread that
// called Initialize, and finally Shutdown or delete. Unless a member says otherwise it belongs to
// that main thread; logging, the statistics texts and the forced-update list take any thread.
class GAME_API Engine {
public:
    Engine();
    virtual ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Start-up. `flag` is not read. A render device that cannot be made ends the process with the
    // fatal error box; physics, input and sound that fail are logged and left out.
    virtual void Initialize(void* window, const GraphicsEngineSettings& settings, bool editorMode, bool flag,
                            FileSystem* fileSystem);
    virtual bool IsEditorMode() const { return editorMode_; }
    virtual bool IsPSEditorMode() const { return psEditorMode_; }

    // The engine's own logging does nothing: a host that wants messages overrides these.
    // Priorities: 0 information, 1 error, 2 warning. Any thread.
    virtual void Log(LogPriority priority, unsigned int category, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    virtual void Log(LogPriority priority, const char* format, ...) __attribute__((format(printf, 3, 4)));

    // The frame: Update, then Render, then PresentSurface. A frustum whose region is null neither
    // steps physics nor updates the world.
    void Update(const WorldFrustum* frustum, bool simulate);
    void Render();
    void PresentSurface();
    // Stops the loader, unloads the world and deletes every manager; running it twice is harmless.
    void Shutdown();

    void SetPSEditorMode() { psEditorMode_ = true; }
    void SetIdle(bool idle);
    bool GetIdle() const { return idle_; }
    void ProcessUserInput();
    void UnloadWorld();
    void UnloadUnreferencedResources();

    // Log categories: ids from 1 in order of creation, found again by exact name; 0 means none.
    // Any thread.
    unsigned int CreateLogCategory(const char* name);
    void RemoveLogCategory(unsigned int& id);
    void EnableLog() { logEnabled_ = true; }
    void DisableLog() { logEnabled_ = false; }
    bool IsLogEnabled() const { return logEnabled_; }
    // The HTML log file, open from Initialize to Shutdown, for the host's Log overrides.
    FILE* GetLogFile() const { return logFile_; }
    void AddLog(DebugLog* log) {}
    void RemoveLog(DebugLog* log);

    void AddWidget(DisplayWidget* widget) { display_.AddWidget(widget); }
    void RemoveWidget(DisplayWidget* widget) { display_.RemoveWidget(widget); }
    void ShowProfiler(bool show);
    void ShowRenderDebugger(bool show);
    void ShowThreadMonitor(bool show) { showThreadMonitor_ = show; }
    // One line of this frame's statistics, at most 1024 characters. Any thread.
    void AddStatisticText(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void AddStatisticGraph(const char* name, float value, const Color& colour);
    void WriteResourceLog(const char* fileName);
    bool SaveScreenShot(const char* fileName);
    void ShowMemViewer() {}
    void WriteMemLog(...) {}
    void WriteMemTable(...) {}
    std::u16string GetVersion() const { return u"1.01"; }

    GraphicsEngine* GetGraphicsEngine() const { return graphicsEngine_.get(); }
    InputDevice* GetInputDevice() const { return inputDevice_; }
    PhysicsEngine* GetPhysicsEngine() const { return physicsEngine_.get(); }
    ResourceLoader* GetResourceLoader() const { return resourceLoader_.get(); }
    ResourceManager<EffectResource>* GetEffectResourceManager() const { return effectResourceManager_.get(); }
    SoundManager* GetSoundManager() const { return soundManager_.get(); }
    AmbianceManager* GetAmbianceManager() const { return ambianceManager_.get(); }
    OverlayActivityManager& GetOverlayActivityManager() { return overlayActivityManager_; }
    SectorDataManager& GetSectorDataManager() { return sectorDataManager_; }
    SingletonManager* GetSingletonManager() const { return singletonManager_.get(); }
    World* GetWorld() const { return world_.get(); }
    // The overlay that shows this frame's statistic texts; null outside start-up and shut-down.
    StatisticsOverlay* GetStatisticsOverlay() const { return statisticsOverlay_.get(); }
    Display& GetDisplay() { return display_; }
    // The host's file system, through which every data file is opened (not owned).
    FileSystem* GetFileSystem() const { return fileSystem_; }
    void SetFileSystem(FileSystem* fileSystem) { fileSystem_ = fileSystem; }
    // The number of the current frame. Any thread (the loader stamps resources with it).
    unsigned int GetFrameCount() const { return frameCount_.load(std::memory_order_relaxed); }
    GameInfo& GetGameInfo() { return gameInfo_; }
    // The frame's elapsed game time in milliseconds.
    int GetUpdateTime() const { return updateTimer_.GetElapsedTime(); }
    const std::string& GetUtilityFontStyle() const { return utilityFontStyleName_; }
    bool GetIsSingleProcessorModeEnabled() const { return singleProcessorMode_; }

    // Paths the host sets.
    void SetBaseUserPath(const std::string& path) { baseUserPath_ = path; }
    const std::string& GetBaseUserPath() const { return baseUserPath_; }
    void SetLogPath(const std::string& path) { logPath_ = path; }
    const std::string& GetLogPath() const { return logPath_; }
    void SetDumpPath(const std::string& path) { dumpPath_ = path; }
    const std::string& GetDumpPath() const { return dumpPath_; }
    void SetDefaultSettingsPath(const std::string& path) { defaultSettingsPath_ = path; }
    void SetNormalSettingsPath(const std::string& path) { normalSettingsPath_ = path; }
    const std::string& GetNormalSettingsPath() const { return normalSettingsPath_; }
    void SetKeymapPath(const std::string& path) { keymapPath_ = path; }
    const std::string& GetKeymapPath() const { return keymapPath_; }
    void SetSavePath(const std::string& path) { savePath_ = path; }
    const std::string& GetSavePath() const { return savePath_; }
    // The folder into which downloaded patches go, and the file name of the last patch that
    // arrived whole and verified, for the host to use.
    void SetDownloadPath(const std::string& path) { downloadPath_ = path; }
    const std::string& GetDownloadPath() const { return downloadPath_; }
    void SetPatchFilename(const std::string& name) { patchFilename_ = name; }
    std::string GetPatchFilename() const { return patchFilename_; }

    // Network mode: client, server or stub (no networking).
    void SetAsNetworkClient();
    void SetAsNetworkServer();
    void SetAsNetworkStub();
    bool IsNetworkClient() const;
    bool IsNetworkServer() const;
    // The mode is set on the main thread and read from any (object ids carry the host id).
    bool IsNetworkEnabled() const { return networkEnabled_.load(std::memory_order_acquire); }
    void ShutdownNetwork();
    ConnectionManager* GetNetworkConnectionManager() const
    {
        return currentConnectionManager_.load(std::memory_order_acquire);
    }
    // The current connection manager's local host id; none without a connection manager.
    std::optional<int> GetNetworkLocalHostID() const;
    NetworkShim* GetNetworkShim() const { return currentNetworkShim_.load(std::memory_order_acquire); }
    NetworkEntityList* GetNetworkEntityList() const;
    void SetNetworkController(NetworkControllerBase* controller) { networkController_ = controller; }
    NetworkControllerBase* GetNetworkController() const { return networkController_; }
    void SetNetPacketCreator(NetworkPacketCreatorBase* creator) { netPacketCreator_ = creator; }
    NetworkPacketCreatorBase* GetNetPacketCreator() const { return netPacketCreator_; }
    // A new packet of the type from the host's packet creator; null without a creator or for a
    // type it does not make. The caller owns it.
    std::unique_ptr<NetPacket> CreateNetPacket(PACKET_TYPE type) const;
    void SetNetworkLogging(bool enabled);
    void DumpHostTable();
    void DumpNetworkStats();
    void SetNetworkStats(bool enabled);
    void DumpCharacterStatsToFile(const char* fileName);
    void NetworkFrustumStats(bool enabled) { networkFrustumStats_ = enabled; }

    // Device reset, driven by the host or the back end around its own reset of the device.
    void SetDeviceLost() { inDeviceReset_ = true; }
    bool IsInDeviceReset() const { return inDeviceReset_; }
    void PreDeviceReset();
    void PostDeviceReset();
    void RegisterResetObject(ResetObject* object);
    void UnregisterResetObject(ResetObject* object);

    // Entities updated every frame even when nobody looks at them. Any thread.
    void RegisterForForcedUpdates(unsigned int objectId);
    void UnregisterForForcedUpdates(unsigned int objectId);
    void UpdateForcedEntities();

    // Server side: what each client sees decides which entities it is sent.
    void UpdateFrustum(int client, const WorldFrustum& frustum);
    bool GetEntitiesInPriorFrameFrustum(std::vector<Entity*>& entities);
    void SetPriorFrameFrustum(const WorldFrustum& frustum) { priorFrameFrustum_ = frustum; }

    // Host handlers of map chunks the world does not know; the engine owns what it accepts.
    bool InstallMapChunkCallback(MapChunkCallback* callback);
    const std::map<unsigned int, std::unique_ptr<MapChunkCallback>>& GetChunkCallbackMap() const
    {
        return mapChunkCallbacks_;
    }

    // The player's options, made on first use from the default settings file and then the
    // user's settings file. Main thread.
    Options* GetOptions();

    // The database of object records; null until a database is loaded. Main thread: other
    // threads take a share, which keeps the archive they read even when it is replaced.
    DatabaseArchive* GetDatabaseArchive() const { return databaseArchive_.get(); }
    std::shared_ptr<DatabaseArchive> ShareDatabaseArchive() const;
    // Replaces the database archive by a new one holding the main database "database.arz". The
    // new archive is filled before it replaces the old one, and cached record tables are dropped.
    void LoadMainDatabase();
    // Loads a database file into the archive (the first fills it; a later one is merged into
    // it). False, logged, when the file cannot be opened or is not a valid database.
    bool LoadDatabase(const char* name);
    // Loads a custom map's database over the main one (the main database is loaded again first
    // when another custom map's database is loaded). False, logged, when it cannot be loaded or
    // the name is not a plain file name.
    bool LoadCustomMapDatabase(const char* name);
    bool CustomMapDatabaseIsLoaded() const { return !customMapDatabaseName_.empty(); }
    // Mounts a mod's resources and database from the user's custom maps folder and loads its
    // database and strings. False when the name is not a plain folder name or its database does
    // not load.
    bool InitializeMod(const std::string& name);
    // The archive's checksum, compared between network peers; 0 without an archive.
    unsigned int GetDatabaseArchiveChecksum() const;
    bool IsLoadingDbFromArchive() const { return true; }

    // Two updates of the update timer, so that the time since the last frame does not count.
    void ResetGameTimer();
    void ResetHwTimer() { hardwareTimer_.Reset(); }

    void IncrementPathingCounter() { ++pathingCounter_; }
    void DecrementPathingCounter() { --pathingCounter_; }
    int GetPathingCounter() const { return pathingCounter_; }
    void SetPathMeshErrorBuffer(PathMeshErrorBuffer* buffer) { pathMeshErrorBuffer_ = buffer; }
    PathMeshErrorBuffer* GetPathMeshErrorBuffer() const { return pathMeshErrorBuffer_; }
    void SetCharacterCommandLog(bool enabled) { characterCommandLog_ = enabled; }
    bool GetCharacterCommandLog() const { return characterCommandLog_; }
    void SetCharacterDataLog(bool enabled) { characterDataLog_ = enabled; }
    bool GetCharacterDataLog() const { return characterDataLog_; }
    // The one test (not owned; null for none) that decides which entities the scenes gather:
    // an entity it rejects is not drawn, nor does it cast a shadow.
    void SetEntityRenderFilter(const FilterFunction<Entity>* filter) { entityRenderFilter_ = filter; }
    const FilterFunction<Entity>* GetEntityRenderFilter() const { return entityRenderFilter_; }
    // Whether the render filter, when one is set, accepts the entity.
    bool PassesEntityRenderFilter(const Entity& entity) const;
    // True while a map image is drawn (no grass then).
    void SetMapRendering(bool enabled) { mapRendering_ = enabled; }
    bool IsMapRendering() const { return mapRendering_; }
    void SetCinematicText(const std::string& text, float alpha)
    {
        cinematicText_ = text;
        cinematicTextAlpha_ = alpha;
    }
    const std::string& GetCinematicText() const { return cinematicText_; }
    float GetCinematicTextAlpha() const { return cinematicTextAlpha_; }
    void SetTextCinematic(bool enabled) { textCinematic_ = enabled; }
    bool IsTextCinematic() const { return textCinematic_; }
    void SetTeleportMode(bool enabled) { teleportMode_ = enabled; }
    bool IsInTeleportMode() const { return teleportMode_; }
    void EnableCharacterProcessing() { characterProcessing_ = true; }
    void DisableCharacterProcessing() { characterProcessing_ = false; }
    bool DoCharacterProcessing() const { return characterProcessing_; }

    // Widening of a client's frustum when the server picks the entities it sends, and of the
    // world's frustums when it picks entities to update, pre-load and levels to load.
    static float GetClientEntityInflation() { return 30.0f; }
    static float GetEntityUpdateInflation() { return 15.0f; }
    static float GetEntityPreLoadInflation() { return 35.0f; }
    static float GetLevelLoadInflation() { return 55.0f; }

protected:
    // The engine's collaborators, made in Initialize. A host or a test may make its own kinds.
    virtual std::unique_ptr<GraphicsEngine> CreateGraphicsEngine();
    virtual std::unique_ptr<PhysicsEngine> CreatePhysicsEngine();
    virtual std::unique_ptr<SoundManager> CreateSoundManager(ResourceLoader* loader);
    virtual std::unique_ptr<AmbianceManager> CreateAmbianceManager();
    virtual std::unique_ptr<World> CreateWorld();
    // Puts a world in place of the current one (tests and tools that run no start-up).
    void ReplaceWorld(std::unique_ptr<World> world);
    // Puts a database archive in place of the current one (start-up, and tests that run none).
    void ReplaceDatabaseArchive(std::shared_ptr<DatabaseArchive> archive);
    // Puts a client and a server connection manager in place of those start-up makes (tests and
    // tools that run no start-up); the current one is then neither.
    void ReplaceConnectionManagers(std::unique_ptr<ConnectionManager> client, std::unique_ptr<ConnectionManager> server);
    virtual std::unique_ptr<ConnectionManager> CreateClientConnectionManager();
    virtual std::unique_ptr<ConnectionManager> CreateServerConnectionManager();
    virtual std::unique_ptr<ConnectionManager> CreateStubConnectionManager();

private:
    void OpenLogFile();
    void DestroySingletons();
    void UpdateClientEntities(int client);
    bool IsRegisteredForForcedUpdates(unsigned int objectId);
    void RemoveWidgets();

    SectorDataManager sectorDataManager_;
    OverlayActivityManager overlayActivityManager_;
    std::unique_ptr<AmbianceManager> ambianceManager_;
    std::unique_ptr<World> world_;
    std::unique_ptr<SoundManager> soundManager_;
    std::unique_ptr<SingletonManager> singletonManager_;
    std::string logPath_;
    std::string dumpPath_;
    std::string defaultSettingsPath_;
    std::string normalSettingsPath_;
    std::string keymapPath_;
    std::string baseUserPath_;
    bool singleProcessorMode_ = false;
    std::string utilityFontStyleName_ = "Records/UI/FontStyles/WhiteArial.dbr";
    bool inDeviceReset_ = false;
    std::vector<ResetObject*> resetObjects_; // not owned
    int pathingCounter_ = 0;
    std::unique_ptr<ResourceManager<EffectResource>> effectResourceManager_;
    std::unique_ptr<PhysicsEngine> physicsEngine_;
    std::unique_ptr<GraphicsEngine> graphicsEngine_;
    InputDevice* inputDevice_ = nullptr; // owned; made and destroyed through InputDevice
    PathMeshErrorBuffer* pathMeshErrorBuffer_ = nullptr; // not owned
    std::unique_ptr<ResourceLoader> resourceLoader_;
    FILE* logFile_ = nullptr;
    std::vector<DebugLog*> debugLogs_; // not owned
    std::string savePath_;
    CriticalSection logCategoryLock_;
    std::vector<std::string> logCategories_;
    bool characterCommandLog_ = false;
    bool characterDataLog_ = false;
    bool editorMode_ = false;
    bool psEditorMode_ = false;
    bool showThreadMonitor_ = false;
    ThreadMonitor threadMonitor_;
    GameTimer updateTimer_;
    FileSystem* fileSystem_ = nullptr; // not owned
    mutable std::mutex databaseLock_; // guards the pointer below against other threads' shares
    std::shared_ptr<DatabaseArchive> databaseArchive_; // replaced on the main thread only
    std::unique_ptr<Options> options_;
    std::string customMapDatabaseName_;
    std::vector<std::string> modsMounted_;
    FontStyle* utilityFontStyle_ = nullptr; // not owned
    Display display_;
    std::unique_ptr<StatisticsOverlay> statisticsOverlay_;
    std::unique_ptr<ProfileWidget> profileWidget_;
    std::unique_ptr<RenderStatistics> renderStatistics_;
    GameInfo gameInfo_;
    std::atomic<unsigned int> frameCount_{0};
    bool logEnabled_ = true;
    std::atomic<ConnectionManager*> currentConnectionManager_{nullptr};
    std::unique_ptr<ConnectionManager> clientConnectionManager_;
    std::unique_ptr<ConnectionManager> serverConnectionManager_;
    std::unique_ptr<ConnectionManager> stubConnectionManager_;
    std::atomic<NetworkShim*> currentNetworkShim_{nullptr};
    std::unique_ptr<NetworkShim> clientNetworkShim_;
    std::unique_ptr<NetworkShim> serverNetworkShim_;
    std::unique_ptr<NetworkShim> stubNetworkShim_;
    std::atomic<bool> networkEnabled_{false};
    bool networkFrustumStats_ = false;
    std::string downloadPath_;
    std::string patchFilename_;
    NetworkControllerBase* networkController_ = nullptr; // not owned
    NetworkPacketCreatorBase* netPacketCreator_ = nullptr; // not owned
    SystemTimer hardwareTimer_;
    CriticalSection forcedUpdateLock_;
    std::vector<unsigned int> forcedUpdateIds_;
    std::atomic<unsigned int> forcedUpdateChanges_{0}; // counts registrations and removals
    WorldFrustum priorFrameFrustum_;
    std::map<unsigned int, std::unique_ptr<MapChunkCallback>> mapChunkCallbacks_;
    const FilterFunction<Entity>* entityRenderFilter_ = nullptr; // not owned
    bool mapRendering_ = false;
    std::string cinematicText_;
    float cinematicTextAlpha_ = 0.0f;
    bool textCinematic_ = false;
    bool teleportMode_ = false;
    bool idle_ = false;
    bool characterProcessing_ = true;
    // Set by Shutdown, cleared by Initialize: a second Shutdown does nothing. An engine that never
    // started still shuts down once, for the singletons made before start-up.
    bool shutDown_ = false;
};

// The engine the host made; the library never writes it.
GAME_API extern Engine* gEngine;
// The ids of the log categories "Engine" and "Graphics", made in Initialize.
GAME_API extern unsigned int gLogEngine;
GAME_API extern unsigned int gLogGraphics;

} // namespace GAME
