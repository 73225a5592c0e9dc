#include "online/QueryReportReplyWriter.h"

#include "online/QueryReportKeyBuffer.h"
#include "online/QueryReportKeyNames.h"

#include <algorithm>
#include <cstring>

namespace GAME {

namespace {

constexpr int kMaxCount = 0xFFFF;
// Player and team indexes travel in one byte in split replies.
constexpr int kMaxSplitCount = 256;
// Room a split datagram keeps for a type section to begin, and for a key to begin.
constexpr int kSectionRoom = 100;
constexpr int kKeyRoom = 32;
// The NULs that end a value list and a section are always left room for.
constexpr int kClosingBytes = 2;
constexpr unsigned char kSplitMark[] = {'s', 'p', 'l', 'i', 't', 'n', 'u', 'm', '\0'};
constexpr unsigned char kLastDatagram = 0x80;

bool IsListedId(int keyId)
{
    return keyId >= 1 && keyId < kQueryReportKeyCount;
}

} // namespace

const char* QueryReportReplyKeyName(int keyId)
{
    const char* name = QueryReportKeyName(keyId);
    return *name != '\0' ? name : "unknown";
}

bool ParseQueryReportRequest(const unsigned char* body, std::size_t length, QueryReportRequest& request)
{
    request = QueryReportRequest{};
    if (body == nullptr || length < 3)
        return false;
    std::size_t at = 0;
    for (int type = 0; type < kQueryReportKeyTypeCount; ++type) {
        if (at >= length)
            return false;
        const int count = body[at++];
        request.counts[type] = count;
        if (count != 0 && count != QueryReportRequest::kAll) {
            request.ids[type] = body + at;
            at += static_cast<std::size_t>(count);
        }
        // Fewer than 2 bytes after the server list, none after the player list, or a team
        // list running past the end: the query is cut.
        const std::size_t needed = type == QR_KEY_TYPE_SERVER ? 2 : type == QR_KEY_TYPE_PLAYER ? 1 : 0;
        if (at > length || length - at < needed)
            return false;
    }
    request.options = at < length ? body[at] : 0;
    return true;
}

int QueryReportReplyWriter::Count(int keyType) const
{
    if (callbacks_.count == nullptr)
        return 0;
    return std::clamp(callbacks_.count(keyType, callbacks_.userData), 0, kMaxCount);
}

void QueryReportReplyWriter::ListKeys(int keyType, QueryReportKeyBuffer& keys) const
{
    keys.Clear();
    if (callbacks_.keyList != nullptr)
        callbacks_.keyList(keyType, &keys, callbacks_.userData);
}

void QueryReportReplyWriter::AppendValue(int keyType, int keyId, int index, QueryReportBuffer& buffer) const
{
    // Ids a client names outside the table get no value; the host never sees them.
    if (!IsListedId(keyId))
        return;
    switch (keyType) {
    case QR_KEY_TYPE_SERVER:
        if (callbacks_.serverKey != nullptr)
            callbacks_.serverKey(keyId, &buffer, callbacks_.userData);
        break;
    case QR_KEY_TYPE_PLAYER:
        if (callbacks_.playerKey != nullptr)
            callbacks_.playerKey(keyId, index, &buffer, callbacks_.userData);
        break;
    case QR_KEY_TYPE_TEAM:
        if (callbacks_.teamKey != nullptr)
            callbacks_.teamKey(keyId, index, &buffer, callbacks_.userData);
        break;
    default:
        break;
    }
}

void QueryReportReplyWriter::AppendValueOrEmpty(int keyType, int keyId, int index, QueryReportBuffer& buffer) const
{
    const int before = buffer.Length();
    AppendValue(keyType, keyId, index, buffer);
    if (buffer.Length() == before)
        buffer.AppendText("");
}

void QueryReportReplyWriter::WriteSections(const QueryReportRequest& request, QueryReportBuffer& buffer) const
{
    QueryReportKeyBuffer keys;
    for (int type = 0; type < kQueryReportKeyTypeCount; ++type) {
        const int asked = request.counts[type];
        if (asked == 0)
            continue;
        const int count = type == QR_KEY_TYPE_SERVER ? 1 : Count(type);
        if (type != QR_KEY_TYPE_SERVER)
            buffer.AppendBigEndian16(static_cast<std::uint16_t>(count));
        if (asked != QueryReportRequest::kAll) {
            for (int index = 0; index < count && buffer.Room() > 0; ++index) {
                for (int i = 0; i < asked; ++i)
                    AppendValueOrEmpty(type, request.ids[type][i], index, buffer);
            }
            continue;
        }
        ListKeys(type, keys);
        if (type == QR_KEY_TYPE_SERVER) {
            for (int i = 0; i < keys.Count(); ++i) {
                buffer.AppendText(QueryReportReplyKeyName(keys.At(i)));
                AppendValueOrEmpty(type, keys.At(i), 0, buffer);
            }
            buffer.AppendByte(0);
            continue;
        }
        for (int i = 0; i < keys.Count(); ++i)
            buffer.AppendText(QueryReportReplyKeyName(keys.At(i)));
        buffer.AppendByte(0);
        for (int index = 0; index < count && buffer.Room() > 0; ++index) {
            for (int i = 0; i < keys.Count(); ++i)
                AppendValueOrEmpty(type, keys.At(i), index, buffer);
        }
    }
}

// The datagrams of one split reply as they fill: each begins with the header, the split mark
// and its number, and every type section in it ends with a NUL.
class QueryReportReplyWriter::SplitLayout {
public:
    SplitLayout(const unsigned char header[5], QueryReportBuffer (&datagrams)[kMaxSplitDatagrams])
        : header_(header), datagrams_(datagrams)
    {
        Begin();
    }

