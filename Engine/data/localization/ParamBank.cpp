/*
 * Pools ParamBank::kSize parameters of one kind, built up front by the factory; Get hands them out
 * in order, each reset by Init, while the bank keeps ownership.
 */
#include "data/localization/ParamBank.h"

namespace GAME {

ParamBank::ParamBank(const std::function<std::unique_ptr<InternalParam>()>& make)
{
    params_.reserve(kSize);
    for (int i = 0; i < kSize; ++i)
        params_.push_back(make());
}

ParamBank::~ParamBank() = default;

InternalParam* ParamBank::Get()
{
    if (next_ >= params_.size())
        return nullptr;
    InternalParam* param = params_[next_++].get();
    param->Init();
    return param;
}

} // namespace GAME
