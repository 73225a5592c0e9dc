#pragma once

#include "core/EngineApi.h"

namespace GAME {

class ServerRecord;

// An ordered list of server records linked through the records themselves: the query engine's
// in-flight and waiting lists. A record is in at most one list at a time and knows which, so
// adding, taking out (from anywhere) and taking the front cost the same however long the list
// is. The list does not own its records; a record destroyed while listed takes itself out.
// Main thread.
class GAME_API ServerRecordList {
public:
    ServerRecordList() = default;
    ~ServerRecordList() { Clear(); }
    ServerRecordList(const ServerRecordList&) = delete;
    ServerRecordList& operator=(const ServerRecordList&) = delete;

    // The record must not be in a list.
    void PushBack(ServerRecord& record);
    void PushFront(ServerRecord& record);
    // Takes the record out when it is in this list; false when it is not.
    bool Remove(ServerRecord& record);
    // The first record, taken out; null when the list is empty.
    ServerRecord* PopFront();
    // Takes every record out.
    void Clear();

    bool Contains(const ServerRecord& record) const;
    ServerRecord* Front() const { return head_; }
    // The record after this one in its list, or null.
    static ServerRecord* Next(const ServerRecord& record);
    int Size() const { return size_; }
    bool Empty() const { return size_ == 0; }

private:
    ServerRecord* head_ = nullptr;
    ServerRecord* tail_ = nullptr;
    int size_ = 0;
};

} // namespace GAME
