/*
 * Finds and opens the path-finding library, or takes a handed-in factory instead, makes the root
 * object, and checks that root's interface version before wrapping the module and root in a
 * PathLibrary. The root's version attributes are read once, in the constructor. Each failing step
 * of Load closes what earlier steps opened, logs the reason and returns null.
 */
#include "entities/pathing/PathLibrary.h"

#include "core/system/Log.h"
#include "entities/pathing/library/iNavEngine.h"

#include <charconv>
#include <cstring>

#include <dlfcn.h>

namespace GAME {

namespace {

constexpr std::size_t kMaxLibraryNameLength = 250;

// The folder of libEngine.so, with a trailing '/': libraries loaded by name lie beside it.
std::string EngineFolder()
{
    Dl_info info{};
    // dladdr on a function of this module names the file the module was loaded from. An empty
    // result leaves only the bare name, which dlopen then looks for on the loader's search path.
    if (dladdr(reinterpret_cast<void*>(&EngineFolder), &info) == 0 || info.dli_fname == nullptr)
        return {};
    const std::string path = info.dli_fname;
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool IsLibraryName(const std::string& name)
{
    // Example: "mylib" passes, while "../mylib", "sub/mylib" and "sub\mylib" are refused.
    return !name.empty() && name.size() <= kMaxLibraryNameLength && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find("..") == std::string::npos;
}

int ParseAttribute(const char* text)
{
    // from_chars leaves value untouched when no digits lead the text, so null or non-numeric text
    // gives 0 and "12x" gives 12.
    int value = 0;
    if (text != nullptr)
        std::from_chars(text, text + std::strlen(text), value);
    return value;
}

} // namespace

PathLibrary::PathLibrary(void* module, iNavEngine* root) : module_(module), root_(root)
{
    const char* const* attributes = root_->GetVersionAttributes();
    // Attributes come as name/value pairs in one null-terminated array, so the index steps by 2
    // and stops at 256 whatever the array holds; a null value parses as 0.
    for (int i = 0; attributes != nullptr && attributes[i] != nullptr && i < 256; i += 2) {
        if (std::strcmp(attributes[i], "release") == 0)
            release_ = ParseAttribute(attributes[i + 1]);
        else if (std::strcmp(attributes[i], "minor_release") == 0)
            minorRelease_ = ParseAttribute(attributes[i + 1]);
    }
}

PathLibrary::~PathLibrary()
{
    // The root is released while the module holding its code is still mapped.
    root_->Release();
    if (module_ != nullptr)
        dlclose(module_);
}

std::unique_ptr<PathLibrary> PathLibrary::Load(const std::string& name, NavEngineFactory factory,
                                               iErrorHandler* errors, unsigned int logCategory)
{
    void* module = nullptr;
    if (factory == nullptr) {
        if (!IsLibraryName(name)) {
            LogCategoryMessage(LOG_ERROR, logCategory, "Path-finding library name refused: %s", name.c_str());
            return nullptr;
        }
        const std::string file = EngineFolder() + name + ".so";
        // RTLD_NOW resolves every symbol now, so a library with unresolved symbols fails here
        // rather than at its first call.
        module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) {
            LogCategoryMessage(LOG_ERROR, logCategory, "Unable to load path-finding library %s: %s", file.c_str(),
                               dlerror());
            return nullptr;
        }
        factory = reinterpret_cast<NavEngineFactory>(dlsym(module, kNavEntryPointName));
        if (factory == nullptr) {
            LogCategoryMessage(LOG_ERROR, logCategory, "Path-finding library %s has no entry point %s", file.c_str(),
                               kNavEntryPointName);
            dlclose(module);
            return nullptr;
        }
    }
    iNavEngine* root = factory(errors);
    if (root == nullptr) {
        if (module != nullptr)
            dlclose(module);
        return nullptr;
    }
    const int major = root->GetInterfaceMajorVersion();
    const int minor = root->GetInterfaceMinorVersion();
    // The major version must match and the minor may be newer: with a required 3.2, a root
    // answering 3.5 is accepted and 3.1 or 4.0 refused.
    if (major != kNavInterfaceMajorVersion || minor < kNavInterfaceMinorVersion) {
        LogCategoryMessage(LOG_ERROR, logCategory, "Path-finding library interface %d.%d is older than %d.%d", major,
                           minor, kNavInterfaceMajorVersion, kNavInterfaceMinorVersion);
        root->Release();
        if (module != nullptr)
            dlclose(module);
        return nullptr;
    }
    return std::unique_ptr<PathLibrary>(new PathLibrary(module, root));
}

} // namespace GAME
