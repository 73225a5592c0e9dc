/*
 * Writes or reads one token as a block holding its name and its file references. When reading, a
 * missing name or reference ends the read early, and EndBlock still consumes the rest of the
 * block.
 */
#include "entities/triggers/TriggerToken.h"

#include "data/streams/IOStream.h"
#include "entities/triggers/TriggerStreamLimits.h"

namespace GAME {

const std::string& TriggerToken::GetFileReference(int index) const
{
    // A static empty text lets the out-of-range case return a reference that stays valid after the
    // call.
    static const std::string kEmpty;
    return index >= 0 && static_cast<std::size_t>(index) < fileReferences_.size()
               ? fileReferences_[static_cast<std::size_t>(index)]
               : kEmpty;
}

bool TriggerToken::StreamProperties(IOStream* stream)
{
    stream->BeginBlock();
    if (!stream->IsReading()) {
        stream->StreamPropertyEx("name", name_);
        int count = GetFileReferenceCount();
        stream->StreamPropertyEx("fileReferenceCount", count);
        for (std::string& reference : fileReferences_)
            stream->StreamPropertyEx("fileReference", reference);
        stream->EndBlock();
        return true;
    }
    const bool present = TriggerStreamLimits::ReadEntryName(*stream, "name", name_);
    int count = 0;
    stream->StreamPropertyEx("fileReferenceCount", count);
    // Without a name, the count is discarded and no references are read. A present count of -5
    // becomes 0, and 100000 becomes 65536.
    count = present ? TriggerStreamLimits::ClampCount(count) : 0;
    for (int index = 0; index < count; ++index) {
        std::string reference;
        if (!TriggerStreamLimits::ReadEntryName(*stream, "fileReference", reference))
            break;
        fileReferences_.push_back(std::move(reference));
    }
    stream->EndBlock();
    return present;
}

} // namespace GAME
