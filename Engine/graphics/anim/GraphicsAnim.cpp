/*
 * Loads an animation resource and samples poses from it. The data is a binary part of named tracks
 * of per-frame bone keys, followed by an optional text tail of callback points, create-entity
 * points and rag-doll settings. Initialize clears, reads the tracks, parses the tail from where
 * the tracks ended, and reports the size to the resource manager; Destroy takes that size back.
 * Every getter first calls EnsureAvailable. GetPose turns milliseconds into a frame, and Sample
 * interpolates each track's neighbouring keys, carrying the root's travel forward across loops.
 */
#include "graphics/anim/GraphicsAnim.h"

#include "core/Engine.h"
#include "core/system/Log.h"
#include "core/text/BasicTextParser.h"
#include "core/text/TextUtilities.h"
#include "data/resources/BaseResourceManager.h"
#include "data/streams/BinaryReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace GAME {

namespace {

constexpr std::size_t kVersion1NameBytes = 32;
// Per-frame key sizes: version 1 stores a translation and a rotation (3 + 4 floats), and version 2
// adds a scale and a scale orientation (14 floats).
constexpr std::size_t kVersion1KeyBytes = 7 * 4;
constexpr std::size_t kVersion2KeyBytes = 14 * 4;

// The stored quaternion is returned with x, y and z negated, which is its conjugate; for a unit
// quaternion that is the inverse rotation.
Quaternion ReadConjugate(BinaryReader& reader)
{
    const float x = reader.ReadFloat();
    const float y = reader.ReadFloat();
    const float z = reader.ReadFloat();
    const float w = reader.ReadFloat();
    return {-x, -y, -z, w};
}

// A quoted value without its quotes; other tokens as they are.
std::string Unquote(const std::string& token)
{
    if (token.empty() || token.front() != '"')
        return token;
    // A quoted Hit and an unclosed quoted Hit both give Hit, and a lone quote gives an empty
    // string.
    const std::size_t end = token.size() > 1 && token.back() == '"' ? token.size() - 1 : token.size();
    return token.substr(1, end - 1);
}

} // namespace

GraphicsAnim::GraphicsAnim(BaseResourceManager* manager, const std::string& fileName) : Resource(manager, fileName) {}

GraphicsAnim::~GraphicsAnim()
{
    Destroy();
}

Resource::InitResult GraphicsAnim::Initialize(const void* data, int size)
{
    // Starting empty means a reload never keeps data from an earlier load.
    Clear();
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (bytes == nullptr || size <= 0)
        return INIT_INVALID_DATA;

    std::size_t consumed = 0;
    if (!ReadTracks(bytes, static_cast<std::size_t>(size), consumed) ||
        !ReadTextTail(reinterpret_cast<const char*>(bytes) + consumed, static_cast<std::size_t>(size) - consumed)) {
        // On any failure the animation stays empty and no memory is reported.
        Clear();
        return INIT_INVALID_DATA;
    }
    // The reported size is remembered so that Destroy subtracts exactly what was added.
    reportedSize_ = static_cast<unsigned int>(size);
    if (GetResourceManager() != nullptr)
        GetResourceManager()->IncrementMemoryUsage(reportedSize_);
    return INIT_SUCCESS;
}

