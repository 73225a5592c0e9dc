#pragma once

#include "core/EngineApi.h"
#include "core/threads/CriticalSection.h"

#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace GAME {

class InternalParam;
class ParamBank;

// One argument of LocalizationManager::Localize. It carries its kind, so that the text, which
// comes from game and mod data, cannot make the manager read an argument as something it is
// not. It refers to the caller's text and lives for one call.
class GAME_API LocalizeArgument {
public:
    enum Kind {
        TAG,     // 8-bit tag, for %s and %a
        NUMBER,  // for %f
        INTEGER, // for %d (and %f)
        TEXT,    // 16-bit text, for %t
    };

    LocalizeArgument(const char* tag) : kind_(TAG), tag_(tag != nullptr ? tag : "") {}
    LocalizeArgument(const std::string& tag) : kind_(TAG), tag_(tag) {}
    LocalizeArgument(double value) : kind_(NUMBER), number_(value) {}
    LocalizeArgument(float value) : kind_(NUMBER), number_(value) {}
    template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
                                            !std::is_same_v<T, char16_t>,
                                        int> = 0>
    LocalizeArgument(T value) : kind_(INTEGER), integer_(static_cast<int>(value))
    {
    }
    LocalizeArgument(const char16_t* text) : kind_(TEXT), text_(text != nullptr ? text : u"") {}
    LocalizeArgument(const std::u16string& text) : kind_(TEXT), text_(text) {}

    Kind GetKind() const { return kind_; }
    std::string_view GetTag() const { return tag_; }
    double GetNumber() const { return kind_ == INTEGER ? integer_ : number_; }
    int GetInteger() const { return integer_; }
    std::u16string_view GetText() const { return text_; }

private:
    Kind kind_;
    std::string_view tag_;
    double number_ = 0.0;
    int integer_ = 0;
    std::u16string_view text_;
};

// The text shown to the player, addressed by tag, for the current language: one text file per
// category ("Text_" + language code + "\" + category + ".txt") and the mod's "Text\modStrings.txt",
// whose entries come first. Files are UTF-16 little-endian after the bytes FF FE, otherwise
// 8-bit Windows-1252; each line is tag=text. Localize fills parameter tokens in a text from the
// caller's arguments.
//
// A process-wide singleton, made on first use; every member holds one lock, so any thread may use
// it. The text Localize returns belongs to the calling thread.
class GAME_API LocalizationManager {
public:
    static constexpr int kMaxParams = 32;

    static LocalizationManager* Instance();
    static void Destroy();

    // Reads the language's category files. A language whose "Dialog" file is missing gives way
    // to the first language whose file is there. Empties the mod strings too.
    virtual void Load(const std::string& language);
    virtual void LoadModStrings();

    // The text of `tag` with its parameter tokens filled from the arguments, argument i for
    // position i: a tag for %s and %a, a number for %f, an integer for %d (or %f), a 16-bit text
    // for %t. A token without an argument of its kind is left empty (and logged). The text stays
    // valid until this thread's next Localize.
    template <class... Args>
    const char16_t* Localize(const char* tag, const Args&... args)
    {
        if constexpr (sizeof...(Args) == 0) {
            return LocalizeArguments(tag, {});
        } else {
            const LocalizeArgument list[] = {LocalizeArgument(args)...};
            return LocalizeArguments(tag, list);
        }
    }
    virtual const char16_t* LocalizeArguments(const char* tag, std::span<const LocalizeArgument> arguments);

    // One line of a text file: the tag before the first "=", the text after it. The first
    // entry of a tag wins.
    virtual void AddTagToMap(const std::u16string& line, const std::string& path, bool modTable);
    virtual void AddTagToMap(const std::string& line, const std::string& path, bool modTable);

    // The text of a tag without parameters: the mod's strings first. An unknown tag gives the
    // tag itself, after "Tag not found: " while tag errors are shown.
    std::u16string GetText(const char* tag);
    void ShowTagErrors(bool show);

    int GetNumLanguages() const;
    // The tag of a language's display name: "tagLanguage01" for index 0 to "tagLanguage19" for
    // 18; empty for any other index.
    std::string GetLanguageTag(int index) const;
    // The language's name; empty past the table.
    std::string GetLanguageString(int index) const;
    // The name of the installed language whose display name (through "SimpleStringFormat") is
    // `displayName`; language 0's name when none is.
    std::string GetLanguageString(const std::u16string& displayName);
    // The index of a language name, 0 when it is not in the table.
    int GetLanguageNumber(const std::string& name) const;
    // Whether the language's "Dialog" file can be opened.
    bool IsLanguageSupported(int index) const;
    bool IsEnglish() const;
    bool IsKorean() const;
    std::string GetCurrentLanguage() const;

    // Conversions between 16-bit text and 8-bit Windows-1252 text. The buffer forms cut the text
    // to the buffer (always terminated) and return the buffer.
    static char* ToChar(const char16_t* text, char* buffer, int size);
    static std::string ToChar(const std::u16string& text);
    static char16_t* ToWChar(const char* text, char16_t* buffer, int size);
    static std::u16string ToWChar(const std::string& text);

    // The string or text parameter of the current Localize at an argument position; null when
    // there is none. Gender choices ask it for the gender they depend on.
    const InternalParam* GetInternalParam(int position) const;

protected:
    LocalizationManager();
    virtual ~LocalizationManager();

    void ClearTagMap();
    // The file of a text category for the current language; empty past the categories.
    std::string GetFilePath(int category) const;
    int GetNumFilePaths() const;

private:
    struct FoundParam {
        InternalParam* param;
        bool filled; // from an argument of its kind
    };

    static CriticalSection& Lock();
    // Digits, "+" and ".": the characters between "%" and a kind letter.
    static bool CanBeToken(char16_t c);
    // A kind letter: s, a, f, d or t.
    bool IsSymbolRecognized(char16_t c) const;

    std::string GetFilePath(int language, int category) const;
    void SetUpLanguages();
    // Opens, checks and reads one text file into a table.
    void LoadTextFile(const std::string& path, bool modTable);
    void AddLines(const unsigned char* bytes, std::size_t size, const std::string& path, bool modTable);
    void AddTag(std::string tag, std::u16string text, const std::string& path, bool modTable, int duplicatePriority);
    // Finds the tokens of a text, in order; stops at a bad one.
    void FindParamTypes(const std::u16string& text);
    void FillParams(std::span<const LocalizeArgument> arguments, const char* tag);
    // Splices the values into the text, in this thread's result text.
    const char16_t* BuildFinalString(const std::u16string& text);
    void ClearParamBanks();

    std::string currentLanguage_;
    int currentLanguageIndex_ = 0;
    std::map<std::string, std::u16string> tags_;
    std::map<std::string, std::u16string> modTags_;
    std::map<char16_t, std::unique_ptr<ParamBank>> paramKinds_;
    bool showTagErrors_ = true;
    std::vector<std::string> categories_;
    std::vector<FoundParam> found_;
    std::array<const InternalParam*, kMaxParams> byPosition_{};
    std::vector<std::string> languageNames_;
    std::vector<std::string> languageCodes_;
};

} // namespace GAME
