#pragma once

#include "core/EngineApi.h"
#include "data/files/DiskFile.h"
#include "data/files/FileStream.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace GAME {

class FileSourceDirectory;

// A folder file read whole in the background: each ReadNext collects the last read and starts
// the next on a worker thread. One thread at a time calls it.
class GAME_API FileStreamDirectory : public FileStream {
public:
    static std::unique_ptr<FileStreamDirectory> Open(FileSourceDirectory* source, const std::string& path);
    ~FileStreamDirectory() override;

    FileSource* GetSource() const override;
    std::uint32_t GetLength() const override { return length_; }
    int ReadNext(std::uint32_t size) override;
    std::uint32_t GetBytesRead() const override { return bytesRead_; }
    const void* GetBuffer() const override { return buffer_.get(); }

private:
    struct FreeAligned {
        void operator()(std::uint8_t* p) const;
    };

    explicit FileStreamDirectory(FileSourceDirectory* source) : source_(source) {}

    FileSourceDirectory* source_;
    DiskFile file_;
    std::uint32_t length_ = 0;
    std::unique_ptr<std::uint8_t, FreeAligned> buffer_;
    std::uint32_t bufferSize_ = 0; // the length rounded up to the page size
    std::uint32_t bytesRead_ = 0;
    std::thread reader_;
    std::atomic<bool> readDone_{false};
    std::int64_t readResult_ = 0; // written by the reader before readDone_
    bool reading_ = false;
    bool ended_ = false;
};

} // namespace GAME
