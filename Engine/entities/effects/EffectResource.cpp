/*
 * Turns a loaded effect file into an EffectData owned by the resource. Initialize parses into a
 * fresh object and keeps it only when parsing succeeds. Every other path leaves data_ empty, and
 * GetEffectData then returns null: unreadable input, a failed parse, default initialization and
 * destruction.
 */
#include "entities/effects/EffectResource.h"

#include "core/system/Log.h"
#include "entities/effects/EffectData.h"

namespace GAME {

EffectResource::EffectResource(BaseResourceManager* manager, const std::string& fileName) : Resource(manager, fileName)
{
}

EffectResource::~EffectResource() = default;

Resource::InitResult EffectResource::Initialize(const void* data, int size)
{
    // Built aside, so a failed parse never replaces data_ with a partly read effect.
    auto effect = std::make_unique<EffectData>();
    if (data == nullptr || size <= 0) {
        LogMessage(LOG_ERROR, "Effect file '%s' could not be read.", GetFileName().c_str());
        data_.reset();
        return INIT_INVALID_DATA;
    }
    // The effect's own line says what is wrong, and where.
    if (!effect->BufferLoad(data, static_cast<std::size_t>(size), GetFileName())) {
        data_.reset();
        return INIT_INVALID_DATA;
    }
    data_ = std::move(effect);
    return INIT_SUCCESS;
}

void EffectResource::InitializeDefault()
{
    data_.reset();
}

void EffectResource::Destroy()
{
    data_.reset();
}

const EffectData* EffectResource::GetEffectData() const
{
    // The load runs before the pointer is read, so data_ reflects the finished load.
    EnsureAvailable();
    MarkAsUsed();
    return data_.get();
}

} // namespace GAME
