/*
 * Loads a database record's typed fields and answers the LoadTable getters from them. Deserialize
 * walks the payload twice: first to count values per type and find where the last complete field
 * ends, then to append each field's values to the array of its type and map its name id to a Field
 * in fieldMap_. Each getter turns its key into an archive string id with KeyId, finds the field,
 * checks its type and that it has values, then reads from that type's array. String values stay
 * ids and are resolved through the archive on every read. Each read and Serialize holds lock_
 * while it touches the arrays.
 */
#include "data/database/LoadTableBinary.h"

#include "core/text/TextUtilities.h"
#include "data/database/DatabaseArchive.h"
#include "data/streams/BinaryReader.h"

#include <algorithm>
#include <cstring>

namespace GAME {

namespace {

// Assembles a little-endian word byte by byte, so the result does not depend on host byte order or
// on the payload's alignment; bytes 01 02 00 00 give 0x201 = 513.
std::uint32_t WordAt(const std::uint8_t* bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// Clamps an index to the last element: index 5 with count 3 gives 2. Callers pass only fields that
// FindField(nameId, type) accepted, so count is at least 1 and count - 1 cannot wrap.
std::size_t Last(unsigned int index, std::uint32_t count)
{
    return std::min<std::size_t>(index, count - 1);
}

} // namespace

// The table does not own this archive; sharedArchive_ stays empty.
LoadTableBinary::LoadTableBinary(DatabaseArchive* archive) : archive_(archive) {}

// archive_ is declared before sharedArchive_, so archive.get() is read before the shared pointer
// is moved away.
LoadTableBinary::LoadTableBinary(std::shared_ptr<DatabaseArchive> archive)
    : archive_(archive.get()), sharedArchive_(std::move(archive))
{
}

void LoadTableBinary::Deserialize(BinaryReader& reader)
{
    CriticalSectionLock lock(lock_);
    // The reader is moved to its end, so the rest of its data counts as consumed even when
    // trailing bytes hold no complete field.
    const std::uint8_t* const payload = reader.GetData() + reader.Tell();
    const std::size_t size = reader.GetRemaining();
    reader.Seek(reader.GetSize());

    // First pass: count fields and values, and find where the whole fields end.
    std::size_t counts[4] = {0, 0, 0, 0};
    std::size_t fieldCount = 0;
    std::size_t end = 0;
    // At least a full 8-byte header must remain before a field is considered.
    while (size - end >= 8) {
        const std::uint32_t header = WordAt(payload + end);
        const std::size_t count = header >> 16;
        // The count has only 16 bits, so count * 4 cannot overflow. With 20 bytes left and a count
        // of 4, the 16 value bytes exceed the 12 after the header, and the scan stops there.
        if (count * 4 > size - end - 8)
            break;
        const std::uint32_t type = header & 0xFFFF;
        // A field of an unknown type is stepped over below but is not counted or stored.
        if (type <= FIELD_BOOL) {
            counts[type] += count;
            ++fieldCount;
        }
        end += 8 + count * 4;
    }

    // Second pass: copy the values after those already held and file the fields.
    ints_.reserve(ints_.size() + counts[FIELD_INT]);
    floats_.reserve(floats_.size() + counts[FIELD_FLOAT]);
    stringIds_.reserve(stringIds_.size() + counts[FIELD_STRING]);
    bools_.reserve(bools_.size() + counts[FIELD_BOOL]);
    fields_.clear();
    fields_.reserve(fieldCount);
    fieldMap_.Initialize(static_cast<unsigned int>(fieldCount / 2), static_cast<unsigned int>(fieldCount));
    // Only [0, end) is walked, and the first pass checked every field there, so each read below
    // stays inside the payload.
    for (std::size_t position = 0; position < end;) {
        const std::uint32_t header = WordAt(payload + position);
        const auto type = static_cast<FieldType>(header & 0xFFFF);
        const std::uint32_t count = header >> 16;
        const std::uint32_t nameId = WordAt(payload + position + 4);
        const std::uint8_t* values = payload + position + 8;
        // The position advances before the type check, so skipped fields are still stepped over.
        position += 8 + std::size_t{count} * 4;
        if (type > FIELD_BOOL)
            continue;
        // first stays 0 for a field with no values; FindField(nameId, type) rejects such a field,
        // so that 0 is never used as an index.
        Field field{nameId, type, 0, count};
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t word = WordAt(values + 4 * i);
            switch (type) {
            case FIELD_INT:
                // first is the array's size before the first push, so a field's values occupy
                // first .. first + count - 1: with 10 ints held, a 3-int field gets first 10 and
                // values 10 to 12.
                if (i == 0)
                    field.first = static_cast<std::uint32_t>(ints_.size());
                ints_.push_back(static_cast<std::int32_t>(word));
                break;
            case FIELD_FLOAT: {
                if (i == 0)
                    field.first = static_cast<std::uint32_t>(floats_.size());
                float value;
                // Copies the word's bits into a float instead of casting a pointer.
                std::memcpy(&value, &word, sizeof value);
                floats_.push_back(value);
                break;
            }
            case FIELD_STRING:
                if (i == 0)
                    field.first = static_cast<std::uint32_t>(stringIds_.size());
                stringIds_.push_back(word);
                break;
            case FIELD_BOOL:
                if (i == 0)
                    field.first = static_cast<std::uint32_t>(bools_.size());
                // Any non-zero word is stored as true.
                bools_.push_back(word != 0);
                break;
            }
        }
        // A later field of the same name is found first.
        fieldMap_.Insert(nameId, fields_.size());
        fields_.push_back(field);
    }
}

std::uint32_t LoadTableBinary::KeyId(const char* key) const
{
    // Without an archive or with a null key the id is kNoString, which FindField treats as an
    // absent field.
    return archive_ != nullptr && key != nullptr ? archive_->FindConstString(key) : DatabaseArchive::kNoString;
}

std::uint32_t LoadTableBinary::KeyId(const std::string& key) const
{
    return archive_ != nullptr ? archive_->FindString(key) : DatabaseArchive::kNoString;
}

const LoadTableBinary::Field* LoadTableBinary::FindField(std::uint32_t nameId) const
{
    // kNoString is refused before the hash lookup.
    if (nameId == DatabaseArchive::kNoString)
        return nullptr;
    const PointerHashMap::Entry* entry = fieldMap_.Find(nameId);
    return entry != nullptr ? &fields_[entry->value] : nullptr;
}

const LoadTableBinary::Field* LoadTableBinary::FindField(std::uint32_t nameId, FieldType type) const
{
    const Field* field = FindField(nameId);
    // A field of another type, or one with no values, gives null, so the getter returns its
    // default instead of converting.
    return field != nullptr && field->type == type && field->count > 0 ? field : nullptr;
}

int LoadTableBinary::IntAt(std::uint32_t nameId, unsigned int index, int defaultValue) const
{
    CriticalSectionLock lock(lock_);
    const Field* field = FindField(nameId, FIELD_INT);
    return field != nullptr ? ints_[field->first + Last(index, field->count)] : defaultValue;
}

float LoadTableBinary::FloatAt(std::uint32_t nameId, unsigned int index, float defaultValue) const
{
    CriticalSectionLock lock(lock_);
    const Field* field = FindField(nameId, FIELD_FLOAT);
    return field != nullptr ? floats_[field->first + Last(index, field->count)] : defaultValue;
}

bool LoadTableBinary::BoolAt(std::uint32_t nameId, bool defaultValue) const
{
    CriticalSectionLock lock(lock_);
    const Field* field = FindField(nameId, FIELD_BOOL);
    // Only the first value of a bool field is read; there is no index.
    return field != nullptr ? static_cast<bool>(bools_[field->first]) : defaultValue;
}

const char* LoadTableBinary::TextAt(std::uint32_t nameId, unsigned int index) const
{
    CriticalSectionLock lock(lock_);
    const Field* field = FindField(nameId, FIELD_STRING);
    // Null here makes the public getters substitute their default; GetString may also return null,
    // and callers handle that the same way.
    if (field == nullptr || archive_ == nullptr)
        return nullptr;
    return archive_->GetString(stringIds_[field->first + Last(index, field->count)]);
}

void LoadTableBinary::Ints(std::uint32_t nameId, std::vector<int>& values) const
{
    CriticalSectionLock lock(lock_);
    values.clear();
    if (const Field* field = FindField(nameId, FIELD_INT))
        values.assign(ints_.begin() + field->first, ints_.begin() + field->first + field->count);
}

void LoadTableBinary::Floats(std::uint32_t nameId, std::vector<float>& values) const
{
    CriticalSectionLock lock(lock_);
    values.clear();
    if (const Field* field = FindField(nameId, FIELD_FLOAT))
        values.assign(floats_.begin() + field->first, floats_.begin() + field->first + field->count);
}

void LoadTableBinary::Texts(std::uint32_t nameId, std::vector<std::string>& values) const
{
    CriticalSectionLock lock(lock_);
    values.clear();
    const Field* field = FindField(nameId, FIELD_STRING);
    if (field == nullptr || archive_ == nullptr)
        return;
    for (std::uint32_t i = 0; i < field->count; ++i) {
        const char* text = archive_->GetString(stringIds_[field->first + i]);
        // An id the archive does not resolve becomes an empty string, keeping one entry per stored
        // value.
        values.emplace_back(text != nullptr ? text : "");
    }
}

unsigned int LoadTableBinary::Count(std::uint32_t nameId) const
{
    CriticalSectionLock lock(lock_);
    // The untyped lookup counts a field of any type, including one with zero values.
    const Field* field = FindField(nameId);
    return field != nullptr ? field->count : 0;
}

const char* LoadTableBinary::GetValue(const std::string& key, const char* defaultValue) const
{
    const char* text = TextAt(KeyId(key), 0);
    return text != nullptr ? text : defaultValue;
}

const char* LoadTableBinary::GetValue(const char* key, const char* defaultValue) const
{
    const char* text = TextAt(KeyId(key), 0);
    return text != nullptr ? text : defaultValue;
}

int LoadTableBinary::GetInt(const std::string& key, int defaultValue) const
{
    return IntAt(KeyId(key), 0, defaultValue);
}

int LoadTableBinary::GetInt(const char* key, int defaultValue) const
{
    return IntAt(KeyId(key), 0, defaultValue);
}

float LoadTableBinary::GetFloat(const std::string& key, float defaultValue) const
{
    return FloatAt(KeyId(key), 0, defaultValue);
}

float LoadTableBinary::GetFloat(const char* key, float defaultValue) const
{
    return FloatAt(KeyId(key), 0, defaultValue);
}

bool LoadTableBinary::GetBool(const std::string& key, bool defaultValue) const
{
    return BoolAt(KeyId(key), defaultValue);
}

bool LoadTableBinary::GetBool(const char* key, bool defaultValue) const
{
    return BoolAt(KeyId(key), defaultValue);
}

void LoadTableBinary::GetArrayInt(const std::string& key, std::vector<int>& values) const
{
    Ints(KeyId(key), values);
}

void LoadTableBinary::GetArrayInt(const char* key, std::vector<int>& values) const
{
    Ints(KeyId(key), values);
}

int LoadTableBinary::GetArrayInt(const std::string& key, unsigned int index, int defaultValue) const
{
    return IntAt(KeyId(key), index, defaultValue);
}

int LoadTableBinary::GetArrayInt(const char* key, unsigned int index, int defaultValue) const
{
    return IntAt(KeyId(key), index, defaultValue);
}

void LoadTableBinary::GetArrayReal(const std::string& key, std::vector<float>& values) const
{
    Floats(KeyId(key), values);
}

void LoadTableBinary::GetArrayReal(const char* key, std::vector<float>& values) const
{
    Floats(KeyId(key), values);
}

float LoadTableBinary::GetArrayReal(const std::string& key, unsigned int index, float defaultValue) const
{
    return FloatAt(KeyId(key), index, defaultValue);
}

float LoadTableBinary::GetArrayReal(const char* key, unsigned int index, float defaultValue) const
{
    return FloatAt(KeyId(key), index, defaultValue);
}

void LoadTableBinary::GetArrayValue(const std::string& key, std::vector<std::string>& values) const
{
    Texts(KeyId(key), values);
}

void LoadTableBinary::GetArrayValue(const char* key, std::vector<std::string>& values) const
{
    Texts(KeyId(key), values);
}

std::string LoadTableBinary::GetArrayValue(const std::string& key, unsigned int index, const char* defaultValue) const
{
    const char* text = TextAt(KeyId(key), index);
    // A null default gives an empty string rather than constructing a std::string from null.
    return text != nullptr ? text : (defaultValue != nullptr ? defaultValue : "");
}

std::string LoadTableBinary::GetArrayValue(const char* key, unsigned int index, const char* defaultValue) const
{
    const char* text = TextAt(KeyId(key), index);
    return text != nullptr ? text : (defaultValue != nullptr ? defaultValue : "");
}

unsigned int LoadTableBinary::GetNumElementsForField(const std::string& key) const
{
    return Count(KeyId(key));
}

unsigned int LoadTableBinary::GetNumElementsForField(const char* key) const
{
    return Count(KeyId(key));
}

void LoadTableBinary::Serialize(std::FILE* file) const
{
    // A null file returns before the lock is taken.
    if (file == nullptr)
        return;
    CriticalSectionLock lock(lock_);
    // Fields are written in the hash map's iteration order.
    for (const PointerHashMap::Entry* entry = fieldMap_.GetNext(nullptr); entry != nullptr;
         entry = fieldMap_.GetNext(entry)) {
        // A field shadowed by a later one of the same name is not the table's.
        if (fieldMap_.Find(entry->key) != entry)
            continue;
        const Field& field = fields_[entry->value];
        const char* name = archive_ != nullptr ? archive_->GetString(field.nameId) : nullptr;
        std::string value;
        // A field with no values is written with an empty value; otherwise only its first value is
        // written.
        if (field.count > 0) {
            switch (field.type) {
            case FIELD_INT:
                value = IntToString(ints_[field.first]);
                break;
            case FIELD_FLOAT:
                value = FloatToFixedString(floats_[field.first]);
                break;
            case FIELD_STRING: {
                const char* text = archive_ != nullptr ? archive_->GetString(stringIds_[field.first]) : nullptr;
                value = text != nullptr ? text : "";
                break;
            }
            case FIELD_BOOL:
                // Bools are written as "1" and "0", which a text table's GetBool reads back as the
                // same values.
                value = bools_[field.first] ? "1" : "0";
                break;
            }
        }
        // A name the archive cannot resolve is written as an empty key.
        std::fprintf(file, "%s,%s,\n", name != nullptr ? name : "", value.c_str());
    }
}

} // namespace GAME
