/*
 * Makes uniquely named temporary folders with mkdtemp and removes them on destruction. A
 * process-wide registry, guarded by a mutex, records the folders meant to last the whole program.
 * Paths are normalised lexically before they are stored or looked up, so a/./b matches a/b.
 */
#include "support/TempFolder.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <stdexcept>

namespace GAME::TestSupport {

namespace {

class KeptFolders {
public:
    static KeptFolders& Get()
    {
        // The registry is never freed, so it stays usable from destructors that run at exit.
        static auto* const folders = new KeptFolders; // outlives every static fixture
        return *folders;
    }
    void Add(const std::filesystem::path& path)
    {
        std::lock_guard lock(mutex_);
        paths_.insert(path.lexically_normal());
    }
    bool Contains(const std::filesystem::path& path)
    {
        std::lock_guard lock(mutex_);
        return paths_.count(path.lexically_normal()) != 0;
    }

private:
    std::mutex mutex_;
    std::set<std::filesystem::path> paths_;
};

} // namespace

TempFolder::TempFolder(Lifetime lifetime)
{
    // mkdtemp replaces the trailing XXXXXX in place, so it gets the string's writable buffer.
    std::string pattern = (std::filesystem::temp_directory_path() / "engine-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern;
    if (lifetime == Lifetime::WholeProgram)
        KeepForTheProgram(path_);
}

bool TempFolder::IsKeptForTheProgram(const std::filesystem::path& path)
{
    return KeptFolders::Get().Contains(path);
}

void TempFolder::KeepForTheProgram(const std::filesystem::path& path)
{
    KeptFolders::Get().Add(path);
}

TempFolder::~TempFolder()
{
    std::error_code error;
    // The error_code overload keeps the destructor from throwing; a folder that cannot be removed
    // stays silently.
    std::filesystem::remove_all(path_, error);
}

std::string TempFolder::Write(const std::string& name, const std::string& bytes) const
{
    const std::filesystem::path file = path_ / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file.string();
}

std::string TempFolder::Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened leaves the stream failed, and the range yields an empty string.
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace GAME::TestSupport
