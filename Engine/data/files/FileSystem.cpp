/*
 * Routes every file request to an ordered list of sources (folders and archives). It first
 * rewrites the name with ConvertFileName, then asks each source in the order it was added until
 * one answers. AddSource and AddSourceArchive build that list, so they must run before any
 * look-up. A folder mounted with archives set becomes one archive source per ".arc" file, in name
 * order. Opened files and streams keep a pointer to their source, and closing goes straight back
 * to that source rather than through the list.
 */
#include "data/files/FileSystem.h"

#include "data/files/FileSource.h"
#include "data/files/FileSourceArchive.h"
#include "data/files/FileSourceDirectory.h"
#include "data/files/FileStream.h"

#include <algorithm>
#include <filesystem>

namespace GAME {

namespace {

// Compares the last four characters without regard to case, so "DATA.ARC" and "x.Arc" match. A
// name shorter than four, such as "arc", is refused before substr is reached.
bool HasArchiveExtension(const std::string& name)
{
    if (name.size() < 4)
        return false;
    std::string extension = name.substr(name.size() - 4);
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return extension == ".arc";
}

} // namespace

FileSystem::FileSystem() = default;
FileSystem::~FileSystem() = default;

// Rewrites a copy byte by byte, so "Levels\\Town.MAP" becomes "levels/town.map". Only ASCII A-Z
// are lowered; bytes of multi-byte UTF-8 names pass through unchanged.
std::string FileSystem::ConvertFileName(std::string_view name)
{
    std::string converted(name);
    for (char& c : converted) {
        if (c == '\\')
            c = '/';
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return converted;
}

bool FileSystem::AddSource(const std::string& path, bool ignored, bool archives, bool detachWhenIdle)
{
    // Archive mode returns true whatever happens: an unreadable folder lists nothing, and archives
    // whose Attach fails are dropped inside AddSourceArchive.
    if (archives) {
        std::string folder = path;
        std::replace(folder.begin(), folder.end(), '\\', '/');
        // A relative folder gets "./" in front, so "data" is listed as "./data/" and each archive
        // is mounted as "./data/<name>". An empty path becomes "./".
        if (folder.empty() || folder.front() != '/')
            folder = "./" + folder;
        folder += "/";
        // Name order, because mount order decides which archive wins.
        std::vector<std::string> names;
        std::error_code error;
        // The error_code overloads end the walk without throwing; a missing folder sets error in
        // the constructor, so no names are collected.
        for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            std::error_code typeError;
            const std::string name = it->path().filename().string();
            // With typeError, is_directory does not throw. An entry whose type cannot be read
            // counts as not a folder and is kept.
            if (HasArchiveExtension(name) && !it->is_directory(typeError))
                names.push_back(name);
        }
        // The sort is by byte value, so "Z.arc" is mounted before "a.arc".
        std::sort(names.begin(), names.end());
        for (const std::string& name : names)
            AddSourceArchive(folder + name, detachWhenIdle);
        return true;
    }
    // An empty path skips Attach but still pushes the source, raising GetSourceCount. A failed
    // Attach pushes nothing.
    auto source = std::make_unique<FileSourceDirectory>();
    if (!path.empty() && !source->Attach(path))
        return false;
    sources_.push_back(std::move(source));
    return true;
}

bool FileSystem::AddSourceArchive(const std::string& path, bool detachWhenIdle)
{
    if (path.empty())
        return false;
    auto source = std::make_unique<FileSourceArchive>(detachWhenIdle);
    if (!source->Attach(path))
        return false;
    sources_.push_back(std::move(source));
    return true;
}

// Returns true as soon as any source accepts the name, whatever its place in the order.
bool FileSystem::IsFileWriteable(const std::string& name)
{
    const std::string canonical = ConvertFileName(name);
    for (const auto& source : sources_)
        if (source->IsFileWriteable(canonical))
            return true;
    return false;
}

// An empty name gives null without asking any source. Otherwise an earlier mount shadows a later
// one that holds the same name.
File* FileSystem::OpenFile(const std::string& name, FileMode mode)
{
    if (name.empty())
        return nullptr;
    const std::string canonical = ConvertFileName(name);
    for (const auto& source : sources_)
        if (File* file = source->OpenFile(canonical, mode))
            return file;
    return nullptr;
}

// The pointer is taken by reference so that the source's CloseFile can clear it. A file without a
// source is refused.
bool FileSystem::CloseFile(File*& file)
{
    if (file == nullptr || file->GetSource() == nullptr)
        return false;
    return file->GetSource()->CloseFile(file);
}

FileStream* FileSystem::OpenFileStream(const std::string& name)
{
    if (name.empty())
        return nullptr;
    const std::string canonical = ConvertFileName(name);
    for (const auto& source : sources_)
        if (FileStream* stream = source->OpenFileStream(canonical))
            return stream;
    return nullptr;
}

void FileSystem::CloseFileStream(FileStream*& stream)
{
    if (stream != nullptr && stream->GetSource() != nullptr)
        stream->GetSource()->CloseFileStream(stream);
}

// Unlike the other look-ups, this one passes the name to the sources as given, not through
// ConvertFileName.
std::string FileSystem::FindFileInDirectoryTree(const std::string& name)
{
    for (const auto& source : sources_) {
        std::string path = source->FindFileInDirectoryTree(name);
        if (!path.empty())
            return path;
    }
    return std::string();
}

bool FileSystem::DoesFileExist(const std::string& name)
{
    // Here a file exists when some source can open it for reading; it is closed again straight
    // away.
    File* file = OpenFile(name, FILE_MODE_READ);
    if (file == nullptr)
        return false;
    CloseFile(file);
    return true;
}

int FileSystem::GetFileSize(const std::string& name)
{
    File* file = OpenFile(name, FILE_MODE_READ);
    if (file == nullptr)
        return 0;
    // The length is read before CloseFile hands the file back to its source.
    const std::uint32_t length = file->GetLength();
    CloseFile(file);
    return static_cast<int>(length);
}

bool FileSystem::GetFileTime(const std::string& name, FileTime& time)
{
    const std::string canonical = ConvertFileName(name);
    for (const auto& source : sources_)
        if (source->GetFileTime(canonical, time))
            return true;
    return false;
}

// If no source knows the name, fileTime keeps its zero default. So a missing file compared with a
// time of value 5 gives -1.
int FileSystem::CompareFileTimes(const std::string& name, const FileTime& time)
{
    FileTime fileTime;
    GetFileTime(name, fileTime);
    return CompareFileTime(fileTime, time);
}

// A missing nameB leaves the reference time at 0. Any nameA with a non-zero time then compares as
// 1, and a missing nameA as 0.
int FileSystem::CompareFileTimes(const std::string& nameA, const std::string& nameB)
{
    FileTime timeB;
    GetFileTime(nameB, timeB);
    return CompareFileTimes(nameA, timeB);
}

bool FileSystem::FindFullFilePath(const std::string& name, std::string& fullPath)
{
    const std::string canonical = ConvertFileName(name);
    // The first source that can resolve the name fills fullPath with a path of its own.
    for (const auto& source : sources_) {
        if (source->FindFilePath(canonical, fullPath)) {
            // Only the separators: the folders on the way keep their case, or the path would
            // name nothing on a case-sensitive disk.
            std::replace(fullPath.begin(), fullPath.end(), '\\', '/');
            return true;
        }
    }
    return false;
}

// Matches are appended to whatever out already holds. The sort and unique cover those earlier
// entries too, so a name found by two sources, or already present, appears once.
void FileSystem::GetMatchingFiles(std::vector<std::string>& out, const std::string& pattern)
{
    for (const auto& source : sources_)
        source->GetMatchingFiles(out, pattern);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

} // namespace GAME
