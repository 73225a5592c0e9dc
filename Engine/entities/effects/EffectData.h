#pragma once

#include "core/EngineApi.h"
#include "entities/effects/EmitterData.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace GAME {

// A file opened through the effect editor's file system; closed when destroyed.
class GAME_API EffectFile {
public:
    virtual ~EffectFile() = default;
    virtual std::size_t GetLength() const = 0;
    // The whole file into `destination` (GetLength() bytes); false when it cannot be read.
    virtual bool ReadAll(void* destination) = 0;
    virtual bool Write(std::size_t offset, const void* data, std::size_t size) = 0;
};

// The files of the host that edits effects (the effect editor passes its own).
class GAME_API EffectFileSystem {
public:
    virtual ~EffectFileSystem() = default;
    // Null when the path cannot be opened.
    virtual std::unique_ptr<EffectFile> Open(const std::string& path, bool forWriting) = 0;
    // Tells the editor's user that a load or save failed; by default an error line in the log.
    virtual void ReportError(const std::string& text, const std::string& caption);
};

// One particle effect: named emitter records, index i of the names belonging to record i.
// Filled from a file image by the effect resource, or loaded, edited and saved by the effect
// editor. One thread at a time.
//
// File: u32 version 101, then until the end of the data a name string and an emitter record
// per emitter; there is no emitter count.
class GAME_API EffectData {
public:
    static constexpr std::uint32_t kVersion = 101;

    EffectData() = default;
    EffectData(const EffectData&) = delete;
    EffectData& operator=(const EffectData&) = delete;

    int GetNumEmitters() const { return static_cast<int>(emitters_.size()); }
    // Null outside the list.
    EmitterData* GetEmitterData(int i);
    const EmitterData* GetEmitterData(int i) const;
    void GetName(int i, std::string& name) const { name = names_[static_cast<std::size_t>(i)]; }
    void SetName(int i, const std::string& name) { names_[static_cast<std::size_t>(i)] = name; }
    // Appends the record as "New Emitter".
    void AddEmitterData(std::unique_ptr<EmitterData> data);
    // Hands entry i back to the caller; null when there is none.
    std::unique_ptr<EmitterData> RemoveEmitterData(int i);

    // Per-emitter forwards, the emitter index first (the caller keeps it in range).
    const std::string& GetString(int e, int i) const { return Record(e).GetString(i); }
    void SetString(int e, int i, const std::string& text) { Record(e).SetString(i, text); }
    bool GetBoolean(int e, int i) const { return Record(e).GetBoolean(i); }
    void SetBoolean(int e, int i, bool value) { Record(e).SetBoolean(i, value); }
    int GetInteger(int e, int i) const { return Record(e).GetInteger(i); }
    void SetInteger(int e, int i, int value) { Record(e).SetInteger(i, value); }
    float GetFloat(int e, int i) const { return Record(e).GetFloat(i); }
    void SetFloat(int e, int i, float value) { Record(e).SetFloat(i, value); }
    bool GetLoop(int e) const { return Record(e).GetLoop(); }
    void SetLoop(int e, bool loop) { Record(e).SetLoop(loop); }
    void ImageLoad(int e, const std::string& name) { Record(e).SetTextureName(name); }
    void ShaderLoad(int e, const std::string& name) { Record(e).SetShaderName(name); }

    // Replaces the emitters with those of a file image. False, with no emitters and one log line,
    // for a wrong version, a record the data ends inside and a value that is not finite (the
    // line names the emitter and the curve or float, and `source` when given). The wrong-version
    // line is the same for every file: the resource loader names the file that failed.
    bool BufferLoad(const void* data, std::size_t size, std::string_view source = {});
    // The file image that BufferLoad reads.
    std::vector<std::uint8_t> Write() const;
    // Through the editor's file system; failures go to its ReportError.
    bool Load(const std::string& path, EffectFileSystem& fileSystem);
    bool Save(const std::string& path, EffectFileSystem& fileSystem) const;

private:
    EmitterData& Record(int e) { return *emitters_[static_cast<std::size_t>(e)]; }
    const EmitterData& Record(int e) const { return *emitters_[static_cast<std::size_t>(e)]; }

    std::vector<std::string> names_;
    std::vector<std::unique_ptr<EmitterData>> emitters_;
};

} // namespace GAME
