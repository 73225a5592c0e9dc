#pragma once

namespace GAME {

// Lets the caller of a long search stop it. Same thread as the search.
class iQueryCallback {
public:
    // How many search steps pass between two calls of ShouldStop.
    virtual int Frequency() = 0;
    // True when the search should give up (it then returns nothing).
    virtual bool ShouldStop() = 0;

protected:
    ~iQueryCallback() = default;
};

} // namespace GAME
