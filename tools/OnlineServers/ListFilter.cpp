/*
 * Parses filter text into groups of comparisons and tests reported servers against them. A Scanner
 * walks the text once, skipping whitespace before each token. Parse reads a key, an operator and a
 * value in turn, and starts a new group at each "or". Matches then asks Holds about every clause,
 * which compares as numbers when both sides parse whole and as byte strings otherwise. Parse must
 * run before Matches.
 */
#include "OnlineServers/ListFilter.h"

#include <cctype>
#include <charconv>

namespace GAME::Tools {

namespace {

// True only when the whole text is a base-10 integer in range: "12" gives 12, while "", "12x", "
// 12", "+5" and values beyond long long fail.
bool ParseNumber(const std::string& text, long long& value)
{
    if (text.empty())
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// Reads tokens from a borrowed text, which must outlive it. Each read skips leading whitespace and
// moves at_ past what it consumed; Word and Value can move past text they then reject.
class Scanner {
public:
    explicit Scanner(const std::string& text) : text_(text) {}

    void SkipSpace()
    {
        while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_])))
            ++at_;
    }
    bool AtEnd()
    {
        SkipSpace();
        return at_ >= text_.size();
    }
    // Takes a run of letters, digits and underscores and fails on an empty run or one that starts
    // with a digit, so "1x" is no key.
    bool Word(std::string& word)
    {
        SkipSpace();
        const std::size_t start = at_;
        while (at_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[at_])) || text_[at_] == '_'))
            ++at_;
        word = text_.substr(start, at_ - start);
        return !word.empty() && !std::isdigit(static_cast<unsigned char>(word[0]));
    }
    // Two-character operators are tried first, so "<=" is not read as "<" followed by a stray "=".
    bool Operator(std::string& op)
    {
        SkipSpace();
        for (const char* candidate : {"!=", "<=", ">=", "=", "<", ">"}) {
            const std::string text(candidate);
            if (text_.compare(at_, text.size(), text) == 0) {
                op = text;
                at_ += text.size();
                return true;
            }
        }
        return false;
    }
    // A quoted text or a number.
    bool Value(std::string& value, bool& numeric)
    {
        SkipSpace();
        // A quoted text runs to the next quote with no escape, so 'a b' gives a b; an unclosed
        // quote fails without moving.
        if (at_ < text_.size() && text_[at_] == '\'') {
            const std::size_t end = text_.find('\'', at_ + 1);
            if (end == std::string::npos)
                return false;
            value = text_.substr(at_ + 1, end - at_ - 1);
            at_ = end + 1;
            numeric = false;
            return true;
        }
        // Otherwise it reads an optional minus and digits: "-7" is numeric, while a lone "-" or an
        // empty run fails ParseNumber.
        const std::size_t start = at_;
        if (at_ < text_.size() && text_[at_] == '-')
            ++at_;
        while (at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_])))
            ++at_;
        value = text_.substr(start, at_ - start);
        long long number = 0;
        numeric = true;
        return ParseNumber(value, number);
    }

private:
    const std::string& text_;
    std::size_t at_ = 0;
};

} // namespace

// Clears earlier clauses first, and blank text leaves no groups, which Matches takes as matching
// every server. Each "or" opens a new group, so "a = 1 and b = 2 or c = 3" becomes {a, b} and {c}.
bool ListFilter::Parse(const std::string& text, std::string& error)
{
    groups_.clear();
    Scanner scanner(text);
    if (scanner.AtEnd())
        return true;
    groups_.emplace_back();
    for (;;) {
        Clause clause;
        std::string op;
        if (!scanner.Word(clause.key)) {
            error = "a key name was expected";
            return false;
        }
        if (!scanner.Operator(op)) {
            error = "a comparison was expected after '" + clause.key + "'";
            return false;
        }
        clause.op = op == "=" ? Op::Equal : op == "!=" ? Op::NotEqual : op == "<" ? Op::Less : op == ">" ? Op::Greater
                  : op == "<=" ? Op::LessEqual : Op::GreaterEqual;
        if (!scanner.Value(clause.value, clause.numeric)) {
            error = "a number or a quoted text was expected after '" + clause.key + " " + op + "'";
            return false;
        }
        groups_.back().push_back(clause);
        // The text may end only after a complete clause, so a trailing "and" fails with "a key
        // name was expected".
        if (scanner.AtEnd())
            return true;
        std::string joiner;
        if (!scanner.Word(joiner) || (joiner != "and" && joiner != "or")) {
            error = "'and' or 'or' was expected";
            return false;
        }
        if (joiner == "or")
            groups_.emplace_back();
    }
}

// A missing key compares as empty text. Numbers compare as numbers only when both sides parse:
// "10" > 9 holds, though as text "10" sorts before "9". An empty value against > 0 falls back to
// text, where "" sorts before "0", so it fails.
bool ListFilter::Holds(const Clause& clause, const ReportedServer& server) const
{
    const std::string* found = server.Find(clause.key);
    const std::string value = found != nullptr ? *found : "";
    int order = 0;
    long long number = 0;
    long long wanted = 0;
    if (clause.numeric && ParseNumber(value, number) && ParseNumber(clause.value, wanted))
        order = number < wanted ? -1 : number > wanted ? 1 : 0;
    else
        order = value.compare(clause.value) < 0 ? -1 : value == clause.value ? 0 : 1;
    switch (clause.op) {
    case Op::Equal:
        return order == 0;
    case Op::NotEqual:
        return order != 0;
    case Op::Less:
        return order < 0;
    case Op::Greater:
        return order > 0;
    case Op::LessEqual:
        return order <= 0;
    case Op::GreaterEqual:
        return order >= 0;
    }
    return false;
}

// A server matches when any group has all its clauses hold; && stops calling Holds once a clause
// in the group fails.
bool ListFilter::Matches(const ReportedServer& server) const
{
    if (groups_.empty())
        return true;
    for (const auto& group : groups_) {
        bool all = true;
        for (const Clause& clause : group)
            all = all && Holds(clause, server);
        if (all)
            return true;
    }
    return false;
}

} // namespace GAME::Tools
