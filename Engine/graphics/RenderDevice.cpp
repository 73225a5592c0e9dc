#include "graphics/RenderDevice.h"

#include "core/system/Log.h"

#include <cstring>
#include <mutex>
#include <string>

#include <dlfcn.h>

namespace GAME {

namespace {

constexpr int kMaxLibraries = 32;
constexpr std::size_t kMaxLibraryNameLength = 250;

struct LibraryEntry {
    RenderDevice* device = nullptr;
    void* module = nullptr;
};

// The back-end libraries loaded so far. The count only grows: destroying a device clears its
// entry's device but keeps the module until UnloadLibraries. A library loaded again while its
// entry holds no device reuses that entry, so that a process may start and stop the engine any
// number of times.
struct LibraryTable {
    std::mutex mutex;
    LibraryEntry entries[kMaxLibraries];
    int count = 0;
};

LibraryTable& Libraries()
{
    static LibraryTable table;
    return table;
}

const struct {
    const char* name;
    RenderGenerationId id;
} kGenerations[] = {
    {"Unknown", RENDER_GENERATION_UNKNOWN},       {"GeForce3", RENDER_GENERATION_GEFORCE3},
    {"GeForce4", RENDER_GENERATION_GEFORCE4},     {"GeForce5", RENDER_GENERATION_GEFORCE5},
    {"GeForce6", RENDER_GENERATION_GEFORCE6},     {"Radeon9000", RENDER_GENERATION_RADEON9000},
    {"R200", RENDER_GENERATION_R200},
};

// The folder of libEngine.so, with a trailing '/': back ends are installed beside it.
std::string EngineFolder()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&EngineFolder), &info) == 0 || info.dli_fname == nullptr)
        return {};
    const std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A name chooses a library beside the engine, never a path: no separators, no "..", and room
// for the suffix in the 256 characters a library name may take.
bool IsLibraryName(const char* name)
{
    if (name == nullptr || *name == '\0' || std::strlen(name) > kMaxLibraryNameLength)
        return false;
    return std::strchr(name, '/') == nullptr && std::strchr(name, '\\') == nullptr && std::strstr(name, "..") == nullptr;
}

} // namespace

RenderDevice* RenderDevice::Create(const char* name)
{
    LibraryTable& table = Libraries();
    std::lock_guard lock(table.mutex);
    if (table.count >= kMaxLibraries)
        return nullptr;
    if (!IsLibraryName(name)) {
        LogMessage(LOG_ERROR, "Render device library name refused: %s", name != nullptr ? name : "(null)");
        return nullptr;
    }
    const std::string file = EngineFolder() + name + ".so";
    void* module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        LogMessage(LOG_ERROR, "Unable to load render device library %s: %s", file.c_str(), dlerror());
        return nullptr;
    }
    auto create = reinterpret_cast<CreateRenderDeviceFunction>(dlsym(module, "CreateRenderDevice"));
    RenderDevice* device = create != nullptr ? create() : nullptr;

    // A library already loaded gives the same handle: its free entry is taken again, and the
    // entry's own reference keeps the module loaded.
    for (int i = 0; i < table.count; ++i) {
        if (table.entries[i].module == module && table.entries[i].device == nullptr) {
            dlclose(module);
            table.entries[i].device = device;
            return device;
        }
    }

    for (int i = 0; i < table.count; ++i) {
        if (table.entries[i].device == device && device != nullptr) {
            table.entries[i].module = module;
            return device;
        }
    }
    table.entries[table.count++] = {device, module};
    return device;
}

void RenderDevice::Destroy(RenderDevice*& device)
{
    LibraryTable& table = Libraries();
    std::lock_guard lock(table.mutex);
    for (int i = 0; i < table.count && device != nullptr; ++i) {
        LibraryEntry& entry = table.entries[i];
        if (entry.device != device)
            continue;
        auto destroy = reinterpret_cast<DestroyRenderDeviceFunction>(dlsym(entry.module, "DestroyRenderDevice"));
        if (destroy != nullptr) {
            destroy(device);
            entry.device = nullptr;
        }
        break;
    }
    device = nullptr;
}

int RenderDevice::FindDeviceLibrary(const RenderDevice* device)
{
    LibraryTable& table = Libraries();
    std::lock_guard lock(table.mutex);
    for (int i = 0; i < table.count; ++i) {
        if (table.entries[i].device == device && device != nullptr)
            return i;
    }
    return -1;
}

int RenderDevice::GetNumDeviceLibraries()
{
    LibraryTable& table = Libraries();
    std::lock_guard lock(table.mutex);
    return table.count;
}

void RenderDevice::UnloadLibraries()
{
    LibraryTable& table = Libraries();
    std::lock_guard lock(table.mutex);
    for (int i = 0; i < table.count; ++i) {
        if (table.entries[i].module != nullptr) {
            dlclose(table.entries[i].module);
            table.entries[i].module = nullptr;
        }
    }
}

const char* RenderDevice::GetNameForGeneration(RenderGenerationId id)
{
    for (const auto& generation : kGenerations) {
        if (generation.id == id)
            return generation.name;
    }
    return kGenerations[0].name;
}

RenderGenerationId RenderDevice::GetGenerationForName(const char* name)
{
    if (name == nullptr)
        return RENDER_GENERATION_UNKNOWN;
    for (const auto& generation : kGenerations) {
        if (std::strcmp(generation.name, name) == 0)
            return generation.id;
    }
    return RENDER_GENERATION_UNKNOWN;
}

} // namespace GAME
