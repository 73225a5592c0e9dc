#pragma once

#include "OnlineServers/ReportedServerTable.h"

#include <string>
#include <vector>

namespace GAME::Tools {

// The list master's filter: comparisons of a server's keys with numbers or quoted texts, joined
// by "and" (binding first) and "or"; an empty filter lists every server. It is parsed into
// clauses and evaluated here, never passed on to any query language.
//
//     numplayers > 0 and mapname = 'Sunken Vault' or hostname != 'x'
class ListFilter {
public:
    // False with a reason for text that is not a filter.
    bool Parse(const std::string& text, std::string& error);
    bool Matches(const ReportedServer& server) const;

private:
    enum class Op { Equal, NotEqual, Less, Greater, LessEqual, GreaterEqual };
    struct Clause {
        std::string key;
        Op op = Op::Equal;
        std::string value;
        bool numeric = false;
    };
    bool Holds(const Clause& clause, const ReportedServer& server) const;

    // Any of these groups, each of whose clauses all hold.
    std::vector<std::vector<Clause>> groups_;
};

} // namespace GAME::Tools
