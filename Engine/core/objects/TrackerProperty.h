#pragma once

#include "core/EngineApi.h"

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace GAME {

// One named statistic of the tracker: a single value or a list of int, real or string values.
// Owned and guarded by the tracker.
class GAME_API TrackerProperty {
public:
    enum Type : int {
        TYPE_INT = 0,
        TYPE_INT_LIST = 1,
        TYPE_REAL = 2,
        TYPE_REAL_LIST = 3,
        TYPE_STRING = 4,
        TYPE_STRING_LIST = 5,
    };

    explicit TrackerProperty(Type type) : type_(type) {}
    virtual ~TrackerProperty() = default;
    TrackerProperty(const TrackerProperty&) = delete;
    TrackerProperty& operator=(const TrackerProperty&) = delete;

    // 0 for a single value, else the number of elements.
    virtual unsigned int GetCount() const = 0;
    // The value as text: numbers in the C locale, list elements joined by ",".
    virtual void Write(std::ostream& stream) const = 0;
    // Zero, the empty string, or no elements.
    virtual void Reset() = 0;
    void ToString(std::string& out) const;

    Type GetType() const { return type_; }

private:
    const Type type_;
};

// A single value of type T.
template <class T, TrackerProperty::Type kType>
class GAME_API TrackerValueProperty final : public TrackerProperty {
public:
    static constexpr Type kTypeNumber = kType;

    explicit TrackerValueProperty(T value = T()) : TrackerProperty(kType), value_(std::move(value)) {}

    unsigned int GetCount() const override { return 0; }
    void Write(std::ostream& stream) const override { stream << value_; }
    void Reset() override { value_ = T(); }

    T& Value() { return value_; }
    const T& Value() const { return value_; }

private:
    T value_;
};

// A list of values of type T.
template <class T, TrackerProperty::Type kType>
class GAME_API TrackerListProperty final : public TrackerProperty {
public:
    static constexpr Type kTypeNumber = kType;

    TrackerListProperty() : TrackerProperty(kType) {}

    unsigned int GetCount() const override { return static_cast<unsigned int>(values_.size()); }
    void Write(std::ostream& stream) const override
    {
        for (std::size_t i = 0; i < values_.size(); ++i) {
            if (i > 0)
                stream << ',';
            stream << values_[i];
        }
    }
    void Reset() override { values_.clear(); }

    std::vector<T>& Values() { return values_; }
    const std::vector<T>& Values() const { return values_; }

private:
    std::vector<T> values_;
};

using TrackerIntProperty = TrackerValueProperty<int, TrackerProperty::TYPE_INT>;
using TrackerIntListProperty = TrackerListProperty<int, TrackerProperty::TYPE_INT_LIST>;
using TrackerRealProperty = TrackerValueProperty<float, TrackerProperty::TYPE_REAL>;
using TrackerRealListProperty = TrackerListProperty<float, TrackerProperty::TYPE_REAL_LIST>;
using TrackerStringProperty = TrackerValueProperty<std::string, TrackerProperty::TYPE_STRING>;
using TrackerStringListProperty = TrackerListProperty<std::string, TrackerProperty::TYPE_STRING_LIST>;

} // namespace GAME
