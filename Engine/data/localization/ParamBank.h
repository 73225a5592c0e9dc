#pragma once

#include "core/EngineApi.h"
#include "data/localization/InternalParam.h"

#include <functional>
#include <memory>
#include <vector>

namespace GAME {

// The parameters of one kind that one localized text may use: a fixed pool handed out in order
// and taken back all at once.
class GAME_API ParamBank {
public:
    static constexpr int kSize = 32;

    explicit ParamBank(const std::function<std::unique_ptr<InternalParam>()>& make);
    virtual ~ParamBank();
    ParamBank(const ParamBank&) = delete;
    ParamBank& operator=(const ParamBank&) = delete;

    // The next free parameter, initialised; null when all are in use.
    virtual InternalParam* Get();
    void Clear() { next_ = 0; }

private:
    std::vector<std::unique_ptr<InternalParam>> params_;
    std::size_t next_ = 0;
};

} // namespace GAME
