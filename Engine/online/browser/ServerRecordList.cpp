/*
 * Links server records into an ordered, doubly linked list through each record's queue,
 * queuePrevious and queueNext fields, so no nodes are allocated. queue names the owning list,
 * which makes Contains a single comparison and lets Remove refuse a record from another list.
 */
#include "online/browser/ServerRecordList.h"

#include "online/browser/ServerRecord.h"

namespace GAME {

void ServerRecordList::PushBack(ServerRecord& record)
{
    // queue is set first; Remove later relies on it to prove membership.
    record.queue = this;
    record.queuePrevious = tail_;
    record.queueNext = nullptr;
    if (tail_ != nullptr)
        tail_->queueNext = &record;
    else
        head_ = &record;
    tail_ = &record;
    ++size_;
}

void ServerRecordList::PushFront(ServerRecord& record)
{
    record.queue = this;
    record.queuePrevious = nullptr;
    record.queueNext = head_;
    if (head_ != nullptr)
        head_->queuePrevious = &record;
    else
        tail_ = &record;
    head_ = &record;
    ++size_;
}

bool ServerRecordList::Remove(ServerRecord& record)
{
    if (record.queue != this)
        return false;
    // A null neighbour means the record was at an end, so head_ or tail_ moves instead of a link.
    if (record.queuePrevious != nullptr)
        record.queuePrevious->queueNext = record.queueNext;
    else
        head_ = record.queueNext;
    if (record.queueNext != nullptr)
        record.queueNext->queuePrevious = record.queuePrevious;
    else
        tail_ = record.queuePrevious;
    // Clearing all three fields lets the record be pushed onto any list again.
    record.queue = nullptr;
    record.queuePrevious = nullptr;
    record.queueNext = nullptr;
    --size_;
    return true;
}

ServerRecord* ServerRecordList::PopFront()
{
    ServerRecord* const first = head_;
    if (first != nullptr)
        Remove(*first);
    return first;
}

void ServerRecordList::Clear()
{
    // Each Remove advances head_, so the loop ends once every record is unlinked.
    while (head_ != nullptr)
        Remove(*head_);
}

bool ServerRecordList::Contains(const ServerRecord& record) const
{
    return record.queue == this;
}

ServerRecord* ServerRecordList::Next(const ServerRecord& record)
{
    return record.queueNext;
}

} // namespace GAME
