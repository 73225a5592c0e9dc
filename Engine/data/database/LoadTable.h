#pragma once

#include "core/EngineApi.h"
#include "core/objects/Name.h"
#include "core/text/BasicTextParser.h"
#include "core/threads/CriticalSection.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace GAME {

class BinaryReader;
class EffectResource;
class GraphicsAnim;
class GraphicsMesh;
class GraphicsShader2;
class GraphicsTexture;
class Object;

// A record: named fields with typed getters that never fail (a missing or unreadable field gives
// the caller's default). This class is the interface every loader uses and the table of records
// stored as text ("key,value," items; array elements separated by ';'); LoadTableBinary
// implements the same interface over database records.
//
// Every getter exists with the key as a string and as constant text. An array index past the
// last element reads the last element. Numbers are read in the C locale.
// Any thread: every operation holds the table's lock.
class GAME_API LoadTable {
public:
    LoadTable() = default;
    virtual ~LoadTable() = default;
    LoadTable(const LoadTable&) = delete;
    LoadTable& operator=(const LoadTable&) = delete;

    // Text tables take nothing from binary data.
    virtual void Deserialize(BinaryReader& reader);
    // Reads "key,value," items to the end of the parser's text; a key given twice keeps its
    // first value.
    virtual void Deserialize(BasicTextParser<char>& parser);
    // Writes "key,value," lines in key order.
    virtual void Serialize(std::FILE* file) const;

    // The value; the default when it is absent or empty. Valid while the table lives.
    virtual const char* GetValue(const std::string& key, const char* defaultValue) const;
    virtual const char* GetValue(const char* key, const char* defaultValue) const;
    virtual int GetInt(const std::string& key, int defaultValue) const;
    virtual int GetInt(const char* key, int defaultValue) const;
    virtual float GetFloat(const std::string& key, float defaultValue) const;
    virtual float GetFloat(const char* key, float defaultValue) const;
    // A number; non-zero is true.
    virtual bool GetBool(const std::string& key, bool defaultValue) const;
    virtual bool GetBool(const char* key, bool defaultValue) const;
    // Every element that reads as a number; a text table's single element 0 gives no elements.
    virtual void GetArrayInt(const std::string& key, std::vector<int>& values) const;
    virtual void GetArrayInt(const char* key, std::vector<int>& values) const;
    virtual int GetArrayInt(const std::string& key, unsigned int index, int defaultValue) const;
    virtual int GetArrayInt(const char* key, unsigned int index, int defaultValue) const;
    virtual void GetArrayReal(const std::string& key, std::vector<float>& values) const;
    virtual void GetArrayReal(const char* key, std::vector<float>& values) const;
    virtual float GetArrayReal(const std::string& key, unsigned int index, float defaultValue) const;
    virtual float GetArrayReal(const char* key, unsigned int index, float defaultValue) const;
    virtual void GetArrayValue(const std::string& key, std::vector<std::string>& values) const;
    virtual void GetArrayValue(const char* key, std::vector<std::string>& values) const;
    // The element's text (possibly empty); the default when the field has no elements.
    virtual std::string GetArrayValue(const std::string& key, unsigned int index, const char* defaultValue) const;
    virtual std::string GetArrayValue(const char* key, unsigned int index, const char* defaultValue) const;
    // 0 when absent.
    virtual unsigned int GetNumElementsForField(const std::string& key) const;
    virtual unsigned int GetNumElementsForField(const char* key) const;

    // The name digest of the field's text (of "" when absent).
    Name CreateName(const char* key) const;

    // The effect resource named by the element at `index` of a field, through the engine's
    // effect resource manager; null for an empty element or without an engine.
    const EffectResource* LoadResourceEffect(const char* key, unsigned int index) const;
    // The texture named by the element at `index` of a field, through the graphics engine (one
    // reference taken); null for an empty element or without a graphics engine.
    const GraphicsTexture* LoadTexture(const char* key, unsigned int index) const;
    // The same for animations.
    const GraphicsAnim* LoadAnimation(const char* key, unsigned int index) const;
    // The animation of that file name; null for a null or empty name or without a graphics
    // engine.
    static const GraphicsAnim* LoadAnimationFromFile(const char* name);
    // The same for a shader.
    GraphicsShader2* LoadShader2(const char* key, unsigned int index) const;
    // The same for a mesh.
    const GraphicsMesh* LoadMesh(const char* key, unsigned int index) const;
    // An object made from a record through the object manager; null when it cannot be made.
    static Object* CreateObjectFromFile(const std::string& path);
    // The same for the record path held by a field; null for an empty value.
    Object* CreateObjectFromProperty(const char* key) const;

    // Splits an array value: every ';' ends an element; the text after the last ';' is an element
    // only when it is not empty.
    static std::vector<std::string> MakeTokens(const std::string& value);

protected:
    // Held by every operation of this table and its subclasses.
    mutable CriticalSection lock_;

private:
    const std::string* Find(const char* key) const;

    std::map<std::string, std::string> values_;
};

} // namespace GAME
