#pragma once

#include "core/EngineApi.h"
#include "world/coords/WorldVec3.h"

#include <string>

namespace GAME {

class SoundResource;
enum ResourcePriority : int;

// Names a sound and how to play it: what entities, sound paks, sessions and game code hold and
// hand to the sound manager, which copies it into the instance that plays it. Load fills in the
// id and the resource (or the stream mark). Copies share the resource pointer without counting
// it. Plain value; whoever holds one owns it.
class GAME_API SoundDescriptor {
public:
    static constexpr float kDefaultVolume = 0.8f;
    static constexpr int kDefaultPlaybackRate = 44100;
    static constexpr float kDefaultMinimumDistance = 5.5f;

    // Back to the default play settings: volume, rate, minimum distance, the flags, volume set 0
    // and no resource (which is not unloaded). The id, file name, stream mark, position and
    // distance attenuation stay.
    void SetDefault();
    // The resource's file name when there is a resource, else the name given to Load.
    const char* GetFileName() const;
    // Queues the resource's load with its loader, dependents included.
    void PreLoad(ResourcePriority priority) const;

    int id = -1; // -1: not loaded; playing instances are found by it
    std::string fileName;
    const SoundResource* resource = nullptr; // null for streams
    // Not stopped by StopPlaying or StopAll, deaf to UpdateVolume, and a 2D sound keeps playing
    // through a pause.
    bool locked = false;
    float volume = kDefaultVolume; // 0 to 1, before the multipliers
    // The pitch, in samples per second of a 44.1 kHz file: the default plays any file at its own
    // rate; another rate plays it faster or slower in the same ratio to the default.
    int playbackRate = kDefaultPlaybackRate;
    bool loops = false;
    float minimumDistance = kDefaultMinimumDistance;
    // A looping 3D sound that plays on beyond the distance limit, and without end.
    bool keepWhenFar = false;
    bool stream = false; // played from its file as it plays (".mp3" names)
    WorldVec3 position;
    unsigned int volumeSet = 0; // 0 effects, 1 music, 2 dialog, 3 master
    float distanceAttenuation = 0.0f; // 0 full volume, 1 silent
};

} // namespace GAME
