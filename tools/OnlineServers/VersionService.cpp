/*
 * Answers HTTP requests for one page. Answer checks the target with Serves, splits the query on
 * '&' into name=value pairs, percent-decodes both halves, then, under the mutex, stores them as
 * the last query, counts the request and returns the stored reply text. SetReply, LastQuery and
 * QueryCount take the same mutex, so another thread can change the reply or read the results while
 * requests are answered.
 */
#include "OnlineServers/VersionService.h"

#include "core/text/TextUtilities.h"

#include <algorithm>

namespace GAME::Tools {

void VersionService::SetReply(std::string text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    reply_ = std::move(text);
}

std::string VersionService::PercentDecode(const std::string& text)
{
    std::string decoded;
    // A '+' becomes a space. A '%' is decoded only when two hex digits follow it, so "%4" at the
    // end or "%zz" is copied unchanged.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            decoded += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && HexDigitValue(text[i + 1]) >= 0 && HexDigitValue(text[i + 2]) >= 0) {
            // For "%41": 4 * 16 + 1 = 65, which is 'A'; the loop then skips both digits.
            decoded += static_cast<char>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2]));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

bool VersionService::Serves(const HttpServer::Request& request) const
{
    const std::string& target = request.target;
    // A prefix match counts only when the target ends there or a '?' follows, so "/version?a=1" is
    // served but "/versions" gets 404. A target shorter than the path never compares equal.
    return target.compare(0, path_.size(), path_) == 0 && (target.size() == path_.size() || target[path_.size()] == '?');
}

HttpServer::Reply VersionService::Answer(const HttpServer::Request& request)
{
    if (!Serves(request))
        return HttpServer::Reply::Status(404);
    std::map<std::string, std::string> values;
    const std::size_t question = request.target.find('?');
    std::string query = question == std::string::npos ? std::string() : request.target.substr(question + 1);
    // A pair without '=' (or an empty one from "&&") is skipped, and a repeated name keeps its
    // last value; "a=1&b" gives {a: "1"}.
    for (std::size_t at = 0; at < query.size();) {
        const std::size_t end = std::min(query.find('&', at), query.size());
        const std::string pair = query.substr(at, end - at);
        const std::size_t equals = pair.find('=');
        if (equals != std::string::npos)
            values[PercentDecode(pair.substr(0, equals))] = PercentDecode(pair.substr(equals + 1));
        at = end + 1;
    }
    // The lock is taken only after parsing, so a rejected or slow parse never holds it.
    std::lock_guard<std::mutex> lock(mutex_);
    lastQuery_ = std::move(values);
    ++queries_;
    return HttpServer::Reply::Status(200, reply_);
}

std::map<std::string, std::string> VersionService::LastQuery() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lastQuery_;
}

int VersionService::QueryCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return queries_;
}

} // namespace GAME::Tools
