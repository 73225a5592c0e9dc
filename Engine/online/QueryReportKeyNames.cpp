/*
 * Maps reporting key ids to names: ids 1 to 29 come from a fixed table, 50 to 253 from custom
 * slots the host fills, and other ids read as empty. A custom name from lookup points into its
 * slot's string, valid only until that slot is next assigned or cleared.
 */
#include "online/QueryReportKeyNames.h"

#include "online/PlatformText.h"

#include <array>
#include <string>

namespace GAME {

namespace {

// Indexed by key id; slot 0 is the empty name.
constexpr const char* kStandardNames[] = {
    "",          "hostname",     "gamename",      "gamever",     "hostport",  "mapname",
    "gametype",  "gamevariant",  "numplayers",    "numteams",    "maxplayers", "gamemode",
    "teamplay",  "fraglimit",    "teamfraglimit", "timeelapsed", "timelimit", "roundtime",
    "roundelapsed", "password",  "groupid",       "player_",     "score_",    "skill_",
    "ping_",     "team_",        "deaths_",       "pid_",        "team_t",    "score_t",
};
constexpr int kStandardCount = static_cast<int>(sizeof kStandardNames / sizeof kStandardNames[0]);

// The custom names live as long as the process (the host registers them once at start-up).
std::array<std::string, kQueryReportKeyCount - kQueryReportFirstCustomKey>& CustomNames()
{
    static std::array<std::string, kQueryReportKeyCount - kQueryReportFirstCustomKey> names;
    return names;
}

} // namespace

const char* QueryReportKeyName(int keyId)
{
    if (keyId < 0 || keyId >= kQueryReportKeyCount)
        return "";
    if (keyId < kStandardCount)
        return kStandardNames[keyId];
    // Ids 30 to 49 lie between the two tables and stay nameless.
    if (keyId < kQueryReportFirstCustomKey)
        return "";
    return CustomNames()[static_cast<std::size_t>(keyId - kQueryReportFirstCustomKey)].c_str();
}

void QueryReportDefineCustomKey(int keyId, const char* name)
{
    if (keyId < kQueryReportFirstCustomKey || keyId >= kQueryReportKeyCount)
        return;
    // A null name stores "" so the id reads as unnamed.
    CustomNames()[static_cast<std::size_t>(keyId - kQueryReportFirstCustomKey)] = name != nullptr ? name : "";
}

void QueryReportDefineCustomKeyW(int keyId, const char16_t* wideName)
{
    // The slot copies the converted text, which is freed when this call returns.
    const PlatformBlock<char[]> name = Ucs2ToUtf8Alloc(wideName);
    QueryReportDefineCustomKey(keyId, name.get());
}

void QueryReportClearCustomKeys()
{
    for (std::string& name : CustomNames())
        name.clear();
}

} // namespace GAME
