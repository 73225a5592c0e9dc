// The engine's key codes, their scan codes, and the conversion of mouse events into key events.
#include "platform/InputDevice.h"

#include <gtest/gtest.h>

#include <iterator>

namespace GAME {
namespace {

// Saved key bindings hold key codes: the whole table is written out here, so that any change to
// it fails.
TEST(KeyCodeTest, TheTableIsFrozen)
{
    constexpr unsigned char kAbove83[] = {
        0x56, 0x57, 0x58, 0x64, 0x65, 0x66, 0x70, 0x73, 0x79, 0x7B, 0x7D, 0x7E, 0x8D, 0x90, 0x91, 0x92,
        0x93, 0x94, 0x95, 0x96, 0x97, 0x99, 0x9C, 0x9D, 0xA0, 0xA1, 0xA2, 0xA4, 0xAE, 0xB0, 0xB2, 0xB3,
        0xB5, 0xB7, 0xB8, 0xC5, 0xC7, 0xC8, 0xC9, 0xCB, 0xCD, 0xCF, 0xD0, 0xD1, 0xD2, 0xD3, 0xDB, 0xDC,
        0xDD, 0xDE, 0xDF, 0xE3, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED};
    ASSERT_EQ(83 + std::size(kAbove83), 144u);
    for (int code = 1; code <= 144; ++code) {
        const int expected = code <= 83 ? code : kAbove83[code - 84];
        EXPECT_EQ(KeyCodeToScanCode(code), expected) << "code " << code;
        EXPECT_EQ(ScanCodeToKeyCode(static_cast<unsigned char>(expected)), code) << "code " << code;
    }
    // The keys the engine names itself.
    EXPECT_EQ(KeyCodeToScanCode(InputDevice::KEY_CAPS_LOCK), 0x3A);
    EXPECT_EQ(ScanCodeToKeyCode(0x9D), 107) << "right control";
    EXPECT_EQ(ScanCodeToKeyCode(0xB8), 118) << "right alt";
}

TEST(KeyCodeTest, WhatIsNotInTheTableGivesZero)
{
    for (const int code : {0, -1, 145, 146, 147, 1000})
        EXPECT_EQ(KeyCodeToScanCode(code), 0) << "code " << code;
    int scanCodesWithKeys = 0;
    for (int scan = 0; scan < 256; ++scan)
        scanCodesWithKeys += ScanCodeToKeyCode(static_cast<unsigned char>(scan)) != 0 ? 1 : 0;
    EXPECT_EQ(scanCodesWithKeys, 144);
    for (const unsigned char scan : {0x00, 0x54, 0x55, 0xE4, 0xEE, 0xFF})
        EXPECT_EQ(ScanCodeToKeyCode(scan), 0) << "scan " << int(scan);
}

TEST(KeyCodeTest, MouseEventsBecomeKeyEvents)
{
    struct Case {
        int type;
        int keyCode;
        int released;
    };
    // A button event that already holds key 5, pressed; types without a key leave it so.
    const Case cases[] = {
        {InputDevice::MouseEvent::STATE, 5, 0},       {InputDevice::MouseEvent::LEFT_DOWN, 5, 0},
        {InputDevice::MouseEvent::RIGHT_DOWN, 5, 0},  {InputDevice::MouseEvent::MIDDLE_DOWN, 147, 0},
        {InputDevice::MouseEvent::LEFT_UP, 5, 0},     {InputDevice::MouseEvent::RIGHT_UP, 5, 0},
        {InputDevice::MouseEvent::MIDDLE_UP, 147, 1}, {InputDevice::MouseEvent::WHEEL_UP, 145, 0},
        {InputDevice::MouseEvent::WHEEL_DOWN, 146, 0},
    };
    for (const Case& c : cases) {
        InputDevice::MouseEvent mouse;
        mouse.type = c.type;
        mouse.capsLock = 1;
        mouse.alt = 1;
        mouse.ctrl = 1;
        InputDevice::ButtonEvent button;
        button.keyCode = 5;
        button.shift = 1;
        mouse.ConvertToButtonEvent(button);
        EXPECT_EQ(button.keyCode, c.keyCode) << "type " << c.type;
        EXPECT_EQ(button.released, c.released) << "type " << c.type;
        EXPECT_EQ(button.capsLock, 1) << "type " << c.type;
        EXPECT_EQ(button.shift, 0) << "the modifiers are the mouse event's";
        EXPECT_EQ(button.alt, 1);
        EXPECT_EQ(button.ctrl, 1);
    }
}

} // namespace
} // namespace GAME
