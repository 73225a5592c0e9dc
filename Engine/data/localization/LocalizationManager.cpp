/*
 * Loads tag=text lines from per-language category files and a mod strings file into two tables,
 * and fills the parameter tokens of a looked-up text from typed caller arguments. Load and
 * LoadModStrings pass through LoadTextFile, AddLines (which picks the encoding) and AddTagToMap
 * into AddTag, where the first entry of a tag wins. LocalizeArguments runs in a fixed order:
 * GetText, reset of the parameter pools and per-call state, FindParamTypes, FillParams,
 * BuildFinalString. found_ and byPosition_ carry that per-call state from step to step. All state
 * sits behind the one process-wide lock from Lock(), which members take again when they call each
 * other on the same thread.
 */
#include "data/localization/LocalizationManager.h"

#include "core/Engine.h"
#include "core/system/Log.h"
#include "core/text/BasicTextParser.h"
#include "core/text/Unicode.h"
#include "data/files/FileSystem.h"
#include "data/localization/FloatParam.h"
#include "data/localization/GenderChoiceParam.h"
#include "data/localization/IntParam.h"
#include "data/localization/InternalParam.h"
#include "data/localization/ParamBank.h"
#include "data/localization/StringParam.h"
#include "data/localization/TextParam.h"

#include <algorithm>
#include <cstdio>

