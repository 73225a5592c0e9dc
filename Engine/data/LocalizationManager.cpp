/*
 * Gives the single manager, created on first use and guarded by one lock that is never freed, so
 * that Instance and Destroy can run at any time, even late in shutdown. GetText copies the found
 * text out under that lock.
 */
#include "data/LocalizationManager.h"

#include "core/Unicode.h"

namespace GAME {

namespace {

LocalizationManager* instance = nullptr;

} // namespace

CriticalSection& LocalizationManager::Lock()
{
    static CriticalSection* const lock = new CriticalSection; // never destroyed
    return *lock;
}

LocalizationManager* LocalizationManager::Instance()
{
    CriticalSectionLock lock(Lock());
    if (instance == nullptr)
        instance = new LocalizationManager;
    return instance;
}

void LocalizationManager::Destroy()
{
    CriticalSectionLock lock(Lock());
    delete instance;
    instance = nullptr;
}

std::u16string LocalizationManager::GetText(const char* tag)
{
    if (tag == nullptr)
        return {};
    CriticalSectionLock lock(Lock());
    if (const auto found = modTags_.find(tag); found != modTags_.end())
        return found->second;
    if (const auto found = tags_.find(tag); found != tags_.end())
        return found->second;
    // An unknown tag is echoed back as text, cut to its first 511 bytes before conversion.
    std::u16string text = ToWChar(std::string(tag).substr(0, 511));
    return showTagErrors_ ? u"Tag not found: " + text : text;
}

void LocalizationManager::ShowTagErrors(bool show)
{
    CriticalSectionLock lock(Lock());
    showTagErrors_ = show;
}

std::string LocalizationManager::ToChar(const std::u16string& text)
{
    return Utf16ToCp1252(text);
}

std::u16string LocalizationManager::ToWChar(const std::string& text)
{
    return Cp1252ToUtf16(text);
}

} // namespace GAME
