/*
 * Builds a property stream in an in-memory BinaryWriter, each property written as its name string
 * followed by its value, and puts it on disk only in Shutdown. Blocks are marker properties with a
 * fixed value, and a Name becomes a count property followed by one chunk property per digest word,
 * the layout IOStreamRead parses back. Shutdown resolves the target path, writes the whole buffer
 * at offset 0 of a ReplacingFile and commits it, and logs and returns 0 at the first step that
 * fails.
 */
#include "data/streams/IOStreamWrite.h"

#include "core/objects/Name.h"
#include "core/objects/UniqueId.h"
#include "core/system/Log.h"
#include "data/files/ReplacingFile.h"
#include "world/coords/WorldCoords.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace GAME {

namespace {

// Only the starting size of the buffer; the writer can grow past it, and IsValid turns 0 when it
// cannot.
constexpr std::size_t kInitialCapacity = 1024;

// An error of 0 is logged as EIO, so the message always names a failure. Always returns 0,
// Shutdown's failure value.
int ReportError(int error)
{
    LogMessage(LOG_ERROR, "GAME::IOStream Error: %s", std::strerror(error != 0 ? error : EIO));
    return 0;
}

} // namespace

IOStreamWrite::IOStreamWrite(const std::string& path, int type)
    : IOStream(type), path_(path), writer_(kInitialCapacity)
{
}

std::string IOStreamWrite::TargetPath() const
{
    if (GetType() == STREAM_PLAIN_FILE)
        return path_;
    // When the working folder's path does not fit in 4096 bytes, getcwd fails and the empty result
    // makes Shutdown fail.
    char folder[4096];
    if (::getcwd(folder, sizeof folder) == nullptr)
        return {};
    // A folder /srv/game and a path save.dat give /srv/game/save.dat.
    return std::string(folder) + "/" + path_;
}

int IOStreamWrite::Shutdown()
{
    if (GetType() != STREAM_FILE_SYSTEM && GetType() != STREAM_PLAIN_FILE)
        return ReportError(EINVAL);
    // A writer that ran out of memory holds partial data; saving it would replace a whole file
    // with a broken one, so Shutdown refuses with ENOMEM.
    if (writer_.HasFailed())
        return ReportError(ENOMEM);
    const std::string target = TargetPath();
    if (target.empty())
        return ReportError(errno);

    ReplacingFile file(target);
    if (!file.Create())
        return ReportError(errno);
    if (!file.File().WriteAt(0, writer_.GetBuffer(), writer_.GetSize())) {
        // errno is saved before Discard, whose own calls may change it.
        const int error = errno;
        file.Discard();
        return ReportError(error);
    }
    // Only Commit replaces the target; each earlier return leaves the old file as it was.
    if (!file.Commit())
        return ReportError(errno);
    return 1;
}

bool IOStreamWrite::HandlePropertyTag(std::string_view name)
{
    writer_.WriteString(name);
    return true;
}

void IOStreamWrite::BeginBlock()
{
    // A block marker is written like any property, a name and a value, so the reader matches it
    // with the same tag logic.
    HandlePropertyTag(kBeginBlock);
    writer_.WriteUInt32(kBeginBlockValue);
}

void IOStreamWrite::EndBlock()
{
    HandlePropertyTag(kEndBlock);
    writer_.WriteUInt32(kEndBlockValue);
}

void IOStreamWrite::StreamPropertyEx(std::string_view name, int& value)
{
    HandlePropertyTag(name);
    writer_.WriteUInt32(static_cast<std::uint32_t>(value));
}

void IOStreamWrite::StreamPropertyEx(std::string_view name, unsigned int& value)
{
    HandlePropertyTag(name);
    writer_.WriteUInt32(value);
}

void IOStreamWrite::StreamPropertyEx(std::string_view name, float& value)
{
    HandlePropertyTag(name);
    writer_.WriteFloat(value);
}

void IOStreamWrite::StreamPropertyEx(std::string_view name, bool& value)
{
    HandlePropertyTag(name);
    writer_.WriteBool(value);
}

void IOStreamWrite::StreamPropertyEx(std::string_view name, std::string& value)
{
    HandlePropertyTag(name);
    writer_.WriteString(value);
}

void IOStreamWrite::StreamPropertyEx(std::string_view name, std::u16string& value)
{
    HandlePropertyTag(name);
    writer_.WriteWideString(value);
}

void IOStreamWrite::StreamPropertyEx(std::string_view name, Coords& value)
{
    HandlePropertyTag(name);
    writer_.WriteCoords(value);
}

void IOStreamWrite::StreamPropertyEx(std::string_view name, WorldCoords& value)
{
    HandlePropertyTag(name);
    value.Write(writer_);
}

void IOStreamWrite::StreamPropertyEx(std::string_view name, UniqueId& value)
{
    HandlePropertyTag(name);
    value.Write(writer_);
}

void IOStreamWrite::StreamPropertyEx(std::string_view name, std::vector<unsigned int>& value)
{
    HandlePropertyTag(name);
    writer_.WriteUInt32(static_cast<std::uint32_t>(value.size()));
    for (const unsigned int word : value)
        writer_.WriteUInt32(word);
}

void IOStreamWrite::StreamPropertyEx(std::string_view name, Name& value)
{
    HandlePropertyTag(name);
    std::vector<unsigned int> words = value.GetMD5();
    // The count goes first, as its own property, so the reader knows how many chunk tags follow.
    int count = static_cast<int>(words.size());
    StreamPropertyEx(kNameChunkCount, count);
    for (unsigned int& word : words)
        StreamPropertyEx(kNameChunk, word);
}

} // namespace GAME