bool GraphicsAnim::ReadTracks(const std::uint8_t* bytes, std::size_t size, std::size_t& consumed)
{
    int version = 1;
    std::size_t start = 0;
    // A file starting with ANM must carry version byte 2, and its tracks begin after the four
    // header bytes; any other file is read as version 1 from its first byte.
    if (size >= 3 && std::memcmp(bytes, "ANM", 3) == 0) {
        if (size < 4 || bytes[3] != 2) {
            LogCategoryMessage(LOG_ERROR, gLogGraphics, "Animation '%s' has an unknown version", GetFileName().c_str());
            return false;
        }
        version = 2;
        start = 4;
    }
    BinaryReader reader(bytes + start, size - start);
    const std::uint32_t trackCount = reader.ReadUInt32();
    const std::uint32_t frameCount = reader.ReadUInt32();
    const std::uint32_t frameRate = reader.ReadUInt32();
    // Every track needs at least its name and its keys: refuse counts the bytes cannot hold
    // before anything is allocated from them.
    const std::uint64_t keyBytes = version == 1 ? kVersion1KeyBytes : kVersion2KeyBytes;
    const std::uint64_t trackBytes = (version == 1 ? kVersion1NameBytes : 4) + frameCount * keyBytes;
    // Version 2 counts only the 4-byte name length here, since name lengths are not yet known.
    // Example: version 2 with 10 frames needs 4 + 10 * 56 = 564 bytes per track. The first test
    // keeps one track within the remaining bytes, which stay below 2^31, so the product after it
    // cannot overflow 64 bits.
    if (reader.HasFailed() || (trackCount != 0 && trackBytes > reader.GetRemaining()) ||
        std::uint64_t(trackCount) * trackBytes > reader.GetRemaining()) {
        LogCategoryMessage(LOG_ERROR, gLogGraphics, "Animation '%s' is shorter than its tracks",
                           GetFileName().c_str());
        return false;
    }

    // Memory is allocated from the file's track count only after that check.
    tracks_.resize(trackCount);
    for (Track& track : tracks_) {
        if (version == 1) {
            char name[kVersion1NameBytes];
            reader.ReadBytes(name, sizeof(name));
            // A name may fill all 32 bytes without a terminator; strnlen stops at the buffer's
            // end.
            track.nameText.assign(name, strnlen(name, sizeof(name)));
        } else {
            // A name that is too long or runs past the data reads as empty, and the keys follow
            // its length word.
            const std::uint32_t length = reader.ReadUInt32();
            if (length <= BinaryReader::kMaxStringLength && length <= reader.GetRemaining()) {
                // The name is copied straight from the reader's buffer and then skipped with Seek.
                track.nameText.assign(reinterpret_cast<const char*>(reader.GetData() + reader.Tell()), length);
                reader.Seek(reader.Tell() + length);
            }
        }
        // This is checked for each track, because a version 2 name's length is only known once it
        // is read; the key reads that follow then stay in range.
        if (reader.HasFailed() || frameCount * keyBytes > reader.GetRemaining()) {
            LogCategoryMessage(LOG_ERROR, gLogGraphics, "Animation '%s' is shorter than its tracks",
                               GetFileName().c_str());
            return false;
        }
        track.name = Name::Create(track.nameText.c_str());
        track.keys.resize(frameCount);
        for (SkeletalPose::AffineParts& key : track.keys) {
            key.translation = reader.ReadVec3();
            key.rotation = ReadConjugate(reader);
            if (version == 2) {
                key.scale = reader.ReadVec3();
                key.scaleOrientation = ReadConjugate(reader);
            }
        }
    }
    frameCount_ = frameCount;
    frameRate_ = frameRate;
    // Tell counts from after the header, so the header length is added to give the offset where
    // the text tail starts.
    consumed = start + reader.Tell();
    return true;
}

