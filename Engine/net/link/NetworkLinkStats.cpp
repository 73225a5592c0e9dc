/*
 * Collects traffic counts for each direction of a link and reports them. Each received or
 * transmitted packet goes through Process into the matching Side. Process adds to the packet and
 * byte totals, the time between packets, the four burst rate counters and a per-type record of
 * count and size. The Log* setters add the ping, resend and duplicate counts. DumpStats writes a
 * boxed text report to the log, and DumpStatsToString appends comma-separated rows to a caller's
 * string; both read the same fields and change no state.
 */
#include "net/link/NetworkLinkStats.h"

#include "core/system/Log.h"
#include "core/system/TimeSystem.h"
#include "net/packets/NetPacket.h"

namespace GAME {

namespace {

const char* const kRule = "+----------------------------------------------------------------------------";

// Each field is written with a trailing comma, and the long long overload takes the unsigned int
// counters after promotion.
void InsertField(std::string& out, long long value)
{
    out += std::to_string(value);
    out += ',';
}

void InsertField(std::string& out, const std::string& text)
{
    out += text;
    out += ',';
}

// A row is label, value and newline, so a ping of 35 gives the row Ping,35, ending in a comma.
void InsertRow(std::string& out, const char* label, long long value)
{
    InsertField(out, label);
    InsertField(out, value);
    out += '\n';
}

} // namespace

NetworkLinkStats::NetworkLinkStats() = default;

// Gives 0 instead of dividing by zero, as for a side with no packets yet. The quotient is
// truncated and then narrowed to unsigned int.
unsigned int NetworkLinkStats::SafeDivide(unsigned long long a, unsigned long long b)
{
    return b == 0 ? 0 : static_cast<unsigned int>(a / b);
}

void NetworkLinkStats::ProcessReceive(const NetPacket& packet)
{
    Process(receive_, packet.GetPacketType(), packet.GetHeader().GetPacketSize());
}

void NetworkLinkStats::ProcessTransmit(const NetPacket& packet)
{
    Process(transmit_, packet.GetPacketType(), packet.GetHeader().GetPacketSize());
}

void NetworkLinkStats::ProcessReceive(PACKET_TYPE type, unsigned int size)
{
    Process(receive_, type, size);
}

void NetworkLinkStats::ProcessTransmit(PACKET_TYPE type, unsigned int size)
{
    Process(transmit_, type, size);
}

// Shared by all four Process entry points. It is static and changes only the Side passed in, so
// receive and transmit figures never mix.
void NetworkLinkStats::Process(Side& side, PACKET_TYPE type, unsigned int size)
{
    const int now = GetMachineTime();
    // The first packet on a side only starts the clock. Each later packet adds the gap since the
    // previous one, so totalTime spans one gap fewer than the packet count.
    if (side.started)
        side.totalTime += static_cast<unsigned int>(now - side.lastTime);
    else
        side.started = true;
    side.lastTime = now;
    ++side.packets;
    side.bytes += size;
    // All four burst counters see every packet with the same timestamp.
    for (NetworkRateCounter& counter : side.rates)
        counter.ProcessPacket(static_cast<unsigned int>(now));

    // Types are keyed by their int value. A new type gets its text name once, and its first size
    // becomes its minimum, average and maximum.
    auto found = side.types.find(static_cast<int>(type));
    if (found == side.types.end()) {
        TypeRecord record;
        record.name = GetPacketTypeAsText(type);
        record.count = 1;
        record.averageSize = record.minimumSize = record.maximumSize = size;
        side.types.emplace(static_cast<int>(type), std::move(record));
        return;
    }
    TypeRecord& record = found->second;
    if (size < record.minimumSize)
        record.minimumSize = size;
    if (size > record.maximumSize)
        record.maximumSize = size;
    // 64-bit intermediate: the 32-bit product wraps after some 20 million packets.
    record.averageSize = static_cast<unsigned int>(
        (static_cast<unsigned long long>(record.averageSize) * record.count + size) / (record.count + 1ull));
    // The count rises only after the average, because the average weights the old mean by the old
    // count. For example, an average of 100 over 1 packet and a new size of 103 give (100 + 103) /
    // 2 = 101, with the remainder dropped.
    ++record.count;
}

unsigned int NetworkLinkStats::AverageSize(const Side& side)
{
    // Uses the running byte and packet totals, not the per-type averages.
    return SafeDivide(side.bytes, side.packets);
}

unsigned int NetworkLinkStats::AverageRate(const Side& side)
{
    // Packets times 1000 over the summed gaps, which is per second when machine time is in
    // milliseconds. For example, packets at 0, 100 and 200 give 3 * 1000 / 200 = 15. With one
    // packet, totalTime is 0 and the rate is 0.
    return SafeDivide(static_cast<unsigned long long>(side.packets) * 1000ull, side.totalTime);
}

// One log call per line, with the receive section first and then transmit; counts are cast to int
// for the %d format.
void NetworkLinkStats::DumpStats(const std::string& linkName) const
{
    // Plain lines go through a %s format, so text such as the link name is never used as the
    // format string.
    auto line = [](const std::string& text) { LogMessage(LOG_INFO, "%s", text.c_str()); };
    line(kRule);
    line("| Link Stats for link \"" + linkName + "\"");
    line(kRule);
    line("|");
    LogMessage(LOG_INFO, "| Ping: %d", static_cast<int>(ping_));
    line("|");
    line("| Receive Stats:");
    line("|");
    LogMessage(LOG_INFO, "| Packets Received: %d", static_cast<int>(receive_.packets));
    LogMessage(LOG_INFO, "| Bytes Received: %d", static_cast<int>(receive_.bytes));
    LogMessage(LOG_INFO, "| Average Packet Size: %d", static_cast<int>(AverageSize(receive_)));
    LogMessage(LOG_INFO, "| Average Packet Receive Rate: %d pps", static_cast<int>(AverageRate(receive_)));
    line("|");
    // One line per burst counter, in the order of the rates array.
    for (const NetworkRateCounter& counter : receive_.rates) {
        LogMessage(LOG_INFO, "| Max. Packet Receive Rate over %d packets: %d pps", static_cast<int>(counter.GetDepth()),
                   static_cast<int>(counter.GetRate()));
    }
    line("|");
    LogMessage(LOG_INFO, "| Retransmit Requests: %d", static_cast<int>(receive_.retransmits));
    LogMessage(LOG_INFO, "| Duplicate Packets Received: %d", static_cast<int>(duplicates_));
    line("|");
    line("| Packet Reception by type:");
    // std::map iterates in ascending order of the int key, so per-type lines come in type order,
    // not in order of first arrival.
    for (const auto& [type, record] : receive_.types)
        LogMessage(LOG_INFO, "| Type %s: Received: %d", record.name.c_str(), static_cast<int>(record.count));
    line("|");
    line(kRule);
    line("| Transmit Stats:");
    line("|");
    LogMessage(LOG_INFO, "| Packets Transmitted: %d", static_cast<int>(transmit_.packets));
    LogMessage(LOG_INFO, "| Bytes Transmitted: %d", static_cast<int>(transmit_.bytes));
    LogMessage(LOG_INFO, "| Average Packet Size: %d", static_cast<int>(AverageSize(transmit_)));
    LogMessage(LOG_INFO, "| Average Packet Transmit Rate: %d pps", static_cast<int>(AverageRate(transmit_)));
    line("|");
    for (const NetworkRateCounter& counter : transmit_.rates) {
        LogMessage(LOG_INFO, "| Max. Packet Transmit Rate over %d packets: %d pps", static_cast<int>(counter.GetDepth()),
                   static_cast<int>(counter.GetRate()));
    }
    line("|");
    LogMessage(LOG_INFO, "| Retransmitted Packets: %d", static_cast<int>(transmit_.retransmits));
    line("|");
    line("| Packet Transmission by type:");
    for (const auto& [type, record] : transmit_.types)
        LogMessage(LOG_INFO, "| Type %s: Transmitted: %d", record.name.c_str(), static_cast<int>(record.count));
    line("|");
    line(kRule);
    line("");
}

// Appends to out without clearing it, so several links can share one string. The bool parameter is
// unnamed and unused.
void NetworkLinkStats::DumpStatsToString(const std::string& linkName, std::string& out, bool) const
{
    // Writes a header row, then one row per type with its count and its minimum, average and
    // maximum size.
    auto typeTable = [&out](const std::map<int, TypeRecord>& types) {
        out += "Packet Type,Count,Size(min),Size(avg),Size(max)\n";
        for (const auto& [type, record] : types) {
            InsertField(out, record.name);
            InsertField(out, record.count);
            InsertField(out, record.minimumSize);
            InsertField(out, record.averageSize);
            InsertField(out, record.maximumSize);
            out += '\n';
        }
    };
    // Rows shared by both sections, so the ping row appears in each. The rate rows index the array
    // directly, and their labels match the depths the header gives rates[0] to rates[3]: 5, 10, 50
    // and 100.
    auto commonRows = [&out, this](const Side& side) {
        InsertRow(out, "Ping", ping_);
        InsertRow(out, "Packet Count", side.packets);
        InsertRow(out, "Byte Count", side.bytes);
        InsertRow(out, "Avg. pkt size", AverageSize(side));
        InsertRow(out, "Avg. pkt rate", AverageRate(side));
        InsertRow(out, "Max rate (5 pkt burst)", static_cast<long long>(side.rates[0].GetRate()));
        InsertRow(out, "Max rate (10 pkt burst)", static_cast<long long>(side.rates[1].GetRate()));
        InsertRow(out, "Max rate (50 pkt burst)", static_cast<long long>(side.rates[2].GetRate()));
        InsertRow(out, "Max rate (100 pkt burst)", static_cast<long long>(side.rates[3].GetRate()));
    };

    out += "ReceiveStats,";
    out += linkName;
    out += ",\n\n";
    commonRows(receive_);
    InsertRow(out, "Retransmit requests", receive_.retransmits);
    // Same output as InsertRow followed by an extra newline, which leaves a blank line before the
    // type table.
    InsertField(out, "Duplicate packets");
    InsertField(out, duplicates_);
    out += "\n\n";
    typeTable(receive_.types);
    out += '\n';

    out += "Transmit Stats,";
    out += linkName;
    out += ",\n\n";
    commonRows(transmit_);
    InsertField(out, "Retransmit requests");
    InsertField(out, transmit_.retransmits);
    out += "\n\n";
    typeTable(transmit_.types);
    out += '\n';
}

} // namespace GAME
