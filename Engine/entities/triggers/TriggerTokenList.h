#pragma once

#include "core/EngineApi.h"
#include "entities/triggers/TriggerToken.h"

#include <memory>
#include <string>
#include <vector>

namespace GAME {

class IOStream;

// The tokens of a level's triggers, in the order they were added. Main thread.
class GAME_API TriggerTokenList {
public:
    // Appends a new token without references unless one of that name exists; null is ignored.
    void AddNewToken(const char* name);
    // The first token of that name leaves the list.
    void RemoveToken(const char* name);
    int GetTokenCount() const { return static_cast<int>(tokens_.size()); }
    // Null out of range.
    TriggerToken* GetToken(int index) const;
    // An empty text out of range.
    const std::string& GetTokenName(int index) const;

    // In a block: "numberOfTokens", then each token (appended when reading). Reading stops at the
    // first token that is not there.
    void StreamProperties(IOStream* stream);

private:
    std::vector<std::unique_ptr<TriggerToken>> tokens_;
};

// Replaces the text at `target` (made by new[], or null) with a copy of `source`; a null source
// gives an empty text. The copy is made before the old text is freed, so the source may be the
// target's own text. Nothing for a null target.
GAME_API void AssignStrings(const char* source, char** target);

} // namespace GAME