bool GraphicsAnim::ReadTextTail(const char* text, std::size_t length)
{
    if (length == 0)
        return true;
    // The parser takes an unsigned int length, so larger tails are refused.
    if (length > 0xFFFFFFFFu)
        return false;
    BasicTextParser<char> parser(text, static_cast<unsigned int>(length));
    for (;;) {
        const std::string keyword = parser.NextToken();
        // An empty token is taken as the end of the text and ends the tail successfully.
        if (keyword.empty())
            return true;
        // Keywords are matched anywhere in the token stream, so these words inside some other
        // block still start a block of their own.
        const bool callback = keyword == "CallbackPoint";
        const bool create = keyword == "CreateEntity";
        const bool ragDoll = keyword == "RagDollData";
        if (!callback && !create && !ragDoll)
            continue; // passed over token by token
        if (parser.NextToken() != "{") {
            LogCategoryMessage(LOG_ERROR, gLogGraphics, "Animation '%s': block %s without '{'", GetFileName().c_str(),
                               keyword.c_str());
            return false;
        }

        CallbackPoint point;
        CreateEntity entity;
        for (;;) {
            // If the text ends inside a block, the empty key is not the closing brace, and its
            // missing '=' fails the load.
            const std::string key = parser.NextToken();
            if (key == "}")
                break;
            if (parser.NextToken() != "=") {
                LogCategoryMessage(LOG_ERROR, gLogGraphics, "Animation '%s': entry '%s' without '='",
                                   GetFileName().c_str(), key.c_str());
                return false;
            }
            const std::string value = parser.NextToken();
            // Keys that a block does not know are read and ignored.
            if (callback) {
                if (key == "name") {
                    point.nameText = Unquote(value);
                    point.name = Name::Create(point.nameText.c_str());
                } else if (key == "frame") {
                    point.frame = TextToInt(value);
                }
            } else if (create) {
                if (key == "entity")
                    entity.entity = Unquote(value);
                else if (key == "attach")
                    entity.attach = Unquote(value);
                else if (key == "frame")
                    entity.frame = TextToInt(value);
            } else {
                const std::string word = Unquote(value);
                // A rag-doll value outside its two allowed words only draws a warning; it is still
                // stored.
                const auto check = [&](const char* what, const char* one, const char* other) {
                    if (word != one && word != other)
                        LogCategoryMessage(LOG_WARNING, gLogGraphics, "animation - %s - illegal %s - %s",
                                           GetFileName().c_str(), what, word.c_str());
                };
                if (key == "effectType") {
                    ragDollEffectType_ = word;
                } else if (key == "direction") {
                    ragDollDirection_ = word;
                    check("ragDollDirection", "Push", "Pull");
                } else if (key == "elevation") {
                    ragDollElevation_ = word;
                    check("ragDollElevation", "Upward", "Downward");
                } else if (key == "push") {
                    ragDollPush_ = word;
                    check("ragDollPush", "Left", "Right");
                }
            }
        }
        // A callback point without a name is dropped, while a create-entity block is kept whatever
        // it holds.
        if (callback && !point.name.IsNull())
            callbackPoints_.push_back(point);
        if (create)
            createEntities_.push_back(entity);
    }
}

void GraphicsAnim::Clear()
{
    // reportedSize_ is left alone, so Destroy can still subtract it.
    tracks_.clear();
    frameCount_ = 0;
    frameRate_ = 0;
    callbackPoints_.clear();
    createEntities_.clear();
    ragDollEffectType_.clear();
    ragDollDirection_.clear();
    ragDollElevation_.clear();
    ragDollPush_.clear();
}

void GraphicsAnim::Destroy()
{
    if (reportedSize_ != 0 && GetResourceManager() != nullptr)
        GetResourceManager()->DecrementMemoryUsage(reportedSize_);
    reportedSize_ = 0;
    Clear();
}

unsigned int GraphicsAnim::GetLength() const
{
    EnsureAvailable();
    return frameCount_;
}

unsigned int GraphicsAnim::GetFrameRate() const
{
    EnsureAvailable();
    return frameRate_;
}

float GraphicsAnim::GetAnimSpeed() const
{
    EnsureAvailable();
    // Frame count over frame rate: 60 frames at 30 per second give 2.0, and a zero rate gives 0.
    return frameRate_ == 0 ? 0.0f : static_cast<float>(frameCount_) / static_cast<float>(frameRate_);
}

unsigned int GraphicsAnim::GetNumBones() const
{
    EnsureAvailable();
    return static_cast<unsigned int>(tracks_.size());
}

const std::string& GraphicsAnim::GetBoneName(unsigned int track) const
{
    EnsureAvailable();
    // track must be below GetNumBones, because it indexes the vector directly.
    return tracks_[track].nameText;
}

unsigned int GraphicsAnim::GetNumCallbackPoints() const
{
    EnsureAvailable();
    return static_cast<unsigned int>(callbackPoints_.size());
}

const GraphicsAnim::CallbackPoint& GraphicsAnim::GetCallbackPoint(unsigned int index) const
{
    EnsureAvailable();
    return callbackPoints_[index];
}

unsigned int GraphicsAnim::GetNumCreateEntity() const
{
    EnsureAvailable();
    return static_cast<unsigned int>(createEntities_.size());
}

const GraphicsAnim::CreateEntity& GraphicsAnim::GetCreateEntity(unsigned int index) const
{
    EnsureAvailable();
    return createEntities_[index];
}

const std::string& GraphicsAnim::GetRagDollEffectType() const
{
    EnsureAvailable();
    return ragDollEffectType_;
}

const std::string& GraphicsAnim::GetRagDollDirection() const
{
    EnsureAvailable();
    return ragDollDirection_;
}

