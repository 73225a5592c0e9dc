/*
 * Implements the recording audio device, in which each voice or stream is a thin handle holding an
 * index into the device's record deque. Every setter goes through Change, which locks the device's
 * mutex and edits that record in place, so a record stays readable after its handle is destroyed
 * and marked released. Advance walks the records under the same lock and adds time to each one
 * that is started, not halted, not ended and not released. It marks a record ended once its played
 * time reaches its length times its loops, then sends the collected notices after unlocking.
 * Readers copy records or counters out under the lock.
 */
#include "support/RecordingAudioDevice.h"

#include "platform/audio/PcmImage.h"
#include "platform/audio/Stream.h"
#include "platform/audio/Voice.h"

#include <algorithm>

namespace GAME::TestSupport {

namespace {

using Record = RecordingAudioDevice::Record;

// The length of one play in milliseconds, at the record's rate.
double PlayMs(const Record& record, int streamLengthMs)
{
    // Streams take the length passed in, which Advance gives as the device's streamLengthMs; a
    // voice's GetLengthMs passes 0, which only a stream record would read.
    if (record.kind == Record::STREAM)
        return streamLengthMs;
    // A rate set with SetRate overrides the image's own: 22050 frames at imageRate 44100 with rate
    // 0 give 500 ms, but after SetRate(22050) they give 1000 ms. With neither rate known the
    // length is 0.
    const int rate = record.rate > 0 ? record.rate : record.imageRate;
    return rate > 0 ? static_cast<double>(record.imageFrames) * 1000.0 / rate : 0.0;
}

class RecordingVoice : public audio::Voice {
public:
    RecordingVoice(RecordingAudioDevice& device, std::size_t index, bool threeD)
        : device_(device), index_(index), threeD_(threeD)
    {
    }
    // Marking the record released drops it from LiveCount and freezes it in Advance.
    ~RecordingVoice() override
    {
        device_.Change(index_, [](Record& r) { r.released = true; });
    }

    bool Is3D() const override { return threeD_; }
    bool SetData(const audio::PcmImage& image) override
    {
        // Images with no rate, no frames or more than two channels are refused without touching
        // the record.
        if (image.rate <= 0 || image.GetFrameCount() == 0 || image.channels < 1 || image.channels > 2)
            return false;
        return device_.Change(index_, [&](Record& r) {
            // Data cannot be replaced once started; SetData then returns false.
            if (r.started)
                return false;
            r.imageRate = image.rate;
            // A 3D voice records one channel whatever the image holds.
            r.imageChannels = threeD_ ? 1 : image.channels;
            r.imageFrames = image.GetFrameCount();
            return true;
        });
    }
    void SetGain(float gain) override
    {
        device_.Change(index_, [&](Record& r) {
            r.gain = gain;
            r.gains.push_back(gain);
        });
    }
    void SetRate(int samplesPerSecond) override
    {
        if (samplesPerSecond > 0)
            device_.Change(index_, [&](Record& r) { r.rate = samplesPerSecond; });
    }
    void SetLoops(int count) override
    {
        // Negative counts become 0, which Advance treats as playing without end.
        device_.Change(index_, [&](Record& r) { r.loops = std::max(count, 0); });
    }
    void SetDistances(float maximum, float minimum) override
    {
        device_.Change(index_, [&](Record& r) {
            r.maximumDistance = maximum;
            r.minimumDistance = minimum;
        });
    }
    void SetPosition(const Vec3& position) override
    {
        device_.Change(index_, [&](Record& r) {
            r.position = position;
            ++r.positionsSet;
        });
    }
    void Start() override
    {
        device_.Change(index_, [](Record& r) {
            // Start on a voice without data does nothing, so it neither plays nor ends.
            if (r.imageFrames > 0)
                r.started = true;
        });
    }
    void Stop() override
    {
        device_.Change(index_, [](Record& r) {
            if (!r.started)
                return;
            r.halted = true;
            ++r.stops;
        });
    }
    void Resume() override
    {
        device_.Change(index_, [](Record& r) {
            // Resume only undoes a Stop on a voice that has not yet ended.
            if (!r.started || !r.halted || r.ended)
                return;
            r.halted = false;
            ++r.resumes;
        });
    }
    int GetLengthMs() const override
    {
        // Change returns the lambda's result, so the length is computed under the device's lock.
        return device_.Change(index_, [](Record& r) { return static_cast<int>(PlayMs(r, 0)); });
    }
    void SetEndNotice(const audio::EndNotice& notice) override
    {
        device_.Change(index_, [&](Record& r) { r.notice = notice; });
    }

private:
    RecordingAudioDevice& device_;
    const std::size_t index_;
    const bool threeD_;
};

class RecordingStream : public audio::Stream {
public:
    RecordingStream(RecordingAudioDevice& device, std::size_t index) : device_(device), index_(index) {}
    ~RecordingStream() override
    {
        device_.Change(index_, [](Record& r) { r.released = true; });
    }

