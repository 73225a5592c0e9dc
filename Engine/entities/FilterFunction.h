#pragma once

namespace GAME {

// A test that accepts or rejects one object, handed to queries that return a subset. Called on
// the thread of the query that holds it.
template <class T>
class FilterFunction {
public:
    virtual ~FilterFunction() = default;
    virtual bool operator()(const T* object) const = 0;
};

} // namespace GAME
