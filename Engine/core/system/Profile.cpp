/*
 * A Profile reads the 32-bit counter when made while profiling is on and, when destroyed on the
 * main thread with profiling still on, adds its elapsed ticks and one call to its name's totals.
 * GetTimeInfo turns those totals into milliseconds and must run before Update empties the table
 * for the next frame.
 */
#include "core/system/Profile.h"

#include "core/system/Os.h"
#include "core/threads/Thread.h"

#include <atomic>
#include <string_view>
#include <unordered_map>

namespace GAME {

namespace {

std::atomic<bool> enabled{false};

std::uint32_t Counter()
{
    return static_cast<std::uint32_t>(Os::Get().MonotonicNanoseconds());
}

// Names hash as h = h * 5 + c, and compare as texts.
struct NameHash {
    std::size_t operator()(std::string_view name) const
    {
        std::size_t h = 0;
        for (const char c : name)
            h = h * 5 + static_cast<unsigned char>(c);
        return h;
    }
};

struct Totals {
    const char* name = nullptr; // the text of the first scope of this name
    std::uint32_t ticks = 0;
    std::uint32_t calls = 0;
};

// The current frame's table; only the main thread touches it.
std::unordered_map<std::string_view, Totals, NameHash>& Table()
{
    static auto* const table = new std::unordered_map<std::string_view, Totals, NameHash>();
    return *table;
}

} // namespace

Profile::Profile(const char* name) : name_(name)
{
    if (enabled.load(std::memory_order_relaxed) && name != nullptr) {
        started_ = true;
        start_ = Counter();
    }
}

Profile::~Profile()
{
    if (!started_ || !enabled.load(std::memory_order_relaxed) || !IsMainThread())
        return;
    // Unsigned subtraction survives one wrap: a start of 0xFFFFFF00 and an end of 0x100 give 512
    // ticks.
    const std::uint32_t ticks = Counter() - start_;
    // Makes a zeroed entry on a name's first scope this frame; the lookup compares text, not
    // pointers.
    Totals& totals = Table()[std::string_view(name_)];
    if (totals.name == nullptr)
        totals.name = name_;
    totals.ticks += ticks;
    ++totals.calls;
}

void Profile::Enable(bool on)
{
    enabled.store(on, std::memory_order_relaxed);
}

bool Profile::IsEnabled()
{
    return enabled.load(std::memory_order_relaxed);
}

void Profile::StartCycleCount(unsigned int& count)
{
    count = Counter();
}

void Profile::EndCycleCount(unsigned int& count)
{
    count = Counter() - count;
}

void Profile::GetTimeInfo(std::vector<TimeInfo>& out)
{
    // Example: 2,500,000 ticks become 2.5 ms. Records are appended to whatever out already holds.
    for (const auto& [key, totals] : Table())
        out.push_back({totals.name, static_cast<float>(totals.ticks * 1000.0 / kTicksPerSecond), totals.calls});
}

void Profile::Update()
{
    Table().clear();
}

} // namespace GAME
