/*
 * Scans this frame's button events for any not marked released, then its mouse events for a left,
 * right or middle button going down.
 */
#include "platform/video/AnyInputPressed.h"

#include "platform/InputDevice.h"

namespace GAME {

bool AnyInputPressed(InputDevice* input)
{
    if (input == nullptr)
        return false;
    for (int i = 0; i < input->GetNumButtonEvents(); ++i) {
        if (input->GetButtonEvent(i).released == 0)
            return true;
    }
    // Mouse moves and wheel events match none of these types and fall through.
    for (int i = 0; i < input->GetNumMouseEvents(); ++i) {
        const int type = input->GetMouseEvent(i).type;
        if (type == InputDevice::MouseEvent::LEFT_DOWN || type == InputDevice::MouseEvent::RIGHT_DOWN ||
            type == InputDevice::MouseEvent::MIDDLE_DOWN)
            return true;
    }
    return false;
}

} // namespace GAME