namespace GAME {

namespace {

// The singleton, created by Instance and deleted by Destroy, both under Lock().
LocalizationManager* m_Instance = nullptr;

// Bounds GetLanguageTag on its own, apart from the five languages in languageNames_.
constexpr int kLanguageTags = 19; // "tagLanguage01" to "tagLanguage19"
// GetText cuts an unknown tag to this many UTF-16 units before showing it.
constexpr std::size_t kMaxTagNotFoundUnits = 511;
const char kModStringsPath[] = "Text\\modStrings.txt";

// Logs are UTF-8; tags and lines are Windows-1252 or UTF-16.
std::string ForLog(std::string_view cp1252)
{
    return Utf16ToUtf8(Cp1252ToUtf16(cp1252));
}

FileSystem* Files()
{
    // Null while no engine exists; callers then treat every file as unopenable.
    return gEngine != nullptr ? gEngine->GetFileSystem() : nullptr;
}

template <class CharT, class AddLine>
void ForEachLine(const CharT* text, std::size_t length, AddLine addLine)
{
    BasicTextParser<CharT> parser(text, static_cast<unsigned int>(length));
    while (!parser.AtEnd()) {
        std::basic_string<CharT> line = parser.GetLine();
        // Empty lines are skipped, so blank lines in a text file are neither tags nor errors.
        if (!line.empty())
            addLine(line);
    }
}

} // namespace

CriticalSection& LocalizationManager::Lock()
{
    // Being a heap object that is never freed, the lock outlives static destruction and stays
    // usable in Destroy or in calls made while the process exits.
    static CriticalSection* const lock = new CriticalSection; // never destroyed
    return *lock;
}

LocalizationManager* LocalizationManager::Instance()
{
    CriticalSectionLock lock(Lock());
    // Created lazily under the lock, so two first calls on different threads make only one
    // manager.
    if (m_Instance == nullptr)
        m_Instance = new LocalizationManager;
    return m_Instance;
}

void LocalizationManager::Destroy()
{
    CriticalSectionLock lock(Lock());
    delete m_Instance;
    // A later Instance builds a fresh manager with empty tables; pointers kept from before refer
    // to the deleted one.
    m_Instance = nullptr;
}

// The category order fixes each file's index: category 0, "Dialog", is the file
// IsLanguageSupported probes.
LocalizationManager::LocalizationManager()
    : categories_{"Dialog", "UI",     "Help", "Encyclopedia", "Monsters", "Menu",    "CommonEquipment",
                  "UniqueEquipment", "Skills", "Quest", "Npc",      "Install",  "Tutorial"}
{
    SetUpLanguages();
    // Each kind letter gets its own pool of ParamBank::kSize parameters; these keys are also the
    // only letters IsSymbolRecognized accepts.
    paramKinds_[u's'] = std::make_unique<ParamBank>([] { return std::make_unique<StringParam>(); });
    paramKinds_[u'a'] = std::make_unique<ParamBank>([this] { return std::make_unique<GenderChoiceParam>(*this); });
    paramKinds_[u'f'] = std::make_unique<ParamBank>([] { return std::make_unique<FloatParam>(); });
    paramKinds_[u'd'] = std::make_unique<ParamBank>([] { return std::make_unique<IntParam>(); });
    paramKinds_[u't'] = std::make_unique<ParamBank>([] { return std::make_unique<TextParam>(); });
    // FindParamTypes stops at kMaxParams tokens, so found_ never grows past this reservation.
    found_.reserve(kMaxParams);
}

LocalizationManager::~LocalizationManager() = default;

void LocalizationManager::SetUpLanguages()
{
    // Names and codes are parallel by index: index 1 is "French", whose files lie under "Text_FR".
    languageNames_ = {"English", "French", "Spanish", "Italian", "German"};
    languageCodes_ = {"EN", "FR", "ES", "IT", "DE"};
}

void LocalizationManager::Load(const std::string& language)
{
    CriticalSectionLock lock(Lock());
    currentLanguage_ = language;
    ClearTagMap();
    SetUpLanguages();
    // A name not in the table maps to index 0.
    currentLanguageIndex_ = GetLanguageNumber(language);
    // If the chosen language has no Dialog file, the first language that has one is used instead;
    // when none does, the index stays and every file below fails to open and is logged.
    if (!IsLanguageSupported(currentLanguageIndex_)) {
        for (int index = 0; index < GetNumLanguages(); ++index) {
            if (IsLanguageSupported(index)) {
                currentLanguageIndex_ = index;
                currentLanguage_ = languageNames_[index];
                break;
            }
        }
    }
    // Each of the 13 categories is read; a missing file is logged and skipped, so a partial
    // language still loads what it has.
    for (int category = 0; category < GetNumFilePaths(); ++category)
        LoadTextFile(GetFilePath(category), false);
}

void LocalizationManager::LoadModStrings()
{
    CriticalSectionLock lock(Lock());
    // Only the mod table is emptied; the language's table stays as Load left it.
    modTags_.clear();
    LoadTextFile(kModStringsPath, true);
}

void LocalizationManager::LoadTextFile(const std::string& path, bool modTable)
{
    FileSystem* files = Files();
    File* file = files != nullptr ? files->OpenFile(path, FILE_MODE_READ) : nullptr;
    if (file == nullptr) {
        if (modTable)
            LogMessage(LOG_ERROR, "LocalizationManager::LoadModStrings could not open file - %s.", path.c_str());
        else
            LogMessage(LOG_ERROR, "LocalizationManager::Load could not open file - %s.", path.c_str());
        return;
    }
    const std::uint32_t length = file->GetLength();
    const void* data = file->Lock();
    // A file of two bytes or fewer counts as a read failure, since it could hold at most the FF FE
    // mark and no line.
    if (data == nullptr || length <= 2) {
        if (modTable)
            LogMessage(LOG_ERROR, "LocalizationManager::LoadModStrings failed to read file - %s.", path.c_str());
        else
            LogMessage(LOG_ERROR, "LocalizationManager::Load failed to read file - %s.", path.c_str());
    } else {
        AddLines(static_cast<const unsigned char*>(data), length, path, modTable);
    }
    // The file is unlocked only when Lock gave data, but closed in every case once it was opened.
    if (data != nullptr)
        file->Unlock();
    files->CloseFile(file);
}

void LocalizationManager::AddLines(const unsigned char* bytes, std::size_t size, const std::string& path,
                                   bool modTable)
{
    // FF FE marks UTF-16 little-endian; any other start is read byte by byte as Windows-1252.
    if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        // Decoded by hand: the units after the mark need not be aligned, and an odd last byte
        // is not part of one.
        std::u16string text((size - 2) / 2, u'\0');
        for (std::size_t i = 0; i < text.size(); ++i)
            text[i] = static_cast<char16_t>(bytes[2 + 2 * i] | (bytes[3 + 2 * i] << 8));
        ForEachLine(text.data(), text.size(),
                    [&](const std::u16string& line) { AddTagToMap(line, path, modTable); });
    } else {
        ForEachLine(reinterpret_cast<const char*>(bytes), size,
                    [&](const std::string& line) { AddTagToMap(line, path, modTable); });
    }
}