    void SetLoops(int count) override
    {
        device_.Change(index_, [&](Record& r) { r.loops = std::max(count, 0); });
    }
    void SetGain(float gain) override
    {
        device_.Change(index_, [&](Record& r) {
            r.gain = gain;
            r.gains.push_back(gain);
        });
    }
    void Start() override
    {
        // Unlike a voice, a stream starts without any data check.
        device_.Change(index_, [](Record& r) { r.started = true; });
    }
    void Pause(bool paused) override
    {
        device_.Change(index_, [&](Record& r) {
            if (!r.started)
                return;
            // Each pause counts a stop, even when already paused; an unpause counts a resume only
            // when it was halted.
            if (paused)
                ++r.stops;
            else if (r.halted)
                ++r.resumes;
            r.halted = paused;
        });
    }
    void Service() override {}
    int GetLengthMs() const override { return device_.streamLengthMs; }
    void SetEndNotice(const audio::EndNotice& notice) override
    {
        device_.Change(index_, [&](Record& r) { r.notice = notice; });
    }

private:
    RecordingAudioDevice& device_;
    const std::size_t index_;
};

} // namespace

bool RecordingAudioDevice::Open(int)
{
    std::lock_guard lock(mutex_);
    // With failOpen the device stays closed, so CreateVoice and OpenStream return null.
    open_ = !failOpen;
    return open_;
}

void RecordingAudioDevice::Close()
{
    std::lock_guard lock(mutex_);
    open_ = false;
}

bool RecordingAudioDevice::IsOpen() const
{
    std::lock_guard lock(mutex_);
    return open_;
}

void RecordingAudioDevice::SetMasterGain(float gain)
{
    std::lock_guard lock(mutex_);
    masterGain_ = gain;
}

void RecordingAudioDevice::SetListenerPosition(const Vec3& position)
{
    std::lock_guard lock(mutex_);
    listenerPosition_ = position;
}

void RecordingAudioDevice::SetListenerOrientation(const Vec3& facing, const Vec3& up)
{
    std::lock_guard lock(mutex_);
    listenerFacing_ = facing;
    listenerUp_ = up;
}

std::size_t RecordingAudioDevice::Add(Record record)
{
    std::lock_guard lock(mutex_);
    records_.push_back(std::move(record));
    // Records are only appended, so the returned index stays valid for the handle's whole life.
    return records_.size() - 1;
}

std::unique_ptr<audio::Voice> RecordingAudioDevice::CreateVoice(bool threeD)
{
    // IsOpen takes the lock itself and Add takes it again, so neither runs while the other holds
    // the non-recursive mutex.
    if (!IsOpen())
        return nullptr;
    Record record;
    record.kind = threeD ? Record::VOICE_3D : Record::VOICE_2D;
    return std::make_unique<RecordingVoice>(*this, Add(std::move(record)), threeD);
}

std::unique_ptr<audio::Stream> RecordingAudioDevice::OpenStream(const std::string& name, FileSystem&)
{
    // A listed name fails as a missing file would, and no record is added.
    if (!IsOpen() || missingStreams.count(name) != 0)
        return nullptr;
    Record record;
    record.kind = Record::STREAM;
    record.streamName = name;
    return std::make_unique<RecordingStream>(*this, Add(std::move(record)));
}

void RecordingAudioDevice::Service()
{
    std::lock_guard lock(mutex_);
    ++services_;
}

void RecordingAudioDevice::Advance(int milliseconds)
{
    std::vector<audio::EndNotice> ended;
    {
        std::lock_guard lock(mutex_);
        for (Record& record : records_) {
            if (!record.started || record.halted || record.ended || record.released)
                continue;
            record.playedMs += milliseconds;
            // A 500 ms voice with loops 2 ends once playedMs reaches 1000; with loops 0 it never
            // ends. The notice is copied out so that Send runs after the lock is released.
            if (record.loops > 0 && record.playedMs >= PlayMs(record, streamLengthMs) * record.loops) {
                record.ended = true;
                ended.push_back(record.notice);
            }
        }
    }
    // Outside the lock, as an output's own thread would send them.
    for (const audio::EndNotice& notice : ended)
        notice.Send();
}

std::size_t RecordingAudioDevice::RecordCount() const
{
    std::lock_guard lock(mutex_);
    return records_.size();
}

RecordingAudioDevice::Record RecordingAudioDevice::GetRecord(std::size_t index) const
{
    std::lock_guard lock(mutex_);
    // at throws for an index past the records made.
    return records_.at(index);
}

int RecordingAudioDevice::LiveCount() const
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count_if(records_.begin(), records_.end(), [](const Record& r) { return !r.released; }));
}

float RecordingAudioDevice::GetMasterGain() const
{
    std::lock_guard lock(mutex_);
    return masterGain_;
}

Vec3 RecordingAudioDevice::GetListenerPosition() const
{
    std::lock_guard lock(mutex_);
    return listenerPosition_;
}

Vec3 RecordingAudioDevice::GetListenerFacing() const
{
    std::lock_guard lock(mutex_);
    return listenerFacing_;
}

Vec3 RecordingAudioDevice::GetListenerUp() const
{
    std::lock_guard lock(mutex_);
    return listenerUp_;
}

int RecordingAudioDevice::GetServiceCount() const
{
    std::lock_guard lock(mutex_);
    return services_;
}

} // namespace GAME::TestSupport
