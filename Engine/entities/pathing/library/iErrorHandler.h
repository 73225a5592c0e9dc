#pragma once

namespace GAME {

// Told of every error the path-finding library meets. The library stays usable after a report
// and returns a safe failure (null, false, no position) from the call that failed.
// Called on whichever thread made the failing call.
class iErrorHandler {
public:
    enum Action { ABORT = 0, BREAK = 1, CONTINUE = 2 };

    // `type` names the kind of error ("Error", "Fatal"); the answer is one of Action.
    virtual int Handle(const char* type, const char* description) = 0;

protected:
    ~iErrorHandler() = default;
};

} // namespace GAME