void LocalizationManager::AddTagToMap(const std::u16string& line, const std::string& path, bool modTable)
{
    CriticalSectionLock lock(Lock());
    // Only the first '=' splits, so "tagX=a=b" stores "a=b" under "tagX". The tag is turned into
    // Windows-1252 so that both encodings share the 8-bit keys GetText looks up.
    const std::size_t equals = line.find(u'=');
    if (equals == std::u16string::npos) {
        LogMessage(LOG_ERROR, "LocalizationManager::Load encountered a line (%s) without an '=' sign in file %s.",
                   Utf16ToUtf8(line).c_str(), path.c_str());
        return;
    }
    // The tag is made of the units before the "=" only.
    AddTag(Utf16ToCp1252(std::u16string_view(line).substr(0, equals)), line.substr(equals + 1), path, modTable,
           LOG_ERROR);
}

void LocalizationManager::AddTagToMap(const std::string& line, const std::string& path, bool modTable)
{
    CriticalSectionLock lock(Lock());
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) {
        LogMessage(LOG_ERROR, "LocalizationManager::Load encountered a line (%s) '=' sign in file %s.",
                   ForLog(line).c_str(), path.c_str());
        return;
    }
    // The text after '=' is widened to UTF-16; duplicate tags from 8-bit files are logged as
    // warnings, those from UTF-16 files as errors.
    AddTag(line.substr(0, equals), Cp1252ToUtf16(std::string_view(line).substr(equals + 1)), path, modTable,
           LOG_WARNING);
}

void LocalizationManager::AddTag(std::string tag, std::u16string text, const std::string& path, bool modTable,
                                 int duplicatePriority)
{
    // The two tables are separate, so a mod tag of the same name as a language tag shadows it
    // rather than counting as a duplicate.
    std::map<std::string, std::u16string>& table = modTable ? modTags_ : tags_;
    // try_emplace leaves an existing entry untouched, so the first line of a tag wins, across
    // files too, in the order Load reads the categories.
    const auto [position, added] = table.try_emplace(std::move(tag), std::move(text));
    if (!added)
        LogMessage(static_cast<LogPriority>(duplicatePriority),
                   "LocalizationManager::Load encountered a duplicate tag: (%s) in file %s.",
                   ForLog(position->first).c_str(), path.c_str());
}

std::u16string LocalizationManager::GetText(const char* tag)
{
    if (tag == nullptr)
        return {};
    CriticalSectionLock lock(Lock());
    // Mod strings are checked before the language's strings.
    if (const auto found = modTags_.find(tag); found != modTags_.end())
        return found->second;
    if (const auto found = tags_.find(tag); found != tags_.end())
        return found->second;
    std::u16string text = Cp1252ToUtf16(tag);
    // Example: a 600-character unknown tag shows as its first 511 units.
    if (text.size() > kMaxTagNotFoundUnits)
        text.resize(kMaxTagNotFoundUnits);
    // While tag errors are shown the prefix comes on top of the 511 units.
    return showTagErrors_ ? u"Tag not found: " + text : text;
}

void LocalizationManager::ClearTagMap()
{
    CriticalSectionLock lock(Lock());
    tags_.clear();
    modTags_.clear();
}

void LocalizationManager::ShowTagErrors(bool show)
{
    CriticalSectionLock lock(Lock());
    showTagErrors_ = show;
}

const char16_t* LocalizationManager::LocalizeArguments(const char* tag, std::span<const LocalizeArgument> arguments)
{
    CriticalSectionLock lock(Lock());
    const std::u16string text = GetText(tag);
    // The whole call holds the lock, so the pools, found_ and byPosition_ serve one Localize at a
    // time; rewinding the pools must come before FindParamTypes, which draws from them.
    ClearParamBanks();
    found_.clear();
    // Positions without a string or text parameter stay null for GetInternalParam.
    byPosition_.fill(nullptr);
    FindParamTypes(text);
    FillParams(arguments, tag);
    // Points into this thread's result, which BuildFinalString rewrites on the thread's next call.
    return BuildFinalString(text);
}

