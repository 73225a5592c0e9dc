#pragma once

namespace GAME {

// Deletes the array a pointer owns (array delete) and leaves the pointer null, so that a second
// call, or a later check of the pointer, sees that nothing is held. Nothing for a null pointer.
// For code that keeps a raw array for a short while (a loader's temporary table); new code owns
// its arrays through std::unique_ptr<T[]> or std::vector.
template <class T>
void SafeDeleteArray(T*& pointer)
{
    delete[] pointer;
    pointer = nullptr;
}

} // namespace GAME
