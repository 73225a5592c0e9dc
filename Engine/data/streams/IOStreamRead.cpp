/*
 * Reads a named-property stream from a whole file, a locked file-system file or bytes in memory,
 * with every read going through one BinaryReader. Each StreamPropertyEx first calls
 * HandlePropertyTag, which peeks at the length-prefixed name at the cursor with PeekName and
 * consumes it only on a match. The value that follows is stored only when Check finds that the
 * reader did not run out. Failure is sticky: failed_ or the reader's own failure makes IsValid
 * false, and later tags return false before touching data. A file-system file stays locked and
 * open until ReleaseFile, which swaps in an empty reader before unlocking.
 */
#include "data/streams/IOStreamRead.h"

#include "core/Engine.h"
#include "core/objects/Name.h"
#include "core/objects/UniqueId.h"
#include "data/files/DiskFile.h"
#include "data/files/File.h"
#include "data/files/FileSystem.h"
#include "world/coords/WorldCoords.h"

#include <cstring>

namespace GAME {

namespace {

// Builds a little-endian u32 whatever the host byte order is; the bytes 05 00 00 00 give 5. The
// caller must make sure four bytes are there.
std::uint32_t WordAt(const std::uint8_t* bytes)
{
    return std::uint32_t(bytes[0]) | (std::uint32_t(bytes[1]) << 8) | (std::uint32_t(bytes[2]) << 16) |
           (std::uint32_t(bytes[3]) << 24);
}

// An empty vector stands for every failure: a file that does not open, a size of zero or less, or
// a short read. The constructor turns emptiness into valid_ false, so an empty file and a missing
// one look the same.
std::vector<std::uint8_t> ReadWholeFile(const std::string& path)
{
    DiskFile file;
    if (!file.OpenRead(path))
        return {};
    const std::int64_t size = file.GetSize();
    if (size <= 0)
        return {};
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (!file.ReadAt(0, bytes.data(), bytes.size()))
        return {};
    return bytes;
}

} // namespace

// Every path leaves reader_ set, so the other methods use it without a null check.
IOStreamRead::IOStreamRead(const std::string& path, int type) : IOStream(type)
{
    if (type == STREAM_PLAIN_FILE) {
        std::vector<std::uint8_t> bytes = ReadWholeFile(path);
        valid_ = !bytes.empty();
        reader_ = std::make_unique<BinaryReader>(std::move(bytes));
        return;
    }
    // The engine and its file system are both checked before use; when either is missing, or the
    // file does not open, control falls to the empty reader below and valid_ stays false.
    if (type == STREAM_FILE_SYSTEM && gEngine != nullptr && gEngine->GetFileSystem() != nullptr) {
        FileSystem* fileSystem = gEngine->GetFileSystem();
        if (File* file = fileSystem->OpenFile(path, FILE_MODE_READ)) {
            // fileSystem_ and file_ are set together: ReleaseFile keys on file_ and closes it
            // through fileSystem_.
            fileSystem_ = fileSystem;
            file_ = file;
            valid_ = true;
            // An empty file locks nothing and is read as no data.
            const void* data = file->Lock();
            // The length is taken only when Lock gave data, so a null pointer is never paired with
            // a non-zero size.
            reader_ = std::make_unique<BinaryReader>(data, data != nullptr ? file->GetLength() : 0);
            return;
        }
    }
    // An unknown type or a failed open leaves zero bytes to read, and IsValid is 0.
    reader_ = std::make_unique<BinaryReader>(nullptr, 0);
}

// valid_ is declared before reader_, so it is initialized from data before the move into reader_
// empties it.
IOStreamRead::IOStreamRead(std::vector<std::uint8_t> data)
    : IOStream(STREAM_PLAIN_FILE), valid_(!data.empty()), reader_(std::make_unique<BinaryReader>(std::move(data)))
{
}

IOStreamRead::~IOStreamRead()
{
    // Closes a file-system file that Shutdown left open; over memory or a plain file, file_ is
    // null and nothing happens.
    ReleaseFile();
}

void IOStreamRead::ReleaseFile()
{
    if (file_ == nullptr)
        return;
    // The locked bytes go with the file: nothing may read them afterwards.
    reader_ = std::make_unique<BinaryReader>(nullptr, 0);
    // With valid_ false, CanRead fails and every later tag returns false without reading.
    valid_ = false;
    // Unlock comes before CloseFile, pairing with the Lock taken in the constructor while the file
    // was open.
    file_->Unlock();
    fileSystem_->CloseFile(file_);
    // With file_ cleared, a second call, such as Shutdown followed by the destructor, returns at
    // once.
    file_ = nullptr;
    fileSystem_ = nullptr;
}

int IOStreamRead::Shutdown()
{
    ReleaseFile();
    return 1;
}

int IOStreamRead::IsValid() const
{
    // All three must hold: a source was loaded, no malformed data was seen, and the reader never
    // ran past its end.
    return valid_ && !failed_ && !reader_->HasFailed() ? 1 : 0;
}

bool IOStreamRead::CanRead() const
{
    return IsValid() != 0;
}

bool IOStreamRead::Check()
{
    // Copies the reader's overrun into failed_, so the read just made is reported as failed and
    // the caller keeps the old value.
    if (reader_->HasFailed())
        failed_ = true;
    return !failed_;
}

void IOStreamRead::Rewind()
{
    // Only the cursor moves: failed_ and the remembered mismatch stay, so a stream that failed
    // stays invalid after rewinding.
    reader_->Seek(0);
}

IOStreamRead::Peek IOStreamRead::PeekName(std::string_view& name) const
{
    // Zero bytes left means the property is simply absent (End); one to three bytes cannot hold a
    // length (Corrupt).
    const std::size_t remaining = reader_->GetRemaining();
    if (remaining == 0)
        return Peek::End;
    if (remaining < 4)
        return Peek::Corrupt;
    const std::uint8_t* at = reader_->GetData() + reader_->Tell();
    const std::uint32_t length = WordAt(at);
    // The length is compared with remaining - 4 rather than adding 4 to it, so a huge length
    // cannot wrap; with 10 bytes left, a name of at most 6 bytes is accepted.
    if (length > BinaryReader::kMaxStringLength || length > remaining - 4)
        return Peek::Corrupt;
    // The view points into the reader's buffer and holds only as long as that reader does.
    name = std::string_view(reinterpret_cast<const char*>(at + 4), length);
    return Peek::Found;
}

bool IOStreamRead::HandlePropertyTag(std::string_view name)
{
    if (!CanRead())
        return false;
    std::string_view found;
    // Only Corrupt fails the stream; End leaves it valid, so later absent properties are passed
    // over quietly.
    switch (PeekName(found)) {
    case Peek::End:
        return false;
    case Peek::Corrupt:
        failed_ = true;
        return false;
    case Peek::Found:
        break;
    }
    if (found == name) {
        // Consumes the 4-byte length and the name; the value after it is left for the caller.
        reader_->Seek(reader_->Tell() + 4 + found.size());
        return true;
    }
    // Only the first mismatch is kept: an unknown property blocks the later ones in its block, and
    // they would all report the same found name.
    if (!hasMismatch_) {
        hasMismatch_ = true;
        mismatchAsked_ = name;
        mismatchFound_ = found;
    }
    return false;
}

bool IOStreamRead::GetFirstMismatch(std::string& asked, std::string& found) const
{
    if (!hasMismatch_)
        return false;
    asked = mismatchAsked_;
    found = mismatchFound_;
    return true;
}

void IOStreamRead::ReadWord(std::uint32_t& value)
{
    // The word is read before the check so that a short read marks the reader failed; value
    // changes only when four bytes were there.
    const std::uint32_t word = reader_->ReadUInt32();
    if (Check())
        value = word;
}

void IOStreamRead::StreamPropertyEx(std::string_view name, int& value)
{
    if (!HandlePropertyTag(name))
        return;
    // The old value goes in so that a failed read leaves it as it was; the casts keep the bits, so
    // 0xFFFFFFFF reads back as -1.
    std::uint32_t word = static_cast<std::uint32_t>(value);
    ReadWord(word);
    value = static_cast<int>(word);
}

void IOStreamRead::StreamPropertyEx(std::string_view name, unsigned int& value)
{
    if (!HandlePropertyTag(name))
        return;
    std::uint32_t word = value;
    ReadWord(word);
    value = word;
}

void IOStreamRead::StreamPropertyEx(std::string_view name, float& value)
{
    if (!HandlePropertyTag(name))
        return;
    const float read = reader_->ReadFloat();
    if (Check())
        value = read;
}

void IOStreamRead::StreamPropertyEx(std::string_view name, bool& value)
{
    if (!HandlePropertyTag(name))
        return;
    const bool read = reader_->ReadBool();
    if (Check())
        value = read;
}

void IOStreamRead::StreamPropertyEx(std::string_view name, std::string& value)
{
    if (!HandlePropertyTag(name))
        return;
    std::string read;
    // The second Check runs even when ReadString returns false, so an overrun during a failed
    // string read is still recorded in failed_.
    if (reader_->ReadString(read) && Check())
        value = std::move(read);
    Check();
}

void IOStreamRead::StreamPropertyEx(std::string_view name, std::u16string& value)
{
    if (!HandlePropertyTag(name))
        return;
    std::u16string read;
    if (reader_->ReadWideString(read) && Check())
        value = std::move(read);
    Check();
}

void IOStreamRead::StreamPropertyEx(std::string_view name, Coords& value)
{
    if (!HandlePropertyTag(name))
        return;
    const Coords read = reader_->ReadCoords();
    if (Check())
        value = read;
}

void IOStreamRead::StreamPropertyEx(std::string_view name, WorldCoords& value)
{
    if (!HandlePropertyTag(name))
        return;
    // Reading into a copy leaves value untouched when Check fails.
    WorldCoords read = value;
    read.Read(*reader_);
    if (Check())
        value = read;
}

void IOStreamRead::StreamPropertyEx(std::string_view name, UniqueId& value)
{
    if (!HandlePropertyTag(name))
        return;
    UniqueId read;
    read.Read(*reader_);
    if (Check())
        value = read;
}

void IOStreamRead::StreamPropertyEx(std::string_view name, std::vector<unsigned int>& value)
{
    if (!HandlePropertyTag(name))
        return;
    const std::uint32_t count = reader_->ReadUInt32();
    if (!Check())
        return;
    // The count comes from the data: it must fit what is left before anything is allocated.
    if (count > reader_->GetRemaining() / 4) {
        failed_ = true;
        return;
    }
    // value is cleared only after the count has passed both checks. Every element is then in the
    // data; with 12 bytes left, the count may be at most 3.
    value.clear();
    value.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i)
        value.push_back(reader_->ReadUInt32());
}

