#pragma once

#include "core/EngineApi.h"

#include <string>
#include <string_view>

namespace GAME {

// One parameter token in the text of a localization tag: "%", modifiers (digits, "+", "."),
// a kind letter, then the argument position in decimal digits (none means 0). The manager takes
// parameters from banks, lets each read its token, fills them from the caller's arguments and
// splices their values into the text. Used under the localization manager's lock.
class GAME_API InternalParam {
public:
    // A gender tag "[xy]" at the start of a text.
    enum Gender : int {
        GENDER_NONE = -1,
        MASCULINE_SINGULAR = 0, // [ms]
        MASCULINE_PLURAL = 1,   // [mp]
        FEMININE_SINGULAR = 2,  // [fs]
        FEMININE_PLURAL = 3,    // [fp]
        NEUTER_SINGULAR = 4,    // [ns]
        NEUTER_PLURAL = 5,      // [np]
    };

    // The kinds, by kind letter.
    enum Type : int {
        STRING = 0,        // s: the text of a tag
        GENDER_CHOICE = 1, // a: the alternative for another parameter's gender
        FLOAT = 2,         // f
        INT = 3,           // d
        TEXT = 4,          // t: a literal 16-bit text
    };

    InternalParam() = default;
    virtual ~InternalParam() = default;
    InternalParam(const InternalParam&) = delete;
    InternalParam& operator=(const InternalParam&) = delete;

    // Ready for a new token: positions 0, then Reset.
    void Init();

    void SetStartPos(unsigned int position) { start_ = position; }
    unsigned int GetStartPos() const { return start_; }
    void SetEndPos(unsigned int position) { end_ = position; }
    unsigned int GetEndPos() const { return end_; }
    void SetIndex(int index) { index_ = index; }
    int GetIndex() const { return index_; }

    // Reads the modifiers from `position` (just after the "%"), checks the kind letter and sets
    // the end just past it. False when the letter is not this kind's or a modifier is wrong.
    virtual bool ParseToken(const std::u16string& text, unsigned int position) = 0;
    // The formatted value.
    virtual std::u16string GetString() const = 0;
    // Each kind keeps the value its kind takes and ignores the others.
    virtual void Set(int) {}
    virtual void Set(float) {}
    virtual void Set(const std::u16string&) {}
    virtual Type GetType() const = 0;
    virtual Gender GetGender() const { return GENDER_NONE; }
    virtual void Reset() = 0;

    // The decimal digits at `position` (0 when there are none); moves the position past them.
    // Large numbers stop growing at kReadIntLimit, which is beyond every limit that applies.
    static int ReadInt(const std::u16string& text, unsigned int& position);
    static constexpr int kReadIntLimit = 1000000;

    // The gender of a tag "[xy]...]" at the start of the text, and in `position` the index
    // just past its first "]". A text that does not start with "[", or has no "]" at all, has no
    // gender tag: none, and the position is not written.
    Gender StringToGender(const std::u16string& text, unsigned int& position) const;
    // The same over a part of a text, without copying it.
    static Gender GenderOfTag(std::u16string_view text, unsigned int& position);

protected:
    // Sets the end just past `position` and answers whether the kind letter stands there.
    bool EndAtLetter(const std::u16string& text, unsigned int position, char16_t letter);

private:
    unsigned int start_ = static_cast<unsigned int>(-1);
    unsigned int end_ = static_cast<unsigned int>(-1);
    int index_ = -1;
};

} // namespace GAME
