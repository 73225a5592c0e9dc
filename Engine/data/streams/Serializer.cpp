/*
 * Keeps a host object's registered properties in order and by name, and writes or reads only those
 * whose value differs from the object's record. Serialize writes a header for each changed
 * property, either its u16 registration number (fast form) or its name and byte size (verbose
 * form), then the value, and ends with a terminator. Deserialize reads headers through GetProperty
 * until the terminator and lets each property read its value. reader_ and writer_ point to the
 * stream of the current call, and Stream uses whichever is set, so the operator<< helpers read
 * during Deserialize and write during Serialize.
 */
#include "data/streams/Serializer.h"

#include "core/system/Log.h"

#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"
#include "data/streams/Property.h"

namespace GAME {

Serializer::Serializer() = default;
Serializer::~Serializer() = default;

void Serializer::Add(std::unique_ptr<Property> property)
{
    // A repeated name replaces the earlier one in byName_, while both stay in properties_ with
    // their own numbers; verbose reads then reach only the later one.
    byName_[property->GetName()] = property.get();
    // A property's fast-form number is its position here, so registration order must be the same
    // when writing and reading.
    properties_.push_back(std::move(property));
}

void Serializer::Register(const std::string& name, std::string& variable)
{
    Add(std::make_unique<StringProperty>(name, variable));
}

void Serializer::Register(const std::string& name, int& variable)
{
    Add(std::make_unique<IntProperty>(name, variable));
}

void Serializer::Register(const std::string& name, unsigned int& variable)
{
    Add(std::make_unique<IntProperty>(name, variable));
}

void Serializer::Register(const std::string& name, float& variable)
{
    Add(std::make_unique<FloatProperty>(name, variable));
}

void Serializer::Register(const std::string& name, bool& variable)
{
    Add(std::make_unique<BoolProperty>(name, variable));
}

bool Serializer::Serialize(const LoadTable& table, BinaryWriter& writer, bool fast) const
{
    writer_ = &writer;
    reader_ = nullptr;
    std::vector<std::size_t> changed;
    // Numbers are collected in ascending order, so changed.back() is the highest one.
    for (std::size_t number = 0; number < properties_.size(); ++number) {
        if (!properties_[number]->MatchesRecord(table))
            changed.push_back(number);
    }
    // The fast form's u16 numbers end at the terminator: a later number would be cut to 16 bits
    // or read as the end, and the variables after it would silently keep their old values.
    if (fast && !changed.empty() && changed.back() >= kFastTerminator) {
        LogMessage(LOG_ERROR, "Serializer: variable %u (\"%s\") cannot be saved in the fast form; nothing saved",
                   static_cast<unsigned int>(changed.back()), properties_[changed.back()]->GetName().c_str());
        return false;
    }
    for (const std::size_t number : changed) {
        const Property& property = *properties_[number];
        // The cast is exact in the fast form, where every number was checked to be below the
        // terminator; the verbose form ignores the number.
        WritePropertyID(fast, static_cast<std::uint16_t>(number), property.GetName(), property.GetSize());
        property.Write(writer);
    }
    // A terminator is written even when nothing changed, so an empty save still reads back as
    // Done.
    WriteTerminator(fast);
    return true;
}

bool Serializer::Deserialize(BinaryReader& reader, bool fast)
{
    reader_ = &reader;
    writer_ = nullptr;
    for (;;) {
        Property* property = nullptr;
        switch (GetProperty(fast, property)) {
        case Header::Done:
            return true;
        case Header::Failed:
            return false;
        case Header::Skipped:
            break;
        case Header::Property:
            // A value cut short stops the loop; properties read before it keep their new values.
            if (!property->Read(reader))
                return false;
            break;
        }
    }
}

void Serializer::WritePropertyID(bool fast, std::uint16_t number, const std::string& name, std::uint32_t size) const
{
    if (fast)
        FastWritePropertyID(number);
    else
        VerboseWritePropertyID(name, size);
}

void Serializer::WriteTerminator(bool fast) const
{
    if (fast)
        FastWriteTerminator();
    else
        VerboseWriteTerminator();
}

void Serializer::VerboseWritePropertyID(const std::string& name, std::uint32_t size) const
{
    writer_->WriteString(name);
    writer_->WriteUInt32(size);
}

void Serializer::VerboseWriteTerminator() const
{
    writer_->WriteString(kVerboseTerminator);
}

void Serializer::FastWritePropertyID(std::uint16_t number) const
{
    writer_->WriteUInt16(number);
}

void Serializer::FastWriteTerminator() const
{
    writer_->WriteUInt16(kFastTerminator);
}

Serializer::Header Serializer::GetProperty(bool fast, Property*& property)
{
    if (!fast)
        return VerboseGetProperty(property);
    const std::uint16_t number = reader_->ReadUInt16();
    if (reader_->HasFailed())
        return Header::Failed;
    // A number beyond the registered properties also ends reading, just as the terminator does.
    if (number == kFastTerminator || number >= properties_.size())
        return Header::Done;
    property = properties_[number].get();
    return Header::Property;
}

Serializer::Header Serializer::VerboseGetProperty(Property*& property)
{
    std::string name;
    if (!reader_->ReadString(name))
        return Header::Failed;
    if (name == kVerboseTerminator)
        return Header::Done;
    const std::uint32_t size = reader_->ReadUInt32();
    // size is checked against the bytes left before the skip below uses it, so a skip cannot move
    // past the data.
    if (reader_->HasFailed() || size > reader_->GetRemaining())
        return Header::Failed;
    const auto found = byName_.find(name);
    // A value of another size than its kind reads (the variable changed type) is skipped too,
    // so the stream stays in step.
    if (found != byName_.end() && found->second->IsValueOfSize(*reader_, size)) {
        property = found->second;
        return Header::Property;
    }
    // An unknown name or a wrong size is skipped by its declared size: size 8 moves the cursor 8
    // bytes, to the next header.
    reader_->Seek(reader_->Tell() + size);
    return Header::Skipped;
}

Serializer& Serializer::Stream(Property& property)
{
    // Serialize and Deserialize each clear the other pointer, so at most one is set; with neither
    // set, nothing happens.
    if (reader_ != nullptr)
        property.Read(*reader_);
    else if (writer_ != nullptr)
        property.Write(*writer_);
    return *this;
}

Serializer& Serializer::operator<<(int& value)
{
    // A nameless temporary property reuses the encoding of its kind for a value outside the
    // registered set; it lives only for this call.
    IntProperty property({}, value);
    return Stream(property);
}

Serializer& Serializer::operator<<(unsigned int& value)
{
    IntProperty property({}, value);
    return Stream(property);
}

Serializer& Serializer::operator<<(float& value)
{
    FloatProperty property({}, value);
    return Stream(property);
}

Serializer& Serializer::operator<<(bool& value)
{
    BoolProperty property({}, value);
    return Stream(property);
}

Serializer& Serializer::operator<<(std::string& value)
{
    StringProperty property({}, value);
    return Stream(property);
}

} // namespace GAME