void LocalizationManager::FindParamTypes(const std::u16string& text)
{
    CriticalSectionLock lock(Lock());
    found_.clear();
    // Each '%' is tried in turn and the search resumes right after it, so a '%' that starts no
    // token does not hide a later one.
    for (std::size_t percent = text.find(u'%'); percent != std::u16string::npos;
         percent = text.find(u'%', percent + 1)) {
        // Digits, '+' and '.' may come between the '%' and a kind letter: in "%.2f1" the scan
        // passes '.' and '2' and stops at 'f'.
        for (std::size_t i = percent + 1; i < text.size(); ++i) {
            const char16_t c = text[i];
            if (IsSymbolRecognized(c)) {
                // Beyond the limits of one text a token counts as bad: plain text from there on.
                InternalParam* param =
                    found_.size() < static_cast<std::size_t>(kMaxParams) ? paramKinds_[c]->Get() : nullptr;
                bool good = param != nullptr;
                if (good) {
                    // The start is the '%' itself, so BuildFinalString drops the whole token.
                    param->SetStartPos(static_cast<unsigned int>(percent));
                    // The kind parses from the character after '%' and records where its part
                    // ends.
                    good = param->ParseToken(text, static_cast<unsigned int>(percent + 1));
                }
                if (good) {
                    unsigned int end = param->GetEndPos();
                    // The argument position follows the kind letter: "%s2" reads 2 and moves the
                    // end past the digit.
                    const int index = InternalParam::ReadInt(text, end);
                    param->SetIndex(index);
                    param->SetEndPos(end);
                    good = index < kMaxParams;
                }
                // A bad token ends the scan: tokens found before it are still filled, while it and
                // everything after it stay as written.
                if (!good) {
                    LogMessage(LOG_ERROR, "LocalizationManager::FindParamTypes encountered a bad token.");
                    return;
                }
                found_.push_back({param, false});
                break;
            }
            // A '%' followed by any other character, as in "100% sure" or "%%", is left as plain
            // text.
            if (!CanBeToken(c))
                break; // a "%" that starts no token is plain text
        }
    }
}

void LocalizationManager::FillParams(std::span<const LocalizeArgument> arguments, const char* tag)
{
    // Tokens are filled in text order; several tokens may share a position, each reading the same
    // argument.
    for (FoundParam& found : found_) {
        InternalParam* param = found.param;
        const int position = param->GetIndex();
        const LocalizeArgument* argument =
            static_cast<std::size_t>(position) < arguments.size() ? &arguments[position] : nullptr;
        const LocalizeArgument::Kind kind = argument != nullptr ? argument->GetKind() : LocalizeArgument::TAG;

        switch (param->GetType()) {
        case InternalParam::STRING:
            if (argument != nullptr && kind == LocalizeArgument::TAG) {
                const std::string_view name = argument->GetTag();
                // A %s argument is a tag looked up through GetText, so a mod override or the "Tag
                // not found" form applies; an empty tag gives empty text and still counts as
                // filled.
                param->Set(name.empty() ? std::u16string() : GetText(std::string(name).c_str()));
                found.filled = true;
            }
            break;
        case InternalParam::GENDER_CHOICE:
            if (argument != nullptr && kind == LocalizeArgument::TAG) {
                const std::string_view name = argument->GetTag();
                // An empty tag leaves the gender choice as Init left it but still counts as
                // filled.
                if (!name.empty())
                    param->Set(GetText(std::string(name).c_str()));
                found.filled = true;
            }
            break;
        case InternalParam::FLOAT:
            if (argument != nullptr && (kind == LocalizeArgument::NUMBER || kind == LocalizeArgument::INTEGER)) {
                // GetNumber widens an INTEGER, so %f accepts 3 as 3.0f; %d below takes integers
                // only.
                param->Set(static_cast<float>(argument->GetNumber()));
                found.filled = true;
            }
            break;
        case InternalParam::INT:
            if (argument != nullptr && kind == LocalizeArgument::INTEGER) {
                param->Set(argument->GetInteger());
                found.filled = true;
            }
            break;
        case InternalParam::TEXT:
            if (argument != nullptr && kind == LocalizeArgument::TEXT) {
                // The text is copied, because the argument's view lives only for this call.
                param->Set(std::u16string(argument->GetText()));
                found.filled = true;
            }
            break;
        }
        const InternalParam::Type type = param->GetType();
        // Only the first string or text parameter at a position is recorded; later tokens at that
        // position do not replace it.
        if ((type == InternalParam::STRING || type == InternalParam::TEXT) && byPosition_[position] == nullptr)
            byPosition_[position] = param;
        if (!found.filled)
            LogMessage(LOG_ERROR, "LocalizationManager::Localize has no argument of the right kind for position %d "
                                  "of tag '%s'.",
                       position, tag != nullptr ? ForLog(tag).c_str() : "");
    }
}

