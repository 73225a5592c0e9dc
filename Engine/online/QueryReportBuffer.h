#pragma once

#include "core/EngineApi.h"

#include <cstddef>
#include <cstdint>

namespace GAME {

// One packet of the reporting protocol being built: at most 1400 bytes. Appends never write past
// the end; an append that does not fit whole marks the buffer as overflowed, so that a builder can
// take the packet back to an earlier length and lay it out otherwise. One thread at a time.
class GAME_API QueryReportBuffer {
public:
    static constexpr int kCapacity = 1400;

    const unsigned char* Data() const { return data_; }
    int Length() const { return length_; }
    int Room() const { return kCapacity - length_; }
    bool Overflowed() const { return overflowed_; }

    void Clear();
    // Back to an earlier length, overflow forgotten.
    void Truncate(int length);

    // The text and its NUL. When less room is left, as much as fits is copied and the last byte
    // is forced to NUL; false only when no room was left at all.
    bool AppendText(const char* text);
    // Whole or nothing: false (and the overflow mark) when the bytes do not fit.
    bool AppendBytes(const void* bytes, std::size_t count);
    bool AppendByte(unsigned char value) { return AppendBytes(&value, 1); }
    bool AppendBigEndian16(std::uint16_t value);
    // Overwrites a byte already written.
    void SetByte(int offset, unsigned char value);

private:
    unsigned char data_[kCapacity] = {};
    int length_ = 0;
    bool overflowed_ = false;
};

// What a host's value callbacks call to give a value: the text and its NUL, cut to fit (with the
// last byte forced to NUL); 0 when no room was left at all, else 1.
GAME_API int QueryReportAppendText(QueryReportBuffer* buffer, const char* text);
// Wide text, converted to UTF-8 (up to 4095 bytes) first.
GAME_API int QueryReportAppendTextW(QueryReportBuffer* buffer, const char16_t* text);
// The value in decimal.
GAME_API int QueryReportAppendInt(QueryReportBuffer* buffer, int value);

} // namespace GAME
