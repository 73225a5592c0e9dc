/*
 * Logs the first line of a flood and counts the rest until kIntervalMs of machine time pass, then
 * writes the count as one line and closes the window. Log calls Flush first, so a line arriving
 * after the window reports the old count and opens a new window.
 */
#include "core/system/RepeatedLogLine.h"

#include "core/system/TimeSystem.h"

#include <cstdarg>

namespace GAME {

RepeatedLogLine::~RepeatedLogLine()
{
    ReportHeldBack();
}

void RepeatedLogLine::Log(LogPriority priority, const char* format, ...)
{
    Flush();
    if (open_) {
        ++heldBack_;
        return;
    }
    va_list args;
    va_start(args, format);
    first_ = FormatStringV(format, args);
    va_end(args);
    priority_ = priority;
    open_ = true;
    openedAt_ = GetMachineTime();
    LogMessage(priority, "%s", first_.c_str());
}

void RepeatedLogLine::Flush()
{
    // Unsigned: the machine time wraps.
    if (!open_ || static_cast<unsigned int>(GetMachineTime() - openedAt_) < static_cast<unsigned int>(kIntervalMs))
        return;
    ReportHeldBack();
    // Closing after the report lets the next Log open a fresh window.
    open_ = false;
}

void RepeatedLogLine::ReportHeldBack()
{
    if (heldBack_ == 0)
        return;
    // Some lines end in a line break of their own; the count goes on the same line.
    const std::size_t end = first_.find_last_not_of("\r\n");
    const std::string line = end == std::string::npos ? std::string() : first_.substr(0, end + 1);
    LogMessage(priority_, "%s ... %s more in the last second", line.c_str(), GroupThousands(heldBack_).c_str());
    heldBack_ = 0;
}

std::string RepeatedLogLine::GroupThousands(unsigned long count)
{
    std::string digits = std::to_string(count);
    // Inserting from the right keeps earlier positions valid: "1234567" gets commas at 4 then 1,
    // giving "1,234,567".
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), 1, ',');
    return digits;
}

} // namespace GAME