const std::string& GraphicsAnim::GetRagDollElevation() const
{
    EnsureAvailable();
    return ragDollElevation_;
}

const std::string& GraphicsAnim::GetRagDollPush() const
{
    EnsureAvailable();
    return ragDollPush_;
}

SkeletalPose::AffineParts GraphicsAnim::Sample(const std::vector<SkeletalPose::AffineParts>& keys, float frame,
                                               bool loop)
{
    using Parts = SkeletalPose::AffineParts;
    const std::size_t n = keys.size();
    // The negated comparison also catches NaN, which, like a negative frame or an empty key list,
    // gives a default key.
    if (!(frame >= 0.0f) || n == 0)
        return Parts();
    if (!std::isfinite(frame))
        return keys.back();
    // Index arithmetic in double: a huge frame must not overflow an integer.
    const double f = frame;
    const double i0 = std::floor(f);
    const double i1 = std::ceil(f);
    // Frame 2.25 gives neighbours 2 and 3 with t = 0.25.
    const float t = static_cast<float>(f - i0);
    if (!loop) {
        if (i0 >= static_cast<double>(n))
            return keys.back();
        const auto k0 = static_cast<std::size_t>(i0);
        // A frame past the end holds the last key, and the upper neighbour is clamped: with 10
        // keys, frame 8.5 blends keys 8 and 9, while frame 9.4 uses key 9 alone.
        const auto k1 = static_cast<std::size_t>(std::min(i1, static_cast<double>(n - 1)));
        return SkeletalPose::Interpolate(keys[k0], keys[k1], t);
    }

    // The last key repeats the first pose, so a loop spans m = n - 1 frames; one key loops on
    // itself.
    const std::size_t m = n - 1;
    if (m == 0)
        return keys.front();
    // This is the root's travel over one loop, added once per completed loop, so a looping walk
    // keeps moving forward instead of jumping back.
    const Vec3 motion = keys.back().translation - keys.front().translation;
    const auto wrap = [&](double i, Vec3& translation) {
        if (i < static_cast<double>(m)) {
            const auto index = static_cast<std::size_t>(i);
            translation = keys[index].translation;
            return index;
        }
        const double loops = std::floor(i / static_cast<double>(m));
        // Rounding far out can leave the remainder just outside the loop.
        const double remainder = std::clamp(i - loops * static_cast<double>(m), 0.0, static_cast<double>(m - 1));
        const auto index = static_cast<std::size_t>(remainder);
        // Example: 11 keys give m = 10, so frame 23.5 takes index 3 with two loops' travel added,
        // and index 4 for the upper neighbour.
        translation = keys[index].translation + motion * static_cast<float>(loops);
        return index;
    };
    Vec3 translation0, translation1;
    const std::size_t k0 = wrap(i0, translation0);
    const std::size_t k1 = wrap(i1, translation1);
    Parts result = SkeletalPose::Interpolate(keys[k0], keys[k1], t);
    // Rotation and scale blend the wrapped keys, while translation blends the carried-forward
    // positions. At frame 9.5 with m = 10, the upper neighbour is key 0 plus one loop's travel.
    result.translation = LerpVec3(translation0, translation1, t);
    return result;
}

void GraphicsAnim::GetFramePose(SkeletalPose& pose, float frame, bool loop) const
{
    EnsureAvailable();
    // The pose is not cleared first, so bones without a track are left as they were.
    for (const Track& track : tracks_)
        pose.SetBone(track.name, Sample(track.keys, frame, loop));
}

void GraphicsAnim::GetPose(SkeletalPose& pose, float timeMs, bool loop) const
{
    EnsureAvailable();
    // Milliseconds become frames: at 30 frames per second, 500 ms is frame 15.
    GetFramePose(pose, static_cast<float>(frameRate_) * timeMs * 0.001f, loop);
}

void GraphicsAnim::GetPose(SkeletalPose& pose, float timeMs, bool loop, const Name& bone) const
{
    EnsureAvailable();
    const float frame = static_cast<float>(frameRate_) * timeMs * 0.001f;
    for (const Track& track : tracks_) {
        // Only the named bone's track is sampled; the rest of the pose is left untouched.
        if (track.name == bone)
            pose.SetBone(track.name, Sample(track.keys, frame, loop));
    }
}

} // namespace GAME
