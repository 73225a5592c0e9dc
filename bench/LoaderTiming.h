#pragma once

#include "data/files/File.h"
#include "data/files/FileSystem.h"
#include "data/resources/Resource.h"
#include "data/resources/ResourceLoader.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace GAME::Bench {

// The two sides of a loads-against-reads benchmark, each timed as a side of its own
// (PairedRounds.h). Main thread.

// Queues every resource with the loader at high priority and waits until the loader has handled
// them all (the one it is loading when the queue runs dry included).
inline void LoadAll(ResourceLoader& loader, const std::vector<const Resource*>& resources)
{
    for (const Resource* resource : resources)
        loader.EnqueueResource(resource, RESOURCE_PRIORITY_HIGH, false);
    const unsigned int marker = loader.CreateMarker();
    while (!loader.GetHasMarkerPast(marker) || loader.GetWorkLevel() != ResourceLoader::WORK_NONE)
        std::this_thread::yield();
}

// Reads the same files whole through the file system into memory of its own: the files read
// whole, which is all of them unless one could not be read.
inline int ReadAll(FileSystem& files, const std::vector<std::string>& names, double& bytesRead)
{
    std::vector<char> copy;
    int read = 0;
    for (const std::string& name : names) {
        File* file = files.OpenFile(name, FILE_MODE_READ);
        const void* data = file != nullptr ? file->Lock() : nullptr;
        if (data == nullptr) {
            if (file != nullptr)
                files.CloseFile(file);
            break;
        }
        copy.resize(file->GetLength());
        std::memcpy(copy.data(), data, copy.size());
        bytesRead += static_cast<double>(copy.size());
        file->Unlock();
        files.CloseFile(file);
        benchmark::DoNotOptimize(copy.data());
        ++read;
    }
    return read;
}

} // namespace GAME::Bench
