/*
 * Loads a settings file, either through the file system or from memory, into the key-to-value
 * table and answers typed queries on it. Loading runs the text parser twice: once over the whole
 * text to get comment-free lines, then once over each line to get its tokens. The queries all go
 * through Find, and each calls it while holding the table's lock.
 */
#include "core/text/ConfigFile.h"

#include "core/text/BasicTextParser.h"
#include "core/text/TextUtilities.h"
#include "data/files/FileSystem.h"

#include <climits>

namespace GAME {

bool ConfigFile::Initialize(const char* path, FileSystem& fileSystem)
{
    if (path == nullptr)
        return false;
    CriticalSectionLock lock(lock_);
    File* file = fileSystem.OpenFile(path, FILE_MODE_READ);
    if (file == nullptr)
        return false;
    const std::uint32_t length = file->GetLength();
    // An empty file locks nothing and holds no settings.
    if (const void* text = length > 0 ? file->Lock() : nullptr) {
        InitializeFromMemory(static_cast<const char*>(text), length);
        file->Unlock();
    }
    fileSystem.CloseFile(file);
    return true;
}

void ConfigFile::InitializeFromMemory(const char* text, std::size_t length)
{
    CriticalSectionLock lock(lock_);
    // The parser counts in unsigned ints; option files are far smaller.
    if (length > UINT_MAX)
        length = UINT_MAX;
    // The outer parser yields lines. AtEnd passes white space and comments, so the loop ends once
    // only those are left.
    BasicTextParser<char> lines(text, static_cast<unsigned int>(length));
    while (!lines.AtEnd()) {
        const std::string line = lines.GetLine();
        // Quotes are stripped here, so a quoted value that holds spaces stays one token and loses
        // its quotes.
        BasicTextParser<char> tokens(line.data(), static_cast<unsigned int>(line.size()), true);
        std::string words[4];
        int count = 0;
        // At most four tokens are read and the rest of the line is ignored, so "a = b c d" stores
        // "b c".
        while (count < 4) {
            if (tokens.AtEnd())
                break;
            words[count++] = tokens.NextToken();
        }
        if (count < 3 || words[1] != "=")
            continue;
        std::string value = words[2];
        if (count == 4)
            value += ' ' + words[3];
        // emplace leaves an existing key untouched, which is why the first line for a key wins.
        table_.emplace(words[0], std::move(value));
    }
}

const std::string* ConfigFile::Find(const char* key) const
{
    if (key == nullptr)
        return nullptr;
    const auto found = table_.find(key);
    return found != table_.end() ? &found->second : nullptr;
}

const char* ConfigFile::GetValue(const char* key) const
{
    CriticalSectionLock lock(lock_);
    const std::string* value = Find(key);
    return value != nullptr ? value->c_str() : nullptr;
}

bool ConfigFile::GetValueAsInt(const char* key, int& value) const
{
    CriticalSectionLock lock(lock_);
    const std::string* text = Find(key);
    if (text == nullptr)
        return false;
    value = TextToInt(*text);
    return true;
}

bool ConfigFile::GetValueAsBool(const char* key, bool& value) const
{
    CriticalSectionLock lock(lock_);
    const std::string* text = Find(key);
    if (text == nullptr)
        return false;
    value = *text == "true";
    return true;
}

bool ConfigFile::GetValueAsStr(const char* key, std::string& value) const
{
    CriticalSectionLock lock(lock_);
    const std::string* text = Find(key);
    if (text == nullptr)
        return false;
    value = *text;
    return true;
}

bool ConfigFile::GetValueAsReal(const char* key, float& value) const
{
    CriticalSectionLock lock(lock_);
    const std::string* text = Find(key);
    if (text == nullptr)
        return false;
    value = TextToFloat(*text);
    return true;
}

bool ConfigFile::GetValueAsInt2(const char* key, int& first, int& second) const
{
    CriticalSectionLock lock(lock_);
    const std::string* text = Find(key);
    if (text == nullptr)
        return false;
    // " %d %d ": the second number starts where the first one's digits end.
    const std::string_view all = *text;
    // For "1024 768" the scan stops at i = 4, so "1024" and " 768" are scanned on their own. A
    // leading sign stays with the first number.
    std::size_t i = 0;
    while (i < all.size() && IsSpaceCharacter(all[i]))
        ++i;
    if (i < all.size() && (all[i] == '+' || all[i] == '-'))
        ++i;
    while (i < all.size() && all[i] >= '0' && all[i] <= '9')
        ++i;
    int a = 0;
    int b = 0;
    // The outputs are written only after both halves scan, so a failure leaves them as they were.
    if (!ScanInt(all.substr(0, i), a) || !ScanInt(all.substr(i), b))
        return false;
    first = a;
    second = b;
    return true;
}

} // namespace GAME
