#pragma once

#include "core/EngineApi.h"

#include <cstddef>
#include <string_view>

namespace GAME {

// What the version service answers: flat text of backslash-separated keys and values
// ("\newver\1\newvername\1.02\dlurl\https://...\lockout\0\fpfileid\0"), keys in any order, each
// value running to the next backslash or the end of the text. Only a reply whose "newver" is a
// number other than 0 reports a new version; then the other values are read (absent ones are 0
// or empty). Values are cut to 255 bytes. Any thread.
struct GAME_API VersionReply {
    static constexpr std::size_t kValueBytes = 256;

    bool newVersion = false;
    bool lockout = false;
    int fpFileId = 0;
    char newVersionName[kValueBytes] = {};
    char downloadUrl[kValueBytes] = {};

    // Reads `length` bytes of reply; the text ends early at a NUL.
    static VersionReply Parse(const char* text, std::size_t length);
    // The value of "\<key>\" into `out` (at most 255 bytes and a NUL); false, `out` empty, when
    // the key is absent.
    static bool ReadValue(std::string_view reply, std::string_view key, char (&out)[kValueBytes]);
    // A value read as a decimal number the way the service writes them: leading blanks, a sign,
    // digits up to the first other character; 0 when there are none, clamped to int.
    static int ValueAsNumber(const char* value);
};

} // namespace GAME