void IOStreamRead::StreamPropertyEx(std::string_view name, Name& value)
{
    if (!HandlePropertyTag(name))
        return;
    int count = 0;
    // The count and each chunk are separate named properties, as IOStreamWrite writes them. An
    // absent count stays 0, so no words are read and the name is kept.
    StreamPropertyEx(kNameChunkCount, count);
    std::vector<unsigned int> words;
    // The count comes from the data: stop at the first word that is not there, and keep the old
    // name rather than take part of a digest.
    for (int i = 0; i < count; ++i) {
        unsigned int word = 0;
        if (!HandlePropertyTag(kNameChunk))
            return;
        ReadWord(word);
        if (!CanRead())
            return;
        words.push_back(word);
    }
    // A digest of fewer words is no name: taking it would keep part of the old digest.
    if (words.size() < 4)
        return;
    value.SetMD5(words);
}

void IOStreamRead::BeginBlock()
{
    if (!HandlePropertyTag(kBeginBlock))
        return;
    std::uint32_t ignored = 0;
    // The value after the marker is consumed and not checked.
    ReadWord(ignored);
}

void IOStreamRead::EndBlock()
{
    if (HandlePropertyTag(kEndBlock)) {
        std::uint32_t ignored = 0;
        ReadWord(ignored);
        return;
    }
    // A failed stream is not scanned; reading stays where it stopped.
    if (!CanRead())
        return;
    // Skip unread properties and nested blocks: look for block markers at every byte, checking
    // each candidate against the end of the data.
    const std::uint8_t* data = reader_->GetData();
    const std::size_t size = reader_->GetSize();
    // depth starts at 1 for the block being closed; each begin marker met opens one more level
    // that its own end must close first.
    int depth = 1;
    for (std::size_t at = reader_->Tell(); at + 4 <= size; ++at) {
        const std::uint32_t length = WordAt(data + at);
        // The loop keeps at + 4 <= size, so this subtraction cannot wrap.
        const std::size_t available = size - at - 4;
        const auto matches = [&](std::string_view marker) {
            return length == marker.size() && available >= length && std::memcmp(data + at + 4, marker.data(), length) == 0;
        };
        if (matches(kBeginBlock)) {
            ++depth;
        } else if (matches(kEndBlock) && --depth == 0) {
            // Lands after the end marker's name, then consumes its value, just as the direct match
            // above does.
            reader_->Seek(at + 4 + length);
            std::uint32_t ignored = 0;
            ReadWord(ignored);
            return;
        }
    }
    // With no matching end, everything left is skipped; later tags see the end of data and the
    // stream stays valid.
    reader_->Seek(size);
}

} // namespace GAME
