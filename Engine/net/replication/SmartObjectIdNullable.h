#pragma once

#include "net/replication/SmartObjectId.h"

namespace GAME {

// An object id that may be 0 for "no object". Main thread only.
class GAME_API SmartObjectIdNullable : public SmartObjectId {
public:
    using SmartObjectId::SmartObjectId;
    using SmartObjectId::operator=;

    bool IsNullAllowed() const override { return true; }
};

} // namespace GAME
