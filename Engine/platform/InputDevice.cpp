#include "platform/InputDevice.h"

#include "data/localization/LocalizationManager.h"
#include "platform/input/SdlInputDevice.h"

#include <array>
#include <atomic>

namespace GAME {

namespace {

std::atomic<InputDevice::Factory> factory{nullptr};

// The keyboard's scan codes in ascending order: key code k is entry k - 1. Codes 1 to 83 are the
// scan codes 0x01 to 0x53 (escape to the keypad's decimal point); the rest follow in the order
// of their scan codes. Saved key bindings hold these codes: the table never changes.
constexpr std::array<unsigned char, InputDevice::kKeyboardKeys> kScanCodes = [] {
    std::array<unsigned char, InputDevice::kKeyboardKeys> codes{};
    for (int i = 0; i < 83; ++i)
        codes[i] = static_cast<unsigned char>(i + 1);
    constexpr unsigned char kHigher[] = {
        0x56, 0x57, 0x58, 0x64, 0x65, 0x66, 0x70, 0x73, 0x79, 0x7B, 0x7D, 0x7E, 0x8D, 0x90, 0x91, 0x92,
        0x93, 0x94, 0x95, 0x96, 0x97, 0x99, 0x9C, 0x9D, 0xA0, 0xA1, 0xA2, 0xA4, 0xAE, 0xB0, 0xB2, 0xB3,
        0xB5, 0xB7, 0xB8, 0xC5, 0xC7, 0xC8, 0xC9, 0xCB, 0xCD, 0xCF, 0xD0, 0xD1, 0xD2, 0xD3, 0xDB, 0xDC,
        0xDD, 0xDE, 0xDF, 0xE3, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED};
    static_assert(83 + sizeof(kHigher) == InputDevice::kKeyboardKeys);
    for (std::size_t i = 0; i < sizeof(kHigher); ++i)
        codes[83 + i] = kHigher[i];
    return codes;
}();

// The other way round: the key code of every scan code, 0 where none.
constexpr std::array<unsigned char, 256> kKeyCodes = [] {
    std::array<unsigned char, 256> codes{};
    for (int i = 0; i < InputDevice::kKeyboardKeys; ++i)
        codes[kScanCodes[i]] = static_cast<unsigned char>(i + 1);
    return codes;
}();

} // namespace

unsigned char KeyCodeToScanCode(int keyCode)
{
    if (keyCode < 1 || keyCode > InputDevice::kKeyboardKeys)
        return 0;
    return kScanCodes[keyCode - 1];
}

int ScanCodeToKeyCode(unsigned char scanCode)
{
    return kKeyCodes[scanCode];
}

void InputDevice::MouseEvent::ConvertToButtonEvent(ButtonEvent& event) const
{
    event.capsLock = capsLock;
    event.shift = shift;
    event.alt = alt;
    event.ctrl = ctrl;
    switch (type) {
    case MIDDLE_DOWN:
        event.keyCode = KEY_MIDDLE_MOUSE;
        event.released = 0;
        break;
    case MIDDLE_UP:
        event.keyCode = KEY_MIDDLE_MOUSE;
        event.released = 1;
        break;
    case WHEEL_UP:
        event.keyCode = KEY_WHEEL_UP;
        event.released = 0;
        break;
    case WHEEL_DOWN:
        event.keyCode = KEY_WHEEL_DOWN;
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
    return new SdlInputDevice;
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

bool InputDevice::GetMouseKeyName(int keyCode, std::u16string& name)
{
    switch (keyCode) {
    case KEY_WHEEL_UP: name = LocalizationManager::ToWChar("Wheel Up"); return true;
    case KEY_WHEEL_DOWN: name = LocalizationManager::ToWChar("Wheel Down"); return true;
    case KEY_MIDDLE_MOUSE: name = LocalizationManager::ToWChar("Middle Mouse"); return true;
    default: return false;
    }
}

} // namespace GAME
