/*
 * Holds a record's fields as text keyed by field name and parses them on each read. Deserialize
 * fills the table from text of key and value pairs, the form Serialize writes back. Every getter
 * takes lock_, finds the text with Find and converts it, returning the caller's default when the
 * key is absent or does not parse. List fields are ';'-separated and go through MakeTokens, with
 * indexes past the end reading the last element. The Load and Create methods read a field the same
 * way and hand the text to the engine's managers.
 */
#include "data/database/LoadTable.h"

#include "core/Engine.h"
#include "core/objects/Object.h"
#include "core/objects/ObjectManager.h"
#include "data/resources/ResourceManager.h"
#include "entities/effects/EffectResource.h"
#include "graphics/GraphicsEngine.h"

#include "core/text/TextUtilities.h"

#include <algorithm>

namespace GAME {

namespace {

// The two overloads let the templates below pick integer or float parsing by T.
bool ScanNumber(const std::string& text, int& value)
{
    return ScanInt(text, value);
}

bool ScanNumber(const std::string& text, float& value)
{
    return ScanFloat(text, value);
}

// Every element of a field that reads as a number. A lone 0 stands for "no values" in text
// records.
template <class T>
void ParseArray(const std::string* text, std::vector<T>& values)
{
    // The output is cleared first, so a missing key yields an empty list rather than old contents.
    values.clear();
    if (text == nullptr)
        return;
    for (const std::string& element : LoadTable::MakeTokens(*text)) {
        T value{};
        // Elements that fail to parse are dropped, not defaulted: "1;x;3" gives {1, 3}.
        if (ScanNumber(element, value))
            values.push_back(value);
    }
    // Only a single zero is cleared: "0" gives no values, while "0;0" keeps both.
    if (values.size() == 1 && values[0] == T{})
        values.clear();
}

// The element at `index`; an index past the end reads the last element.
template <class T>
T ParseArrayElement(const std::string* text, unsigned int index, T defaultValue)
{
    if (text == nullptr)
        return defaultValue;
    const std::vector<std::string> elements = LoadTable::MakeTokens(*text);
    // An empty value gives no elements and so the default.
    if (elements.empty())
        return defaultValue;
    T value{};
    // For example "5;6;7" at index 10 reads 7; an element that does not parse gives the default.
    return ScanNumber(elements[std::min<std::size_t>(index, elements.size() - 1)], value) ? value : defaultValue;
}

} // namespace

std::vector<std::string> LoadTable::MakeTokens(const std::string& value)
{
    std::vector<std::string> elements;
    std::size_t start = 0;
    // Text between separators is kept even when empty, but nothing after a final ';': "a;;b;"
    // gives "a", "" and "b", and an empty value gives no elements.
    for (std::size_t end = value.find(';'); end != std::string::npos; end = value.find(';', start)) {
        elements.push_back(value.substr(start, end - start));
        start = end + 1;
    }
    if (start < value.size())
        elements.push_back(value.substr(start));
    return elements;
}

// Binary input is ignored and the table is left as it is.
void LoadTable::Deserialize(BinaryReader&) {}

void LoadTable::Deserialize(BasicTextParser<char>& parser)
{
    // Entries are read until the parser's end, each a key token followed by its value, and added
    // under the lock.
    CriticalSectionLock lock(lock_);
    while (!parser.AtEnd()) {
        std::string key = parser.NextToken();
        std::string value = parser.ReadDelimitedToken(',', ',', true);
        values_.emplace(std::move(key), std::move(value));
    }
}

// Writes each entry as key, comma, value, comma, newline in the table's iteration order; a null
// file writes nothing.
void LoadTable::Serialize(std::FILE* file) const
{
    if (file == nullptr)
        return;
    CriticalSectionLock lock(lock_);
    for (const auto& [key, value] : values_) {
        std::fwrite(key.data(), 1, key.size(), file);
        std::fputc(',', file);
        std::fwrite(value.data(), 1, value.size(), file);
        std::fputs(",\n", file);
    }
}

// Takes no lock itself: every caller in this file holds lock_ before calling, and a null key finds
// nothing.
const std::string* LoadTable::Find(const char* key) const
{
    if (key == nullptr)
        return nullptr;
    const auto found = values_.find(key);
    return found != values_.end() ? &found->second : nullptr;
}

const char* LoadTable::GetValue(const std::string& key, const char* defaultValue) const
{
    return GetValue(key.c_str(), defaultValue);
}

const char* LoadTable::GetValue(const char* key, const char* defaultValue) const
{
    CriticalSectionLock lock(lock_);
    const std::string* value = Find(key);
    // A key present with an empty value reads as missing and returns the default.
    return value != nullptr && !value->empty() ? value->c_str() : defaultValue;
}

int LoadTable::GetInt(const std::string& key, int defaultValue) const
{
    return GetInt(key.c_str(), defaultValue);
}

int LoadTable::GetInt(const char* key, int defaultValue) const
{
    CriticalSectionLock lock(lock_);
    const std::string* text = Find(key);
    int value = 0;
    // A value that does not parse as an int gives the default, as does a missing key.
    return text != nullptr && ScanInt(*text, value) ? value : defaultValue;
}

float LoadTable::GetFloat(const std::string& key, float defaultValue) const
{
    return GetFloat(key.c_str(), defaultValue);
}

float LoadTable::GetFloat(const char* key, float defaultValue) const
{
    CriticalSectionLock lock(lock_);
    const std::string* text = Find(key);
    float value = 0.0f;
    return text != nullptr && ScanFloat(*text, value) ? value : defaultValue;
}

bool LoadTable::GetBool(const std::string& key, bool defaultValue) const
{
    return GetBool(key.c_str(), defaultValue);
}

bool LoadTable::GetBool(const char* key, bool defaultValue) const
{
    CriticalSectionLock lock(lock_);
    const std::string* text = Find(key);
    int value = 0;
    // Any non-zero integer is true and zero false; text that does not scan as an integer gives the
    // default.
    return text != nullptr && ScanInt(*text, value) ? value != 0 : defaultValue;
}

void LoadTable::GetArrayInt(const std::string& key, std::vector<int>& values) const
{
    GetArrayInt(key.c_str(), values);
}

void LoadTable::GetArrayInt(const char* key, std::vector<int>& values) const
{
    CriticalSectionLock lock(lock_);
    ParseArray(Find(key), values);
}

int LoadTable::GetArrayInt(const std::string& key, unsigned int index, int defaultValue) const
{
    return GetArrayInt(key.c_str(), index, defaultValue);
}

int LoadTable::GetArrayInt(const char* key, unsigned int index, int defaultValue) const
{
    CriticalSectionLock lock(lock_);
    return ParseArrayElement(Find(key), index, defaultValue);
}

void LoadTable::GetArrayReal(const std::string& key, std::vector<float>& values) const
{
    GetArrayReal(key.c_str(), values);
}

void LoadTable::GetArrayReal(const char* key, std::vector<float>& values) const
{
    CriticalSectionLock lock(lock_);
    ParseArray(Find(key), values);
}

float LoadTable::GetArrayReal(const std::string& key, unsigned int index, float defaultValue) const
{
    return GetArrayReal(key.c_str(), index, defaultValue);
}

float LoadTable::GetArrayReal(const char* key, unsigned int index, float defaultValue) const
{
    CriticalSectionLock lock(lock_);
    return ParseArrayElement(Find(key), index, defaultValue);
}

void LoadTable::GetArrayValue(const std::string& key, std::vector<std::string>& values) const
{
    GetArrayValue(key.c_str(), values);
}

void LoadTable::GetArrayValue(const char* key, std::vector<std::string>& values) const
{
    CriticalSectionLock lock(lock_);
    values.clear();
    // A present key's value is split as MakeTokens does; a missing key leaves the list empty.
    if (const std::string* text = Find(key))
        values = MakeTokens(*text);
}

std::string LoadTable::GetArrayValue(const std::string& key, unsigned int index, const char* defaultValue) const
{
    return GetArrayValue(key.c_str(), index, defaultValue);
}

std::string LoadTable::GetArrayValue(const char* key, unsigned int index, const char* defaultValue) const
{
    CriticalSectionLock lock(lock_);
    const std::string* text = Find(key);
    const std::vector<std::string> elements = text != nullptr ? MakeTokens(*text) : std::vector<std::string>();
    // A missing or empty value gives the default, or "" when the default is null; otherwise the
    // index is clamped to the last element.
    if (elements.empty())
        return defaultValue != nullptr ? defaultValue : "";
    return elements[std::min<std::size_t>(index, elements.size() - 1)];
}

unsigned int LoadTable::GetNumElementsForField(const std::string& key) const
{
    return GetNumElementsForField(key.c_str());
}

unsigned int LoadTable::GetNumElementsForField(const char* key) const
{
    CriticalSectionLock lock(lock_);
    const std::string* text = Find(key);
    if (text == nullptr)
        return 0;
    // Counts separators plus one, so "a;b;c" gives 3 and a present but empty value gives 1, while
    // a missing key gives 0.
    return 1 + static_cast<unsigned int>(std::count(text->begin(), text->end(), ';'));
}

Name LoadTable::CreateName(const char* key) const
{
    // A missing or empty field passes "" to Name::Create.
    return Name::Create(GetValue(key, ""));
}

const EffectResource* LoadTable::LoadResourceEffect(const char* key, unsigned int index) const
{
    // Loads nothing, returning null, when the element is empty or the engine or its effect manager
    // is absent.
    const std::string name = GetArrayValue(key, index, "");
    if (name.empty() || gEngine == nullptr || gEngine->GetEffectResourceManager() == nullptr)
        return nullptr;
    return gEngine->GetEffectResourceManager()->LoadResource(name);
}

const GraphicsTexture* LoadTable::LoadTexture(const char* key, unsigned int index) const
{
    const std::string name = GetArrayValue(key, index, "");
    if (name.empty() || gEngine == nullptr || gEngine->GetGraphicsEngine() == nullptr)
        return nullptr;
    return gEngine->GetGraphicsEngine()->LoadTexture(name);
}

const GraphicsAnim* LoadTable::LoadAnimation(const char* key, unsigned int index) const
{
    // The checks for an empty name and a missing engine are left to LoadAnimationFromFile.
    return LoadAnimationFromFile(GetArrayValue(key, index, "").c_str());
}

const GraphicsAnim* LoadTable::LoadAnimationFromFile(const char* name)
{
    if (name == nullptr || name[0] == '\0' || gEngine == nullptr || gEngine->GetGraphicsEngine() == nullptr)
        return nullptr;
    return gEngine->GetGraphicsEngine()->LoadAnimation(name);
}

const GraphicsMesh* LoadTable::LoadMesh(const char* key, unsigned int index) const
{
    const std::string name = GetArrayValue(key, index, "");
    if (name.empty() || gEngine == nullptr || gEngine->GetGraphicsEngine() == nullptr)
        return nullptr;
    return gEngine->GetGraphicsEngine()->LoadMesh(name);
}

GraphicsShader2* LoadTable::LoadShader2(const char* key, unsigned int index) const
{
    const std::string name = GetArrayValue(key, index, "");
    if (name.empty() || gEngine == nullptr || gEngine->GetGraphicsEngine() == nullptr)
        return nullptr;
    return gEngine->GetGraphicsEngine()->LoadShader2(name);
}

Object* LoadTable::CreateObjectFromFile(const std::string& path)
{
    ObjectManager* objects = ObjectManager::Get();
    Object* object = objects->CreateObjectFromFile(path, 0, true);
    // A created object that is not an Object by IsA is destroyed here and null returned, so
    // callers only see Objects.
    if (object != nullptr && !object->IsA(Object::classInfo)) {
        objects->DestroyObjectEx(object, "Engine/LoadTable", __LINE__);
        return nullptr;
    }
    return object;
}

Object* LoadTable::CreateObjectFromProperty(const char* key) const
{
    const std::string path = GetValue(key, "");
    // An empty or missing field creates nothing.
    return path.empty() ? nullptr : CreateObjectFromFile(path);
}

} // namespace GAME