    QueryReportBuffer& Current() { return datagrams_[used_ - 1]; }
    bool Fits(int bytes) { return Current().Room() - kClosingBytes >= bytes; }
    // Whether the current datagram holds nothing of the section but its type byte.
    bool SectionIsFresh() { return Current().Length() == sectionStart_; }

    bool BeginSection(int type)
    {
        if (Current().Room() < kSectionRoom && !Next())
            return false;
        type_ = static_cast<unsigned char>(type);
        Current().AppendByte(type_);
        sectionStart_ = Current().Length();
        return true;
    }

    // Ends the section in this datagram and takes it on in the next; false when the eighth is
    // already in use.
    bool ContinueSection()
    {
        Current().AppendByte(0);
        if (!Next())
            return false;
        Current().AppendByte(type_);
        sectionStart_ = Current().Length();
        return true;
    }

    // Makes room for a key of `bytes` (moving to the next datagram unless this one's section is
    // still empty); false when no datagram is left.
    bool MakeRoom(int bytes)
    {
        if ((Current().Room() >= kKeyRoom && Fits(bytes)) || SectionIsFresh())
            return true;
        return ContinueSection();
    }

    // The value whole, or as much as leaves the closing bytes free, ending in a NUL.
    void AppendCut(const QueryReportBuffer& value)
    {
        const int room = Current().Room() - kClosingBytes;
        if (value.Length() <= room) {
            Current().AppendBytes(value.Data(), static_cast<std::size_t>(value.Length()));
            return;
        }
        if (room <= 0)
            return;
        Current().AppendBytes(value.Data(), static_cast<std::size_t>(room - 1));
        Current().AppendByte(0);
    }

    void EndSection() { Current().AppendByte(0); }

    int Finish()
    {
        if (!exhausted_)
            Current().SetByte(numberOffset_, static_cast<unsigned char>((used_ - 1) | kLastDatagram));
        return used_;
    }

private:
    void Begin()
    {
        QueryReportBuffer& datagram = datagrams_[used_++];
        datagram.Clear();
        datagram.AppendBytes(header_, 5);
        datagram.AppendBytes(kSplitMark, sizeof kSplitMark);
        numberOffset_ = datagram.Length();
        datagram.AppendByte(static_cast<unsigned char>(used_ - 1));
    }

    bool Next()
    {
        if (used_ == kMaxSplitDatagrams) {
            exhausted_ = true;
            return false;
        }
        Begin();
        return true;
    }

    const unsigned char* header_;
    QueryReportBuffer (&datagrams_)[kMaxSplitDatagrams];
    int used_ = 0;
    int numberOffset_ = 0;
    int sectionStart_ = 0;
    unsigned char type_ = 0;
    bool exhausted_ = false;
};

int QueryReportReplyWriter::WriteSplit(const unsigned char header[5],
                                       QueryReportBuffer (&datagrams)[kMaxSplitDatagrams]) const
{
    SplitLayout layout(header, datagrams);
    QueryReportKeyBuffer keys;
    QueryReportBuffer value;
    for (int type = 0; type < kQueryReportKeyTypeCount; ++type) {
        ListKeys(type, keys);
        if (keys.Count() == 0)
            continue;
        const int count = type == QR_KEY_TYPE_SERVER ? 0 : std::min(Count(type), kMaxSplitCount);
        if (!layout.BeginSection(type))
            return layout.Finish();
        for (int k = 0; k < keys.Count(); ++k) {
            const int keyId = keys.At(k);
            const char* name = QueryReportReplyKeyName(keyId);
            const int nameBytes = static_cast<int>(std::strlen(name)) + 1;
            if (type == QR_KEY_TYPE_SERVER) {
                value.Clear();
                AppendValue(type, keyId, 0, value);
                if (!layout.MakeRoom(nameBytes + value.Length()))
                    return layout.Finish();
                layout.Current().AppendBytes(name, static_cast<std::size_t>(nameBytes));
                layout.AppendCut(value);
                continue;
            }
            // A player or team key: its name, the first index in this datagram, the values from
            // there on and a NUL; what does not fit goes on in the next datagram, the name again.
            int index = 0;
            for (;;) {
                if (!layout.MakeRoom(nameBytes + 1))
                    return layout.Finish();
                const int keyStart = layout.Current().Length();
                const bool freshDatagram = layout.SectionIsFresh();
                layout.Current().AppendBytes(name, static_cast<std::size_t>(nameBytes));
                layout.Current().AppendByte(static_cast<unsigned char>(index));
                int placed = 0;
                while (index < count) {
                    value.Clear();
                    AppendValue(type, keyId, index, value);
                    if (!layout.Fits(value.Length())) {
                        if (placed > 0)
                            break;
                        if (!freshDatagram) {
                            layout.Current().Truncate(keyStart); // the key begins in the next one
                            break;
                        }
                        layout.AppendCut(value); // no datagram holds this value whole
                    } else {
                        layout.Current().AppendBytes(value.Data(), static_cast<std::size_t>(value.Length()));
                    }
                    ++index;
                    ++placed;
                }
                if (layout.Current().Length() > keyStart)
                    layout.Current().AppendByte(0);
                if (index >= count)
                    break;
                if (!layout.ContinueSection())
                    return layout.Finish();
            }
        }
        layout.EndSection();
    }
    return layout.Finish();
}

} // namespace GAME
