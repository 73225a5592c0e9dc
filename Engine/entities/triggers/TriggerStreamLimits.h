#pragma once

#include "data/streams/IOStream.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace GAME::TriggerStreamLimits {

// Counts read from a stream ("conditionCount", "actionCount", "numberOfTokens",
// "fileReferenceCount") are held to this many entries: a damaged count must not make reading
// loop for ever over a stream that has ended.
inline constexpr int kMaxCount = 65536;

inline int ClampCount(int count)
{
    return std::clamp(count, 0, kMaxCount);
}

// Reads a text property that starts an entry of a list; false when it is not there (the stream
// ended, failed or holds something else), which ends the list.
inline bool ReadEntryName(IOStream& stream, std::string_view property, std::string& value)
{
    if (stream.IsValid() == 0)
        return false;
    // A text of one zero byte marks the property as not read (no class, token or file has that
    // name, so a stream holding it ends the list as well).
    static const std::string kUnread(1, '\0');
    std::string read = kUnread;
    stream.StreamPropertyEx(property, read);
    if (read == kUnread)
        return false;
    value = std::move(read);
    return true;
}

// Reading only: consumes the marker that opens (closes) a block when it is the next property,
// and says whether it was. BeginBlock and EndBlock cannot tell a reader that the marker was
// missing, and EndBlock skips whatever it meets to find one, up to the end of the data.
inline bool OpenBlock(IOStream& stream)
{
    unsigned int marker = 0;
    stream.StreamPropertyEx("begin_block", marker);
    return marker == IOStream::kBeginBlockValue;
}

inline bool CloseBlock(IOStream& stream)
{
    unsigned int marker = 0;
    stream.StreamPropertyEx("end_block", marker);
    return marker == IOStream::kEndBlockValue;
}

} // namespace GAME::TriggerStreamLimits
