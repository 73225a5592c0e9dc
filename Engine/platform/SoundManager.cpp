/*
 * Plays descriptors through one audio output device. Each play takes a free slot, a pooled
 * instance and a voice or stream, and records the slot under the descriptor id. Voices and streams
 * report their end as notices pushed under a lock onto a finished list. Update drains that list
 * once per frame, vacating slots and returning instances, and skips any notice whose play number
 * no longer matches. Plays asked for on other threads are queued until the next Update. A load
 * reference per id keeps each resource loaded, and unloading a playing descriptor waits until no
 * instance of its id plays.
 */
#include "platform/SoundManager.h"

#include "core/Engine.h"
#include "core/objects/ObjectManager.h"
#include "core/system/Log.h"
#include "core/system/TimeSystem.h"
#include "core/text/Options.h"
#include "core/threads/Thread.h"
#include "data/files/FileSystem.h"
#include "entities/Entity.h"
#include "platform/Jukebox.h"
#include "platform/SoundInstance.h"
#include "platform/audio/Device.h"
#include "platform/audio/OpenAlDevice.h"
#include "platform/audio/PcmImage.h"
#include "world/regions/Region.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <thread>

namespace GAME {

namespace {

// Once started, a stream's gain never drops below this, even while paused or silenced by a
// multiplier.
constexpr float kStreamVolumeFloor = 0.001f;
constexpr const char* kRule = "------------------------------------------------";
constexpr const char* kBanner = "=====================  SOUND MANAGER DATA ======================";
constexpr const char* kClosingRule = "================================================================";
// What a volume multiplier is when its option is not a number: full, as the manager starts.
constexpr float kDefaultVolumeMultiplier = 1.0f;

// The samples per second a voice plays an image at. A descriptor's rate is written against the
// standard 44,100 of the game's sounds: the default plays any file at its own rate, and another
// rate keeps its ratio to the default (for a 44.1 kHz file, that many samples per second).
int VoiceRate(int descriptorRate, int imageRate)
{
    // An image whose rate is unknown, or already 44,100, plays at the descriptor's rate unchanged.
    if (imageRate <= 0 || imageRate == SoundDescriptor::kDefaultPlaybackRate)
        return descriptorRate;
    // Example: rate 22050 on a 22,050 Hz image gives 22050 × 22050 / 44100 = 11025, half speed.
    // The default 44100 on the same image gives 22050, its own rate.
    const double scaled =
        static_cast<double>(descriptorRate) * imageRate / SoundDescriptor::kDefaultPlaybackRate;
    // Clamping before the cast keeps a huge product inside int. A negative rate becomes 0.
    return static_cast<int>(std::lround(std::clamp(scaled, 0.0, static_cast<double>(INT_MAX))));
}

bool SameBits(float a, float b)
{
    // Unlike ==, this treats a NaN as equal to an identical NaN and tells 0 from -0.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The text after the last '.', ignoring ASCII case.
bool HasMp3Suffix(const char* fileName)
{
    const std::string name = FileSystem::ConvertFileName(fileName);
    const std::size_t dot = name.rfind('.');
    // A name with no dot is never a stream.
    return dot != std::string::npos && name.compare(dot, std::string::npos, ".mp3") == 0;
}

} // namespace

SoundManager::SoundManager(ResourceLoader* loader)
    : SoundManager(loader, std::make_unique<audio::OpenAlDevice>())
{
}

SoundManager::SoundManager(ResourceLoader* loader, std::unique_ptr<audio::Device> device)
    : device_(std::move(device)), resources_(loader)
{
    // The pool starts with one instance per playing slot. StealInstance grows it only when every
    // instance is out.
    for (int i = 0; i < kPlayingSlots; ++i) {
        instances_.push_back(std::make_unique<SoundInstance>());
        freeInstances_.push_back(instances_.back().get());
    }
}

SoundManager::~SoundManager()
{
    // Runs even if the manager never became available, so queued background sounds still release
    // their references.
    Shutdown();
}

bool SoundManager::Initialize(int maxHardwareProvider)
{
    // A second call on a running manager does nothing.
    if (IsAvailable())
        return true;
    if (!device_->Open(kOutputRate)) {
        LogMessage(LOG_ERROR, "OpenAL Soft: Couldn't open a digital output device.:");
        return false;
    }
    if (!PickProvider(maxHardwareProvider)) {
        // A failed provider choice closes the device again and returns false.
        device_->Close();
        return false;
    }
    return true;
}

bool SoundManager::PickProvider(int)
{
    // One output does both: it places sounds itself, so the hardware and the software provider
    // of other sound libraries are the same thing here.
    hardware3DOpen_ = false;
    software3DOpen_ = false;
    if (device_->IsOpen()) {
        softwareDriverName_ = device_->GetName();
        software3DOpen_ = true;
        LogMessage(LOG_INFO, "Software Fallback Initialized: %s", softwareDriverName_.c_str());
        hardwareDriverName_ = device_->GetName();
        hardware3DOpen_ = true;
        LogMessage(LOG_INFO, "Hardware Driver Initialized: %s", hardwareDriverName_.c_str());
        state_ = STATE_RUNNING;
    } else {
        LogMessage(LOG_ERROR, "Could Not Create Software 3D Provider Backup!\n");
        LogMessage(LOG_ERROR, "Could Not Create Hardware 3D Provider!\n");
    }
    if (!IsAvailable()) {
        LogMessage(LOG_ERROR, "Couldn't pick hardware OR software 3d sound provider.  3D Sound is disabled.");
        return false;
    }
    return true;
}

void SoundManager::Shutdown()
{
    // Done first, before the availability check, so queued references are released even when there
    // is no output.
    DropBackgroundThreadSounds();
    if (!IsAvailable())
        return;
    const int start = GetMachineTime();
    // Counted before the unloads below empty the list, for the closing log line.
    const int pendingUnloads = static_cast<int>(pendingUnloads_.size());

    // Locked sounds too: a sound left playing would hold the wait below to its limit.
    for (SoundInstance* instance : slots_) {
        if (instance != nullptr)
            StopInstance(*instance);
    }
    fades_.clear();
    movingSounds_.clear();
    // StopInstance queued a notice for every instance, so this pass frees all their slots. The
    // pending unloads that follow then find nothing playing and release their references.
    ProcessFinishedList();
    UnloadPendingDescriptors();
    // Waits, yielding the thread, while any slot is still held, for at most kShutdownWaitMs of
    // machine time.
    while (GetNumPlaying() > 0 && GetMachineTime() - start <= kShutdownWaitMs) {
        std::this_thread::yield();
        ProcessFinishedList();
    }
    LogMessage(LOG_INFO, "SoundManager Shutdown Time: %d ms (%d items)", GetMachineTime() - start, pendingUnloads);

    state_ = STATE_UNAVAILABLE;
    refusalLog_.Flush();
    // The output goes last: every voice and stream is let go first.
    slots_.fill(nullptr);
    slotsById_.Clear();
    // Every pooled instance is released, including those whose slot pointers were just cleared.
    for (const std::unique_ptr<SoundInstance>& instance : instances_)
        instance->Release();
    {
        // Uses the lock that Finished pushes under.
        CriticalSectionLock lock(finishedLock_);
        finished_.clear();
    }
    device_->Close();
}

bool SoundManager::Load(const char* fileName, SoundDescriptor& descriptor)
{
    // A null or empty name loads nothing and leaves the descriptor untouched.
    if (!IsAvailable() || fileName == nullptr || *fileName == '\0')
        return false;
    // ".mp3" names become streams that keep only their name. Any other name loads a resource and
    // starts its preload.
    if (HasMp3Suffix(fileName)) {
        descriptor.stream = true;
        descriptor.fileName = fileName;
    } else {
        const SoundResource* resource = resources_.LoadResource(fileName);
        resources_.PreLoadResource(resource);
        descriptor.resource = resource;
    }
    // The counter is atomic, so ids stay unique whichever thread loads. Every call gives a fresh
    // id, even to a descriptor that already had one.
    descriptor.id = descriptorCounter_.fetch_add(1);
    // Only a loaded resource holds a reference. A stream, or a resource load that gave null, gets
    // an id and true but holds no reference.
    if (descriptor.resource != nullptr) {
        CriticalSectionLock lock(referenceLock_);
        loadReferences_.emplace(descriptor.id, descriptor.resource);
    }
    return true;
}

int SoundManager::GetDescriptorIndex()
{
    // Draws from the same counter as Load, so these ids never clash with loaded ones.
    return descriptorCounter_.fetch_add(1);
}

bool SoundManager::Play2D(const SoundDescriptor& descriptor, bool ensureLoaded)
{
    return Play(SOUND_2D, descriptor, ensureLoaded);
}

bool SoundManager::Play3D(const SoundDescriptor& descriptor, bool ensureLoaded)
{
    return Play(SOUND_3D, descriptor, ensureLoaded);
}

bool SoundManager::Play(SoundType type, const SoundDescriptor& descriptor, bool ensureLoaded)
{
    if (!IsMainThread()) {
        // Without an output nothing would ever take the request off the queue.
        if (IsAvailable())
            AddBackgroundThreadSound(type, descriptor, ensureLoaded);
        // A queued request reports true before it has been tried.
        return true;
    }
    const bool threeD = type == SOUND_3D;
    if ((threeD ? disabled3D_ : disabled2D_) || !IsAvailable() || (threeD && ears_.GetRegion() == nullptr))
        return false;
    // Streams skip the id and resource checks below. PlayStream opens them by name and takes its
    // own slot, and they report true even when the open fails.
    if (descriptor.stream) {
        PlayStream(descriptor);
        return true;
    }
    if (descriptor.id == -1 || descriptor.resource == nullptr)
        return false;
    const audio::PcmImage* image = descriptor.resource->GetSoundImage(ensureLoaded);
    if (image == nullptr)
        return false;

    // The slot is found before an instance is taken, so a full table refuses the play without
    // touching the pool.
    const int slot = GetEmptyCurrentPlayingIndex();
    if (slot < 0)
        return false;
    SoundInstance* instance = StealInstance();
    instance->descriptor = descriptor;
    // A new play number lets ProcessFinishedList tell this play's end notice from one left over
    // from the instance's earlier play.
    instance->playNumber = GetPlayCounter();
    // The slot was not yet taken, so returning the instance undoes everything.
    if (!(threeD ? Start3D(*instance, *image) : Start2D(*instance, *image))) {
        ReturnInstance(instance);
        return false;
    }
    // Only a started voice takes the slot and becomes findable by its id.
    Occupy(slot, instance);
    return true;
}

bool SoundManager::Start2D(SoundInstance& instance, const audio::PcmImage& image)
{
    if (!Prime2D(instance) || !instance.voice->SetData(image))
        return false;
    const SoundDescriptor& descriptor = instance.descriptor;
    audio::Voice& voice = *instance.voice;
    voice.SetGain(EffectiveVolume(instance, true));
    voice.SetRate(VoiceRate(descriptor.playbackRate, image.rate));
    // A loop count of 0 loops without end.
    if (descriptor.loops)
        voice.SetLoops(0);
    // The notice carries the play number, so an end reported after the instance is reused is
    // ignored.
    voice.SetEndNotice({this, &instance, instance.playNumber});
    voice.Start();
    return true;
}

bool SoundManager::Start3D(SoundInstance& instance, const audio::PcmImage& image)
{
    if (!Prime3D(instance, false))
        return false;
    if (!instance.voice->SetData(image)) {
        // Later 3D voices come from the software provider once the hardware keeps failing.
        if (++failures3D_ > kMax3DFailures)
            hardware3DOpen_ = false;
        return false;
    }
    SoundDescriptor& descriptor = instance.descriptor;
    audio::Voice& voice = *instance.voice;
    if (descriptor.loops) {
        // Full volume until the distance check has measured the distance: every later volume
        // update scales by what is left after the attenuation.
        descriptor.distanceAttenuation = 0.0f;
        // Only keepWhenFar sounds loop endlessly. Other looping 3D sounds get a count of 10.
        voice.SetLoops(descriptor.keepWhenFar ? 0 : 10);
    }
    // atStart leaves out the attenuation factor, so the start is at full volume as the comment
    // above says.
    voice.SetGain(EffectiveVolume(instance, true));
    voice.SetRate(VoiceRate(descriptor.playbackRate, image.rate));
    voice.SetDistances(kMaximumDistance, descriptor.minimumDistance);
    // The position is relative to the ears' region, with x mirrored like the listener.
    voice.SetPosition(ToListenerFrame(descriptor.position));
    voice.SetEndNotice({this, &instance, instance.playNumber});
    voice.Start();
    return true;
}

void SoundManager::PlayStream(const SoundDescriptor& descriptor)
{
    if (!IsAvailable())
        return;
    const int slot = GetEmptyCurrentPlayingIndex();
    if (slot < 0)
        return;
    SoundInstance* instance = StealInstance();
    instance->descriptor = descriptor;
    // With no engine or no file system, no stream opens and the instance goes back to the pool.
    FileSystem* files = gEngine != nullptr ? gEngine->GetFileSystem() : nullptr;
    if (files != nullptr)
        instance->stream = device_->OpenStream(descriptor.GetFileName(), *files);
    instance->playNumber = GetPlayCounter();
    if (instance->stream == nullptr) {
        ReturnInstance(instance);
        return;
    }
    audio::Stream& stream = *instance->stream;
    if (descriptor.loops)
        stream.SetLoops(0);
    stream.SetGain(EffectiveVolume(*instance, true));
    stream.SetEndNotice({this, instance, instance->playNumber});
    stream.Start();
    // The slot found before opening is taken only once the stream has started. Nothing else can
    // take it meanwhile, because this runs on the main thread.
    Occupy(slot, instance);
}

void SoundManager::StopPlaying(const SoundDescriptor& descriptor)
{
    // Locked descriptors are never stopped here, and neither is a descriptor with no id or one
    // with neither a resource nor a stream. Every playing instance of the id stops, not just the
    // first.
    if (!IsAvailable() || descriptor.id == -1 || (descriptor.resource == nullptr && !descriptor.stream) ||
        descriptor.locked)
        return;
    // A stopped instance keeps its slot until the finished list is processed.
    slotsById_.ForEach(descriptor.id, [this](int slot) { StopInstance(*slots_[static_cast<std::size_t>(slot)]); });
}

void SoundManager::StopInstance(SoundInstance& instance)
{
    if (instance.stream != nullptr) {
        // Streams are paused, not closed. The stream goes when ReturnInstance releases the
        // instance.
        instance.stream->Pause(true);
    } else if (instance.voice != nullptr) {
        if (instance.descriptor.loops)
            instance.voice->SetLoops(1);
        instance.voice->Stop();
    }
    // Stopped voices send no end notice: this is it.
    Finished(&instance, instance.playNumber);
}

void SoundManager::StopAll()
{
    if (!IsAvailable())
        return;
    // Each unlocked slot stops its whole id, so an id with several instances is stopped once per
    // instance. The duplicate notices are skipped later, because the first one has already vacated
    // the slot.
    for (SoundInstance* instance : slots_) {
        if (instance != nullptr && !instance->descriptor.locked)
            StopPlaying(instance->descriptor);
    }
    // Pending fades and moving sounds are all dropped, including those of locked sounds that go on
    // playing.
    fades_.clear();
    movingSounds_.clear();
}

bool SoundManager::IsPlaying(const SoundDescriptor& descriptor) const
{
    // True while any slot holds the id, including a stopped instance whose notice has not yet been
    // processed.
    return GetInstanceFromIndex(descriptor.id) != nullptr;
}

int SoundManager::PlayLength(const SoundDescriptor& descriptor) const
{
    // Only the id's lowest slot is asked. 3D sounds, ids not playing, and instances with no voice
    // or stream give -1.
    const SoundInstance* instance = GetInstanceFromIndex(descriptor.id);
    if (instance == nullptr || instance->is3D)
        return -1;
    if (instance->stream != nullptr)
        return instance->stream->GetLengthMs();
    return instance->voice != nullptr ? instance->voice->GetLengthMs() : -1;
}

int SoundManager::GetNumPlaying() const
{
    return static_cast<int>(std::count_if(slots_.begin(), slots_.end(), [](const SoundInstance* s) { return s != nullptr; }));
}

bool SoundManager::IsDialogPlaying() const
{
    if (!IsAvailable())
        return false;
    return std::any_of(slots_.begin(), slots_.end(), [](const SoundInstance* instance) {
        // Music ducking checks this every frame.
        return instance != nullptr && instance->descriptor.volumeSet == VOLUME_DIALOG;
    });
}

float SoundManager::EffectiveVolume(const SoundInstance& instance, bool atStart) const
{
    const SoundDescriptor& descriptor = instance.descriptor;
    // Descriptor volume × its set's multiplier × the master set's multiplier, and × the duck
    // multiplier for music. Example: 0.8 × music 0.5 × master 1 × ducked 0.5 = 0.2.
    float multiplier = GetVolumeSetMultiplier(descriptor.volumeSet) * setMultipliers_[VOLUME_MASTER];
    if (descriptor.volumeSet == VOLUME_MUSIC)
        multiplier *= duckMultiplier_;
    const float volume = descriptor.volume * multiplier;
    // Streams scale by the pause multiplier, and the floor holds only after the start.
    if (instance.stream != nullptr) {
        const float paused = volume * pauseMultiplier_;
        return atStart ? paused : std::max(paused, kStreamVolumeFloor);
    }
    // 3D voices also lose their distance attenuation after the start. For example, attenuation
    // 0.25 leaves 75 %.
    if (instance.is3D) {
        const float paused = volume * pauseMultiplier_;
        return atStart ? paused : paused * (1.0f - descriptor.distanceAttenuation);
    }
    // Locked 2D sounds ignore the pause multiplier, so they keep their volume through a pause.
    return descriptor.locked ? volume : volume * pauseMultiplier_;
}

void SoundManager::ApplyVolume(SoundInstance& instance)
{
    // Uses the running form (atStart false), so streams keep their floor and 3D voices their
    // attenuation.
    const float volume = EffectiveVolume(instance, false);
    if (instance.stream != nullptr)
        instance.stream->SetGain(volume);
    else if (instance.voice != nullptr)
        instance.voice->SetGain(volume);
}

void SoundManager::UpdateVolume(SoundDescriptor& descriptor, float volume)
{
    if (!IsAvailable() || descriptor.locked)
        return;
    // The caller's descriptor changes even when nothing of its id plays, so a later play uses the
    // new volume.
    descriptor.volume = volume;
    // Only the id's lowest slot takes the new volume. Other instances of the same id keep theirs.
    SoundInstance* instance = GetInstanceFromIndex(descriptor.id);
    if (instance == nullptr)
        return;
    instance->descriptor.volume = volume;
    ApplyVolume(*instance);
}

void SoundManager::UpdateAllVolumes()
{
    // Re-applies each unlocked instance's stored volume, so changed multipliers or the pause
    // multiplier take effect.
    for (SoundInstance* instance : slots_) {
        if (instance != nullptr && !instance->descriptor.locked)
            UpdateVolume(instance->descriptor, instance->descriptor.volume);
    }
}

void SoundManager::UpdateMusicVolumes()
{
    for (SoundInstance* instance : slots_) {
        // Locked music is picked here, but UpdateVolume returns early for it, so ducking does not
        // reach it.
        if (instance != nullptr && instance->descriptor.volumeSet == VOLUME_MUSIC)
            UpdateVolume(instance->descriptor, instance->descriptor.volume);
    }
}

float SoundManager::GetVolumeSetMultiplier(unsigned int set) const
{
    // An unknown set gives 0, which silences its sounds.
    return set < setMultipliers_.size() ? setMultipliers_[set] : 0.0f;
}

void SoundManager::SetVolumeSetMultiplier(unsigned int set, float multiplier)
{
    // An out-of-range set changes nothing but still refreshes every volume.
    if (set < setMultipliers_.size())
        setMultipliers_[set] = multiplier;
    UpdateAllVolumes();
}

void SoundManager::SetMasterVolume(float volume)
{
    masterVolume_ = volume;
    // While sound is disabled, the value is only stored and the device stays at 0.
    if (!soundDisabled_)
        device_->SetMasterGain(volume);
}

void SoundManager::EnableSound()
{
    soundDisabled_ = false;
    // Re-enabling always restores full master volume, whatever was set before.
    masterVolume_ = 1.0f;
    device_->SetMasterGain(1.0f);
}

void SoundManager::DisableSound()
{
    masterVolume_ = 0.0f;
    if (!soundDisabled_)
        device_->SetMasterGain(0.0f);
    soundDisabled_ = true;
}

Vec3 SoundManager::ToListenerFrame(const WorldVec3& position) const
{
    const Region* ears = ears_.GetRegion();
    // Relative to the ears' region when the ears have one, else the position within its own
    // region. x is negated, as for the listener.
    const Vec3 relative = ears != nullptr ? ears->GetRelativePosition(position) : position.GetRegionPosition();
    return Vec3(-relative.x, relative.y, relative.z);
}

void SoundManager::SetEarsPosition(const WorldVec3& position)
{
    const int state = state_.load();
    // Ear moves are ignored while paused or unavailable, so the ears keep their last place until
    // unpaused.
    if (state == STATE_UNAVAILABLE || state == STATE_PAUSED)
        return;
    const Region* oldRegion = ears_.GetRegion();
    ears_ = position;
    // The listener is placed in its own region's coordinates, or at the origin when it is in no
    // region.
    const Vec3 listener = position.GetRegion() != nullptr ? position.GetRegionPosition() : Vec3(0.0f, 0.0f, 0.0f);
    device_->SetListenerPosition(Vec3(-listener.x, listener.y, listener.z));
    // Crossing into another region changes every relative position, so all are recomputed.
    // Entering or leaving no region recomputes nothing.
    if (oldRegion != position.GetRegion() && oldRegion != nullptr && position.GetRegion() != nullptr)
        UpdateAllPositions();
}

void SoundManager::SetEarsOrientation(const Vec3& up, const Vec3& facing)
{
    if (!IsAvailable())
        return;
    device_->SetListenerOrientation(Vec3(-facing.x, facing.y, facing.z), Vec3(-up.x, up.y, up.z));
}

void SoundManager::UpdatePosition(SoundDescriptor& descriptor, const WorldVec3& position)
{
    const int state = state_.load();
    if (state == STATE_UNAVAILABLE || state == STATE_PAUSED)
        return;
    // The caller's descriptor keeps the position even when its sound is not playing, so a later
    // play starts there.
    descriptor.position = position;
    SoundInstance* instance = GetInstanceFromIndex(descriptor.id);
    // Only the id's lowest slot moves, and only if it is 3D.
    if (instance == nullptr || !instance->is3D)
        return;
    instance->descriptor.position = position;
    instance->voice->SetPosition(ToListenerFrame(position));
}

void SoundManager::UpdateAllPositions()
{
    const int state = state_.load();
    if (state == STATE_UNAVAILABLE || state == STATE_PAUSED)
        return;
    for (SoundInstance* instance : slots_) {
        if (instance != nullptr && instance->is3D)
            instance->voice->SetPosition(ToListenerFrame(instance->descriptor.position));
    }
}

void SoundManager::Pause()
{
    // Without an output there is nothing to pause, and pausing must not make sound available.
    if (!IsAvailable())
        return;
    state_ = STATE_PAUSED;
    // Zero silences unlocked 2D sounds and 3D voices. Streams drop to the floor once volumes are
    // re-applied.
    pauseMultiplier_ = 0.0f;
    // Streams pause, 3D and unlocked voices stop, and locked 2D voices play on.
    PauseVoices();
    UpdateAllVolumes();
}

void SoundManager::UnPause()
{
    if (!IsAvailable())
        return;
    state_ = STATE_RUNNING;
    pauseMultiplier_ = 1.0f;
    ResumeVoices();
    UpdateAllVolumes();
}

void SoundManager::PauseVoices()
{
    for (SoundInstance* instance : slots_) {
        if (instance == nullptr)
            continue;
        if (instance->stream != nullptr)
            instance->stream->Pause(true);
        else if (instance->voice != nullptr && (instance->is3D || !instance->descriptor.locked))
            instance->voice->Stop();
    }
}

void SoundManager::ResumeVoices()
{
    for (SoundInstance* instance : slots_) {
        if (instance == nullptr)
            continue;
        // Every stream and every voice is resumed, including the locked 2D voices that were never
        // stopped.
        if (instance->stream != nullptr)
            instance->stream->Pause(false);
        else if (instance->voice != nullptr)
            instance->voice->Resume();
    }
}

void SoundManager::UnloadUnreferencedResources()
{
    resources_.UnloadUnreferencedResources();
}

void SoundManager::WriteResourceLog(FILE* file)
{
    resources_.WriteResourceLog("Sounds", file);
}

int SoundManager::GetEmptyCurrentPlayingIndex()
{
    const auto free = std::find(slots_.begin(), slots_.end(), nullptr);
    if (free == slots_.end()) {
        // Refusals go through refusalLog_, which Update flushes at the start of each frame.
        refusalLog_.Log(LOG_ERROR, "Too Many Sounds Playing at once! %d\n", kPlayingSlots);
        return -1;
    }
    return static_cast<int>(free - slots_.begin());
}

SoundInstance* SoundManager::StealInstance()
{
    // Takes the last freed instance, or grows the pool when all are out. The previous play's
    // voice, stream, slot and flags are cleared, but the play number stays until the caller sets
    // it.
    SoundInstance* instance = nullptr;
    if (freeInstances_.empty()) {
        instances_.push_back(std::make_unique<SoundInstance>());
        instance = instances_.back().get();
    } else {
        instance = freeInstances_.back();
        freeInstances_.pop_back();
    }
    instance->Release();
    instance->is3D = false;
    instance->slot = -1;
    instance->distanceChecked = true;
    return instance;
}

void SoundManager::ReturnInstance(SoundInstance* instance)
{
    instance->Release();
    // A slot of -1 makes ProcessFinishedList skip any later notice for this instance until it is
    // reused.
    instance->slot = -1;
    freeInstances_.push_back(instance);
}

bool SoundManager::Prime2D(SoundInstance& instance)
{
    // A voice is made only when the instance has none, and after StealInstance it never has one.
    if (instance.voice == nullptr)
        instance.voice = device_->CreateVoice(false);
    instance.is3D = false;
    return instance.voice != nullptr;
}

bool SoundManager::Prime3D(SoundInstance& instance, bool noHardware)
{
    // Both providers are the one output.
    if (instance.voice == nullptr && ((hardware3DOpen_ && !noHardware) || software3DOpen_))
        instance.voice = device_->CreateVoice(true);
    instance.is3D = true;
    return instance.voice != nullptr;
}

SoundInstance* SoundManager::GetInstanceFromIndex(int id) const
{
    // Finds nothing while unavailable, so IsPlaying is false and unloads release at once.
    if (!IsAvailable())
        return nullptr;
    const int slot = slotsById_.First(id);
    return slot >= 0 ? slots_[static_cast<std::size_t>(slot)] : nullptr;
}

void SoundManager::Occupy(int slot, SoundInstance* instance)
{
    instance->slot = slot;
    slots_[static_cast<std::size_t>(slot)] = instance;
    // Table, index and instance must agree. Vacate clears the first two, and ReturnInstance resets
    // the slot.
    slotsById_.Add(instance->descriptor.id, slot);
}

void SoundManager::Vacate(SoundInstance& instance)
{
    slotsById_.Remove(instance.descriptor.id, instance.slot);
    slots_[static_cast<std::size_t>(instance.slot)] = nullptr;
}

void SoundManager::OnSoundEnded(void* user, int generation)
{
    // The device's end callback. It only queues the notice, and the slot is freed on the main
    // thread by ProcessFinishedList.
    Finished(static_cast<SoundInstance*>(user), generation);
}

void SoundManager::Finished(SoundInstance* instance, int playNumber)
{
    // Notices that arrive while unavailable are dropped.
    if (!IsAvailable())
        return;
    CriticalSectionLock lock(finishedLock_);
    finished_.push_back({instance, playNumber});
}

void SoundManager::ProcessFinishedList()
{
    {
        CriticalSectionLock lock(finishedLock_);
        // Swapping under the lock keeps the lock short. Notices pushed meanwhile wait for the next
        // pass.
        processing_.swap(finished_);
    }
    for (const FinishedNotice& notice : processing_) {
        SoundInstance* instance = notice.instance;
        // A notice for an earlier play of an instance that has been reused since is stale.
        if (instance->playNumber != notice.playNumber || instance->slot < 0 || slots_[instance->slot] != instance)
            continue;
        Vacate(*instance);
        ReturnInstance(instance);
    }
    processing_.clear();
}

void SoundManager::AddBackgroundThreadSound(SoundType type, const SoundDescriptor& descriptor, bool ensureLoaded)
{
    BackgroundThreadSound sound{type, descriptor, ensureLoaded, nullptr};
    // Held until played, so that the owner may unload the descriptor meanwhile.
    if (descriptor.resource != nullptr)
        sound.reference = resources_.LoadResource(descriptor.resource->GetFileName());
    CriticalSectionLock lock(queueLock_);
    backgroundQueue_.push_back(std::move(sound));
}

void SoundManager::PlayBackgroundThreadSounds()
{
    std::deque<BackgroundThreadSound> queued;
    {
        CriticalSectionLock lock(queueLock_);
        // The plays below run outside the lock, so other threads can keep queueing.
        queued.swap(backgroundQueue_);
    }
    for (const BackgroundThreadSound& sound : queued) {
        if (sound.type == SOUND_2D)
            Play2D(sound.descriptor, sound.ensureLoaded);
        else
            Play3D(sound.descriptor, sound.ensureLoaded);
        // The reference is let go whether or not the play succeeded.
        resources_.UnloadResource(sound.reference);
    }
}

void SoundManager::DropBackgroundThreadSounds()
{
    std::deque<BackgroundThreadSound> queued;
    {
        CriticalSectionLock lock(queueLock_);
        queued.swap(backgroundQueue_);
    }
    // Nothing is played, and each queued reference is released.
    for (const BackgroundThreadSound& sound : queued)
        resources_.UnloadResource(sound.reference);
}

void SoundManager::ReadVolumeOptions()
{
    if (gEngine == nullptr)
        return;
    const Options* options = gEngine->GetOptions();
    struct VolumeOption {
        Options::FloatName option;
        VolumeSet set;
        const char* key;
    };
    static constexpr VolumeOption kOptions[] = {
        {Options::MASTER_VOLUME, VOLUME_MASTER, "masterVolume"},
        {Options::MUSIC_VOLUME, VOLUME_MUSIC, "musicVolume"},
        {Options::EFFECTS_VOLUME, VOLUME_EFFECTS, "effectsVolume"},
        {Options::DIALOG_VOLUME, VOLUME_DIALOG, "dialogVolume"},
    };
    for (const VolumeOption& entry : kOptions) {
        const float read = options->GetFloat(entry.option);
        // A NaN gives full volume, and other values clamp to 0–1. For example, 1.3 gives 1.
        const float value = std::isnan(read) ? kDefaultVolumeMultiplier : std::clamp(read, 0.0f, 1.0f);
        // Told once for each value the option takes, not every frame.
        if (!SameBits(read, optionsRead_[entry.set])) {
            optionsRead_[entry.set] = read;
            if (std::isnan(read))
                LogMessage(LOG_WARNING, "Options: %s is not a number; %g is used", entry.key, value);
            else if (value != read)
                LogMessage(LOG_WARNING, "Options: %s %g lies outside 0 to 1; %g is used", entry.key, read, value);
        }
        // A multiplier that stays the same triggers no refresh, so a frame refreshes at most once
        // per option.
        if (value != setMultipliers_[entry.set]) {
            setMultipliers_[entry.set] = value;
            UpdateAllVolumes();
        }
    }
}

void SoundManager::MarkPlayingResourcesUsed()
{
    for (SoundInstance* instance : slots_) {
        // Each frame, every playing resource asks for its image with ensureLoaded true.
        if (instance != nullptr && instance->descriptor.resource != nullptr)
            instance->descriptor.resource->GetSoundImage(true);
    }
}

void SoundManager::Update()
{
    if (!IsAvailable())
        return;
    // With no engine the frame counts as 0 ms, so fades and ducking do not advance.
    const int frameMs = gEngine != nullptr ? gEngine->GetUpdateTime() : 0;

    refusalLog_.Flush();
    // Queued plays take their slots before this frame's finished notices free any.
    PlayBackgroundThreadSounds();
    UpdateMusicDucking(frameMs);
    ReadVolumeOptions();
    UpdateMasterFadeIn(frameMs);
    // The output reports the voices that ended since the last frame into the finished list.
    device_->Service();
    // Run right after Service, so voices that just ended are gone before their resources are
    // marked used.
    ProcessFinishedList();
    MarkPlayingResourcesUsed();
    UpdateMasterFadeOut(frameMs);
    UpdateMovingSounds();
    // After the finished list, so a deferred unload whose last instance ended this frame releases
    // now.
    UnloadPendingDescriptors();
    // A fade that stops a sound queues its notice, and the slot frees at the next frame's
    // ProcessFinishedList.
    UpdateFades(frameMs);
    if (statistics_)
        AddStatisticsText();
    if (debugging_)
        AddDebuggingText();
    // Paused streams are not serviced.
    if (state_.load() != STATE_PAUSED) {
        for (SoundInstance* instance : slots_) {
            if (instance != nullptr && instance->stream != nullptr)
                instance->stream->Service();
        }
    }
    // Last, so the check uses the positions moved this frame.
    UpdateDistanceCheck();
}

void SoundManager::Unload(SoundDescriptor& descriptor)
{
    UnloadOrDefer(descriptor);
}

void SoundManager::UnloadOrDefer(SoundDescriptor& descriptor)
{
    // Streams and already unloaded descriptors have nothing to release.
    if (descriptor.resource == nullptr)
        return;
    // When nothing of the id plays, the reference goes at once and the caller's descriptor forgets
    // its resource.
    if (GetInstanceFromIndex(descriptor.id) == nullptr) {
        ReleaseReference(descriptor.id);
        descriptor.resource = nullptr;
        return;
    }
    // Once per id: a second entry would release the reference a second time.
    const auto samePending = [&](const SoundDescriptor& pending) { return pending.id == descriptor.id; };
    // With no reference held, nothing is deferred. A deferred caller's descriptor keeps its
    // resource pointer, and the stored copy releases the reference once no instance of the id
    // plays.
    if (!HoldsReference(descriptor.id) || std::any_of(pendingUnloads_.begin(), pendingUnloads_.end(), samePending))
        return;
    pendingUnloads_.push_back(descriptor);
}

bool SoundManager::ReleaseReference(int descriptorId)
{
    const SoundResource* resource = nullptr;
    {
        CriticalSectionLock lock(referenceLock_);
        const auto found = loadReferences_.find(descriptorId);
        if (found == loadReferences_.end())
            return false;
        resource = found->second;
        loadReferences_.erase(found);
    }
    // The unload runs after the lock is released, so the resource manager is never called under
    // referenceLock_.
    resources_.UnloadResource(resource);
    return true;
}

bool SoundManager::HoldsReference(int descriptorId) const
{
    CriticalSectionLock lock(referenceLock_);
    return loadReferences_.count(descriptorId) != 0;
}

void SoundManager::UnloadPendingDescriptors()
{
    for (std::size_t i = 0; i < pendingUnloads_.size();) {
        if (GetInstanceFromIndex(pendingUnloads_[i].id) != nullptr) {
            ++i;
            continue;
        }
        ReleaseReference(pendingUnloads_[i].id);
        // Swap-and-pop removal does not keep the order. i stays put to check the entry moved into
        // its place.
        pendingUnloads_[i] = std::move(pendingUnloads_.back());
        pendingUnloads_.pop_back();
    }
}

void SoundManager::FadeSound(int descriptorId, int durationMs, int delayFrames, bool unloadWhenDone)
{
    SoundInstance* instance = GetInstanceFromIndex(descriptorId);
    if (instance == nullptr)
        return;
    // Leaves the instance out of the distance check, which would otherwise reset its volume over
    // the fade.
    instance->distanceChecked = false;
    const auto sameId = [&](const Fade& fade) { return fade.descriptorId == descriptorId; };
    // A second fade of the same id is ignored, and the first keeps its length.
    if (std::any_of(fades_.begin(), fades_.end(), sameId))
        return;
    // Starts from the volume of the id's lowest-slot instance.
    fades_.push_back({instance->descriptor.volume, durationMs, descriptorId, durationMs, delayFrames, unloadWhenDone});
}

void SoundManager::UpdateFades(int frameMs)
{
    // Each frame advances a fade by at most kMaxFadeStepMs, so a long frame cannot cut a fade
    // short.
    const int step = std::clamp(frameMs, 0, kMaxFadeStepMs);
    for (std::size_t i = 0; i < fades_.size();) {
        Fade& fade = fades_[i];
        SoundInstance* instance = GetInstanceFromIndex(fade.descriptorId);
        // Delay frames count down even if the sound has stopped. Such a fade is dropped once its
        // delay ends.
        if (fade.delayFrames > 0) {
            --fade.delayFrames;
            ++i;
            continue;
        }
        if (instance == nullptr) {
            fades_.erase(fades_.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        fade.remainingMs -= step;
        // A fade without a length has nothing to scale by: it ends here.
        if (fade.durationMs > 0 && fade.remainingMs >= 0) {
            // Linear to 0. Example: start 0.8, duration 1000, 250 ms left gives 0.8 × 250 / 1000 =
            // 0.2. At exactly 0 left the fade holds silence for one more frame.
            UpdateVolume(instance->descriptor,
                         fade.startVolume * static_cast<float>(fade.remainingMs) / static_cast<float>(fade.durationMs));
            ++i;
            continue;
        }
        // Silenced and stopped. The slot frees at the next ProcessFinishedList, and unloadWhenDone
        // defers until then.
        UpdateVolume(instance->descriptor, 0.0f);
        StopPlaying(instance->descriptor);
        if (fade.unloadWhenDone)
            UnloadOrDefer(instance->descriptor);
        fades_.erase(fades_.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

void SoundManager::MasterFadeOut(int ms)
{
    // A length of 0 or less silences at once. Starting either master fade cancels the other.
    masterFadingOut_ = ms > 0;
    masterFadingIn_ = false;
    masterFadeTotalMs_ = ms;
    masterFadeRemainingMs_ = ms;
    if (!masterFadingOut_)
        SetMasterVolume(0.0f);
}

void SoundManager::MasterFadeIn(int ms)
{
    masterFadingIn_ = ms > 0;
    masterFadingOut_ = false;
    masterFadeTotalMs_ = ms;
    masterFadeRemainingMs_ = ms;
    if (!masterFadingIn_)
        SetMasterVolume(1.0f);
}

void SoundManager::UpdateMasterFadeIn(int frameMs)
{
    if (!masterFadingIn_)
        return;
    masterFadeRemainingMs_ -= frameMs;
    if (masterFadeRemainingMs_ > 0) {
        // Example: total 2000 with 500 left gives 1 − 500/2000 = 0.75.
        SetMasterVolume(1.0f - static_cast<float>(masterFadeRemainingMs_) / static_cast<float>(masterFadeTotalMs_));
        return;
    }
    SetMasterVolume(1.0f);
    masterFadingIn_ = false;
}

void SoundManager::UpdateMasterFadeOut(int frameMs)
{
    if (!masterFadingOut_)
        return;
    masterFadeRemainingMs_ -= frameMs;
    if (masterFadeRemainingMs_ > 0) {
        // Linear from 1 to 0, whatever the master volume was when the fade began.
        SetMasterVolume(static_cast<float>(masterFadeRemainingMs_) / static_cast<float>(masterFadeTotalMs_));
        return;
    }
    SetMasterVolume(0.0f);
    masterFadingOut_ = false;
}

void SoundManager::UpdateMusicDucking(int frameMs)
{
    // Moves the duck multiplier toward kDuckedMusic while dialog plays, else toward 1, by
    // kDuckPerMs per ms.
    duckTarget_ = IsDialogPlaying() ? kDuckedMusic : 1.0f;
    if (duckMultiplier_ == duckTarget_)
        return;
    const float step = static_cast<float>(frameMs) * kDuckPerMs;
    // Snaps to the target when within one step, so it never overshoots. Music volumes are
    // refreshed only while it moves.
    if (std::fabs(duckTarget_ - duckMultiplier_) < step)
        duckMultiplier_ = duckTarget_;
    else
        duckMultiplier_ += duckTarget_ > duckMultiplier_ ? step : -step;
    UpdateMusicVolumes();
}

void SoundManager::RegisterMovingObject(const SoundDescriptor& descriptor, unsigned int objectId)
{
    // Duplicates are not checked, so registering an id twice keeps two entries.
    movingSounds_.push_back({descriptor, objectId});
}

void SoundManager::RemoveMovingObject(const SoundDescriptor& descriptor)
{
    // A descriptor not playing keeps its entry, which UpdateMovingSounds drops next frame.
    if (!IsPlaying(descriptor))
        return;
    StopPlaying(descriptor);
    const auto sameId = [&](const MovingSound& moving) { return moving.descriptor.id == descriptor.id; };
    const auto found = std::find_if(movingSounds_.begin(), movingSounds_.end(), sameId);
    if (found != movingSounds_.end())
        movingSounds_.erase(found);
}

void SoundManager::UpdateMovingSounds()
{
    for (std::size_t i = 0; i < movingSounds_.size();) {
        MovingSound& moving = movingSounds_[i];
        // Entries whose sound has ended, or whose object is gone or is not an entity, are dropped.
        if (GetInstanceFromIndex(moving.descriptor.id) != nullptr) {
            // Looked up anew each frame: the entity may have been destroyed since the last one.
            const Object* object = ObjectManager::Get()->GetObjectById(moving.objectId);
            if (object != nullptr && object->IsA(Entity::classInfo)) {
                // Updates the stored copy's position and the playing instance of its id.
                UpdatePosition(moving.descriptor, static_cast<const Entity*>(object)->GetCoords().GetOrigin());
                ++i;
                continue;
            }
        }
        movingSounds_.erase(movingSounds_.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

void SoundManager::UpdateDistanceCheck()
{
    if (!distanceCheck_)
        return;
    for (SoundInstance* instance : slots_) {
        if (state_.load() == STATE_PAUSED)
            return;
        if (instance == nullptr || !instance->is3D || !instance->descriptor.loops || !instance->distanceChecked)
            continue;
        SoundDescriptor& descriptor = instance->descriptor;
        // Infinite when the ears or the sound are in no region: as far as can be.
        const float distanceSquared = (ears_ - descriptor.position).LengthSquared();
        // Attenuation grows linearly with squared distance past the audible radius, capped at 1,
        // and is 0 within it.
        descriptor.distanceAttenuation =
            distanceSquared > kAudibleDistanceSquared
                ? std::min((distanceSquared - kAudibleDistanceSquared) * kAttenuationPerDistanceSquared, 1.0f)
                : 0.0f;
        // StopPlaying refuses locked sounds, so a far locked sound is neither stopped nor
        // re-volumed, though its attenuation is recorded.
        if (descriptor.distanceAttenuation >= kStopAttenuation && !descriptor.keepWhenFar)
            StopPlaying(descriptor);
        else if (!descriptor.locked)
            ApplyVolume(*instance); // this instance's own distance, whatever the others of its id
    }
}

std::vector<const SoundInstance*> SoundManager::PlayingInstances(bool streams) const
{
    std::vector<const SoundInstance*> playing;
    for (const SoundInstance* instance : slots_) {
        // true selects stream instances; false selects every other instance.
        if (instance != nullptr && (instance->stream != nullptr) == streams)
            playing.push_back(instance);
    }
    return playing;
}

void SoundManager::AddStatisticsText() const
{
    if (gEngine == nullptr)
        return;
    Engine& engine = *gEngine;
    engine.AddStatisticText("Software Driver: %s", softwareDriverName_.c_str());
    engine.AddStatisticText("Hardware Driver: %s", hardwareDriverName_.c_str());
    engine.AddStatisticText("%0.1f MB used for sound data", resources_.GetMemoryUsage() / (1024.0 * 1024.0));
    engine.AddStatisticText("%s", "");
    engine.AddStatisticText("Jukebox:");
    engine.AddStatisticText("%s", kRule);
    // The jukebox's lines are added only once its singleton exists.
    if (Jukebox::HasInstantiated())
        Jukebox::Get()->AddStatisticText();
    for (const bool streams : {true, false}) {
        const std::vector<const SoundInstance*> playing = PlayingInstances(streams);
        engine.AddStatisticText(streams ? "Current MP3 Files: %d" : "Current Sound Effects: %d",
                                static_cast<int>(playing.size()));
        engine.AddStatisticText("%s", kRule);
        for (const SoundInstance* instance : playing)
            engine.AddStatisticText("%d: %s", instance->playNumber, instance->descriptor.GetFileName());
    }
}

void SoundManager::AddDebuggingText() const
{
    if (gEngine == nullptr)
        return;
    gEngine->AddStatisticText("%s thread max wait time: %d ms", device_->GetName().c_str(),
                              device_->GetHighestDelayMs());
    for (std::size_t slot = 0; slot < slots_.size(); ++slot) {
        // One line per held slot: its index and file name.
        if (slots_[slot] != nullptr)
            gEngine->AddStatisticText("%d %s", static_cast<int>(slot), slots_[slot]->descriptor.GetFileName());
    }
}

void SoundManager::PrintDriver() const
{
    LogMessage(LOG_INFO, "%s", kBanner);
    LogMessage(LOG_INFO, "Current Software Driver: %s", softwareDriverName_.c_str());
    LogMessage(LOG_INFO, "Current Hardware Driver: %s", hardwareDriverName_.c_str());
    LogMessage(LOG_INFO, "Current MP3 Count: %d", static_cast<int>(PlayingInstances(true).size()));
    // "WAV" here counts every instance without a stream, whatever its file type.
    LogMessage(LOG_INFO, "Current WAV Count: %d", static_cast<int>(PlayingInstances(false).size()));
    LogMessage(LOG_INFO, "%s", kClosingRule);
}

void SoundManager::PrintCurrent() const
{
    const std::vector<const SoundInstance*> streams = PlayingInstances(true);
    const std::vector<const SoundInstance*> samples = PlayingInstances(false);
    LogMessage(LOG_INFO, "%s", kBanner);
    LogMessage(LOG_INFO, "Current Software Driver: %s", softwareDriverName_.c_str());
    LogMessage(LOG_INFO, "Current Hardware Driver: %s", hardwareDriverName_.c_str());
    LogMessage(LOG_INFO, "Current MP3 Count: %d", static_cast<int>(streams.size()));
    LogMessage(LOG_INFO, "Current WAV Count: %d", static_cast<int>(samples.size()));
    LogMessage(LOG_INFO, "------------------------- Current MP3's ------------------------");
    for (const SoundInstance* instance : streams)
        LogMessage(LOG_INFO, "%d %s", instance->playNumber, instance->descriptor.GetFileName());
    LogMessage(LOG_INFO, "------------------------- Current WAV's ------------------------");
    for (const SoundInstance* instance : samples)
        LogMessage(LOG_INFO, "%d %s", instance->playNumber, instance->descriptor.GetFileName());
    LogMessage(LOG_INFO, "%s", kClosingRule);
}

void SoundManager::Dump() const
{
    LogMessage(LOG_INFO, "Software Driver: %s", softwareDriverName_.c_str());
    LogMessage(LOG_INFO, "Hardware Driver: %s", hardwareDriverName_.c_str());
    LogMessage(LOG_INFO, "%0.1f MB used for sound data", resources_.GetMemoryUsage() / (1024.0 * 1024.0));
    const std::vector<const SoundInstance*> streams = PlayingInstances(true);
    LogMessage(LOG_INFO, "Current MP3 Files: %d", static_cast<int>(streams.size()));
    for (const SoundInstance* instance : streams)
        LogMessage(LOG_INFO, "%d: %s", instance->playNumber, instance->descriptor.GetFileName());
    const std::vector<const SoundInstance*> samples = PlayingInstances(false);
    LogMessage(LOG_INFO, "Current Sound Effects: %d", static_cast<int>(samples.size()));
    for (const SoundInstance* instance : samples) {
        const SoundDescriptor& descriptor = instance->descriptor;
        LogMessage(LOG_INFO, "%d: %s", instance->playNumber, descriptor.GetFileName());
        // Only non-stream instances get the detail lines.
        LogMessage(LOG_INFO, "        -Playing in   : %s", instance->is3D ? "3D" : "2D");
        LogMessage(LOG_INFO, "        -Volume       : %f", descriptor.volume);
        LogMessage(LOG_INFO, "        -Falloff Help : %f", descriptor.minimumDistance);
    }
}

} // namespace GAME