const char16_t* LocalizationManager::BuildFinalString(const std::u16string& text)
{
    CriticalSectionLock lock(Lock());
    // Each thread has its own result, so that no other thread's call overwrites a text that was
    // handed out.
    thread_local std::u16string result;

    std::u16string filled;
    // copied marks how far the text has been taken over; each token's span, from its '%' to its
    // end, is skipped.
    std::size_t copied = 0;
    for (const FoundParam& found : found_) {
        const InternalParam* param = found.param;
        filled.append(text, copied, param->GetStartPos() - copied);
        // An unfilled token adds nothing, so it vanishes from the result.
        if (found.filled)
            filled += param->GetString();
        copied = param->GetEndPos();
    }
    // min keeps a token end that lies past the text from starting the append out of range.
    filled.append(text, std::min(copied, text.size()));

    // Empty parentheses go, also those that only the removal of inner ones leaves empty.
    std::u16string withoutParentheses;
    withoutParentheses.reserve(filled.size());
    // Works like a stack: "a (()) b" loses the inner pair, then the outer, leaving "a  b"; a
    // literal "()" in a text goes too.
    for (const char16_t c : filled) {
        if (c == u')' && !withoutParentheses.empty() && withoutParentheses.back() == u'(')
            withoutParentheses.pop_back();
        else
            withoutParentheses.push_back(c);
    }
    result.clear();
    // Runs of the space character collapse to one, so "a  b" from above becomes "a b"; other
    // whitespace is kept.
    for (const char16_t c : withoutParentheses) {
        if (c == u' ' && !result.empty() && result.back() == u' ')
            continue;
        result.push_back(c);
    }
    return result.c_str();
}

void LocalizationManager::ClearParamBanks()
{
    CriticalSectionLock lock(Lock());
    // Rewinding is enough, since Get calls Init on each parameter as it hands it out again.
    for (auto& [letter, bank] : paramKinds_)
        bank->Clear();
}

const InternalParam* LocalizationManager::GetInternalParam(int position) const
{
    CriticalSectionLock lock(Lock());
    // Positions out of range give null instead of indexing the array.
    return position >= 0 && position < kMaxParams ? byPosition_[position] : nullptr;
}

bool LocalizationManager::CanBeToken(char16_t c)
{
    return (c >= u'0' && c <= u'9') || c == u'+' || c == u'.';
}

bool LocalizationManager::IsSymbolRecognized(char16_t c) const
{
    // Only letters with a pool count, so paramKinds_[c] in FindParamTypes never inserts an entry.
    return paramKinds_.find(c) != paramKinds_.end();
}

int LocalizationManager::GetNumLanguages() const
{
    CriticalSectionLock lock(Lock());
    return static_cast<int>(languageNames_.size());
}

std::string LocalizationManager::GetLanguageTag(int index) const
{
    if (index < 0 || index >= kLanguageTags)
        return {};
    char tag[24];
    // %02d keeps two digits, and the 24 bytes hold the 13 characters plus the terminator.
    std::snprintf(tag, sizeof tag, "tagLanguage%02d", index + 1);
    return tag;
}

std::string LocalizationManager::GetLanguageString(int index) const
{
    CriticalSectionLock lock(Lock());
    return index >= 0 && index < GetNumLanguages() ? languageNames_[index] : std::string();
}

