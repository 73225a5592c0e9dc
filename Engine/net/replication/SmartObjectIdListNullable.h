#pragma once

#include "net/replication/SmartObjectIdList.h"
#include "net/replication/SmartObjectIdNullable.h"

namespace GAME {

// A list of ids each of which may be 0 for "no object". Main thread only.
class GAME_API SmartObjectIdListNullable : public SmartObjectIdList {
public:
    using SmartObjectIdList::SmartObjectIdList;
    using SmartObjectIdList::operator=;

    std::unique_ptr<SmartObjectId> CreateId() override
    {
        return std::make_unique<SmartObjectIdNullable>(GetParent());
    }
};

} // namespace GAME
