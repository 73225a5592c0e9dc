/*
 * Passes each piece the library saves straight to the writer, in order.
 */
#include "entities/pathing/WriterOutputStream.h"

#include "data/streams/BinaryWriter.h"

namespace GAME {

void WriterOutputStream::Put(const char* data, std::size_t size)
{
    writer_.WriteBytes(data, size);
}

} // namespace GAME
