#include "platform/InputDevice.h"

#include "platform/HeadlessInputDevice.h"

#include <atomic>

namespace GAME {

namespace {

std::atomic<InputDevice::Factory> factory{nullptr};

} // namespace

void InputDevice::MouseEvent::ConvertToButtonEvent(ButtonEvent& event) const
{
    event.capsLock = capsLock;
    event.shift = shift;
    event.alt = alt;
    event.ctrl = ctrl;
    switch (type) {
    case MIDDLE_DOWN:
        event.keyCode = 147;
        event.released = 0;
        break;
    case MIDDLE_UP:
        event.keyCode = 147;
        event.released = 1;
        break;
    case WHEEL_UP:
        event.keyCode = 145;
        event.released = 0;
        break;
    case WHEEL_DOWN:
        event.keyCode = 146;
        event.released = 0;
        break;
    default:
        break;
    }
}

InputDevice* InputDevice::Create()
{
    if (const Factory make = factory.load())
        return make();
    return new HeadlessInputDevice;
}

void InputDevice::Destroy(InputDevice*& device)
{
    delete device;
    device = nullptr;
}

void InputDevice::SetFactory(Factory make)
{
    factory.store(make);
}

} // namespace GAME
