#pragma once

#include "data/files/File.h"
#include "data/files/FileSystem.h"
#include "data/resources/Resource.h"
#include "data/resources/ResourceLoader.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace GAME::Bench {

// The two halves of one round of a loads-against-reads benchmark, in wall seconds.
struct LoadRound {
    double loaderSeconds = 0;
    double readSeconds = 0;
    double bytesRead = 0;
    bool readFailed = false;
};

// Queues every resource with the loader at high priority and waits until the loader has handled
// them all (the one it is loading when the queue runs dry included), then reads the same files
// whole through the file system. Main thread.
inline LoadRound TimeLoadsThenReads(ResourceLoader& loader, FileSystem& files,
                                    const std::vector<const Resource*>& resources,
                                    const std::vector<std::string>& names)
{
    using Clock = std::chrono::steady_clock;
    const auto seconds = [](Clock::time_point from, Clock::time_point to) {
        return std::chrono::duration<double>(to - from).count();
    };
    LoadRound round;
    std::vector<char> copy;
    const auto start = Clock::now();
    for (const Resource* resource : resources)
        loader.EnqueueResource(resource, RESOURCE_PRIORITY_HIGH, false);
    const unsigned int marker = loader.CreateMarker();
    while (!loader.GetHasMarkerPast(marker) || loader.GetWorkLevel() != ResourceLoader::WORK_NONE)
        std::this_thread::yield();
    const auto middle = Clock::now();
    for (const std::string& name : names) {
        File* file = files.OpenFile(name, FILE_MODE_READ);
        const void* data = file != nullptr ? file->Lock() : nullptr;
        if (data == nullptr) {
            if (file != nullptr)
                files.CloseFile(file);
            round.readFailed = true;
            break;
        }
        copy.resize(file->GetLength());
        std::memcpy(copy.data(), data, copy.size());
        round.bytesRead += static_cast<double>(copy.size());
        file->Unlock();
        files.CloseFile(file);
        benchmark::DoNotOptimize(copy.data());
    }
    round.loaderSeconds = seconds(start, middle);
    round.readSeconds = seconds(middle, Clock::now());
    return round;
}

} // namespace GAME::Bench