std::string LocalizationManager::GetLanguageString(const std::u16string& displayName)
{
    CriticalSectionLock lock(Lock());
    for (int index = 0; index < GetNumLanguages(); ++index) {
        // Each supported language's display name is rendered through the "SimpleStringFormat" text
        // with its language tag as the %s argument; this rewrites the per-call state and this
        // thread's Localize result, so a text this thread got from Localize earlier is
        // overwritten.
        if (IsLanguageSupported(index) && Localize("SimpleStringFormat", GetLanguageTag(index)) == displayName)
            return languageNames_[index];
    }
    // With no match, language 0 is the answer.
    return languageNames_.empty() ? std::string() : languageNames_[0];
}

int LocalizationManager::GetLanguageNumber(const std::string& name) const
{
    CriticalSectionLock lock(Lock());
    const auto found = std::find(languageNames_.begin(), languageNames_.end(), name);
    return found != languageNames_.end() ? static_cast<int>(found - languageNames_.begin()) : 0;
}

bool LocalizationManager::IsLanguageSupported(int index) const
{
    CriticalSectionLock lock(Lock());
    if (index < 0 || index >= GetNumLanguages())
        return false;
    // Support means only that the language's category 0 file opens; it is closed at once and not
    // read.
    FileSystem* files = Files();
    if (files == nullptr)
        return false;
    File* file = files->OpenFile(GetFilePath(index, 0), FILE_MODE_READ);
    if (file == nullptr)
        return false;
    files->CloseFile(file);
    return true;
}

bool LocalizationManager::IsEnglish() const
{
    CriticalSectionLock lock(Lock());
    // Compared with the stored name, which Load replaces by the fallback language's name when it
    // switches.
    return currentLanguage_ == "English";
}

bool LocalizationManager::IsKorean() const
{
    CriticalSectionLock lock(Lock());
    return currentLanguage_ == "Korean";
}

std::string LocalizationManager::GetCurrentLanguage() const
{
    CriticalSectionLock lock(Lock());
    return currentLanguage_;
}

std::string LocalizationManager::GetFilePath(int category) const
{
    CriticalSectionLock lock(Lock());
    return GetFilePath(currentLanguageIndex_, category);
}

std::string LocalizationManager::GetFilePath(int language, int category) const
{
    if (category < 0 || category >= GetNumFilePaths() || language < 0 ||
        language >= static_cast<int>(languageCodes_.size()))
        return {};
    // Example: language 1, category 0 gives "Text_FR\Dialog.txt".
    return "Text_" + languageCodes_[language] + "\\" + categories_[category] + ".txt";
}

int LocalizationManager::GetNumFilePaths() const
{
    return static_cast<int>(categories_.size());
}

char* LocalizationManager::ToChar(const char16_t* text, char* buffer, int size)
{
    // A null buffer or non-positive size returns the buffer untouched.
    if (buffer == nullptr || size <= 0)
        return buffer;
    const std::string converted = text != nullptr ? Utf16ToCp1252(text) : std::string();
    // Example: size 4 and "Hello" copy "Hel" plus the terminator; the cut counts 8-bit bytes after
    // conversion.
    const std::size_t length = std::min(converted.size(), static_cast<std::size_t>(size - 1));
    std::copy_n(converted.data(), length, buffer);
    buffer[length] = '\0';
    return buffer;
}

std::string LocalizationManager::ToChar(const std::u16string& text)
{
    return Utf16ToCp1252(text);
}

char16_t* LocalizationManager::ToWChar(const char* text, char16_t* buffer, int size)
{
    if (buffer == nullptr || size <= 0)
        return buffer;
    const std::u16string converted = text != nullptr ? Cp1252ToUtf16(text) : std::u16string();
    // The cut counts UTF-16 units, so size 1 always gives an empty text.
    const std::size_t length = std::min(converted.size(), static_cast<std::size_t>(size - 1));
    std::copy_n(converted.data(), length, buffer);
    buffer[length] = u'\0';
    return buffer;
}

std::u16string LocalizationManager::ToWChar(const std::string& text)
{
    return Cp1252ToUtf16(text);
}

} // namespace GAME
