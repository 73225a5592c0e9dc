/*
 * Keeps a level's tokens in an owned vector with unique names matched by exact text, and streams
 * them as a counted block. Reading appends tokens until the clamped count is reached, the stream
 * becomes invalid or a token has no name. AssignStrings replaces a C string made by new[].
 */
#include "entities/triggers/TriggerTokenList.h"

#include "data/streams/IOStream.h"
#include "entities/triggers/TriggerStreamLimits.h"

#include <algorithm>
#include <cstring>

namespace GAME {

namespace {

auto FindToken(const std::vector<std::unique_ptr<TriggerToken>>& tokens, const char* name)
{
    // Comparing a std::string with a C string matches byte for byte up to the name's terminator.
    return std::find_if(tokens.begin(), tokens.end(), [name](const auto& token) { return token->GetName() == name; });
}

} // namespace

void TriggerTokenList::AddNewToken(const char* name)
{
    if (name == nullptr || FindToken(tokens_, name) != tokens_.end())
        return;
    tokens_.push_back(std::make_unique<TriggerToken>(name));
}

void TriggerTokenList::RemoveToken(const char* name)
{
    if (name == nullptr)
        return;
    const auto found = FindToken(tokens_, name);
    if (found != tokens_.end())
        tokens_.erase(found);
}

TriggerToken* TriggerTokenList::GetToken(int index) const
{
    return index >= 0 && static_cast<std::size_t>(index) < tokens_.size() ? tokens_[static_cast<std::size_t>(index)].get()
                                                                          : nullptr;
}

const std::string& TriggerTokenList::GetTokenName(int index) const
{
    static const std::string kEmpty;
    const TriggerToken* token = GetToken(index);
    return token != nullptr ? token->GetName() : kEmpty;
}

void TriggerTokenList::StreamProperties(IOStream* stream)
{
    stream->BeginBlock();
    // When reading, count starts at 0, so a failed read of "numberOfTokens" leaves nothing to loop
    // over.
    int count = stream->IsReading() ? 0 : GetTokenCount();
    stream->StreamPropertyEx("numberOfTokens", count);
    if (!stream->IsReading()) {
        for (const auto& token : tokens_)
            token->StreamProperties(stream);
        stream->EndBlock();
        return;
    }
    count = TriggerStreamLimits::ClampCount(count);
    for (int index = 0; index < count && stream->IsValid() != 0; ++index) {
        auto token = std::make_unique<TriggerToken>();
        if (!token->StreamProperties(stream))
            break;
        tokens_.push_back(std::move(token));
    }
    stream->EndBlock();
}

void AssignStrings(const char* source, char** target)
{
    if (target == nullptr)
        return;
    const std::size_t length = source != nullptr ? std::strlen(source) : 0;
    // length + 1 leaves room for the terminator. A null source gives length 0, a one-byte empty
    // text, and no memcpy.
    char* copy = new char[length + 1];
    if (length > 0)
        std::memcpy(copy, source, length);
    copy[length] = '\0';
    delete[] *target;
    *target = copy;
}

} // namespace GAME
