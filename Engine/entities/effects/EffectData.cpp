/*
 * Reads and writes the effect file image and moves it through the editor's file system. BufferLoad
 * checks the version word, then reads name and emitter record pairs into local lists until the
 * data runs out, and swaps them in only when every record has read. Write lays out the same image
 * from the stored names and records, so what it writes BufferLoad reads back. Load and Save wrap
 * these two around one EffectFile, and send any failure to the file system's ReportError.
 * AddEmitterData and RemoveEmitterData change both lists together, so names_[i] always belongs to
 * emitters_[i].
 */
#include "entities/effects/EffectData.h"

#include "core/system/Log.h"
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"

namespace GAME {

namespace {

constexpr const char* kNewEmitterName = "New Emitter";
constexpr std::uint32_t kMaxNameLength = 0x100000;

// As the record's strings: a name over 1 MiB or past the end is not taken.
bool ReadName(BinaryReader& reader, std::string& name)
{
    const std::uint32_t length = reader.ReadUInt32();
    // Returns false only when the length word itself cannot be read. A length that is too large
    // leaves the name empty and still returns true.
    if (reader.HasFailed())
        return false;
    if (length > kMaxNameLength || length > reader.GetRemaining())
        return true;
    name.assign(reinterpret_cast<const char*>(reader.GetData() + reader.Tell()), length);
    reader.Seek(reader.Tell() + length);
    return true;
}

// Builds the prefix, then one of two messages. For example, source "fx/a" with index 2 and name
// "Spark" gives the prefix LOAD_EFFECT:fx/a: Emitter 2 "Spark". With no source the prefix is
// LOAD_EFFECT:Emitter 2 "Spark".
void LogRefusedEmitter(std::string_view source, int index, const std::string& name, const EmitterData::ReadFault& fault)
{
    std::string where = "LOAD_EFFECT:";
    if (!source.empty())
        where.append(source).append(": ");
    where += "Emitter " + std::to_string(index) + " \"" + name + "\"";
    if (fault.kind == EmitterData::ReadFault::NOT_FINITE)
        LogMessage(LOG_ERROR, "%s: %s %d holds a value that is not finite; the effect is not loaded.", where.c_str(),
                   fault.group, fault.index);
    else
        LogMessage(LOG_ERROR, "%s ends early; the effect is not loaded.", where.c_str());
}

} // namespace

void EffectFileSystem::ReportError(const std::string& text, const std::string& caption)
{
    LogMessage(LOG_ERROR, "%s: %s", caption.c_str(), text.c_str());
}

EmitterData* EffectData::GetEmitterData(int i)
{
    if (i < 0 || i >= GetNumEmitters())
        return nullptr;
    return emitters_[static_cast<std::size_t>(i)].get();
}

const EmitterData* EffectData::GetEmitterData(int i) const
{
    if (i < 0 || i >= GetNumEmitters())
        return nullptr;
    return emitters_[static_cast<std::size_t>(i)].get();
}

void EffectData::AddEmitterData(std::unique_ptr<EmitterData> data)
{
    emitters_.push_back(std::move(data));
    names_.emplace_back(kNewEmitterName);
}

std::unique_ptr<EmitterData> EffectData::RemoveEmitterData(int i)
{
    if (i < 0 || i >= GetNumEmitters())
        return nullptr;
    std::unique_ptr<EmitterData> removed = std::move(emitters_[static_cast<std::size_t>(i)]);
    emitters_.erase(emitters_.begin() + i);
    names_.erase(names_.begin() + i);
    return removed;
}

bool EffectData::BufferLoad(const void* data, std::size_t size, std::string_view source)
{
    // The lists are cleared before anything is read, so every failed load leaves the effect with
    // no emitters.
    names_.clear();
    emitters_.clear();
    BinaryReader reader(data, size);
    const std::uint32_t version = reader.ReadUInt32();
    // HasFailed also catches data shorter than the four-byte version word.
    if (reader.HasFailed() || version != kVersion) {
        LogMessage(LOG_ERROR, "LOAD_EFFECT:Wrong Version or Incompatible File.");
        return false;
    }
    // The effect takes the emitters only once all of them have read: a damaged file loads nothing.
    std::vector<std::string> names;
    std::vector<std::unique_ptr<EmitterData>> emitters;
    // Every pass takes at least the name's length word, so the loop ends.
    while (reader.GetRemaining() > 0) {
        auto record = std::make_unique<EmitterData>();
        std::string name;
        EmitterData::ReadFault fault;
        // A name whose length word is missing counts as a record the data ends inside, and takes
        // the same log path as a short record.
        if (!ReadName(reader, name))
            fault.kind = EmitterData::ReadFault::ENDS_EARLY;
        else
            record->BinaryRead(reader, &fault);
        if (fault.kind != EmitterData::ReadFault::NONE) {
            // emitters.size() is the number of records already accepted, which is the zero-based
            // index of the one that failed.
            LogRefusedEmitter(source, static_cast<int>(emitters.size()), name, fault);
            return false;
        }
        emitters.push_back(std::move(record));
        names.push_back(std::move(name));
    }
    names_ = std::move(names);
    emitters_ = std::move(emitters);
    return true;
}

std::vector<std::uint8_t> EffectData::Write() const
{
    BinaryWriter writer(1024);
    writer.WriteUInt32(kVersion);
    for (std::size_t i = 0; i < emitters_.size(); ++i) {
        // Each name is a u32 byte count followed by its bytes, with no terminator. This is the
        // form ReadName expects.
        writer.WriteUInt32(static_cast<std::uint32_t>(names_[i].size()));
        writer.WriteBytes(names_[i].data(), names_[i].size());
        emitters_[i]->BinaryWrite(writer);
    }
    // Copies the writer's bytes into the returned vector.
    return {writer.GetBuffer(), writer.GetBuffer() + writer.GetSize()};
}

bool EffectData::Save(const std::string& path, EffectFileSystem& fileSystem) const
{
    const std::vector<std::uint8_t> image = Write();
    std::unique_ptr<EffectFile> file = fileSystem.Open(path, true);
    // A file that opens but fails to write gets the same "Could not open" report as one that does
    // not open.
    if (file == nullptr || !file->Write(0, image.data(), image.size())) {
        fileSystem.ReportError("Could not open: " + path + "  for saving.", "ERROR");
        return false;
    }
    return true;
}

bool EffectData::Load(const std::string& path, EffectFileSystem& fileSystem)
{
    std::unique_ptr<EffectFile> file = fileSystem.Open(path, false);
    std::vector<std::uint8_t> image;
    if (file != nullptr) {
        // On a failed read the file is reset, so open and read failures share the single report
        // below.
        image.resize(file->GetLength());
        if (!file->ReadAll(image.data()))
            file.reset();
    }
    if (file == nullptr) {
        fileSystem.ReportError("Could not open: " + path + "  for loading.", "ERROR");
        return false;
    }
    // No source is passed, so refusal lines from this path carry only the LOAD_EFFECT prefix and
    // the emitter.
    return BufferLoad(image.data(), image.size());
}

} // namespace GAME
