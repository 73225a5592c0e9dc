// The keyboard and mouse device reading a window under SDL's dummy video driver, with events
// pushed into SDL's queue and pumped by the window.
#include "platform/InputDevice.h"
#include "platform/window/Window.h"

#include "support/SdlEvents.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace GAME {
namespace {

using TestSupport::SdlEvents;
using MouseEvent = InputDevice::MouseEvent;
using ButtonEvent = InputDevice::ButtonEvent;

// The fixture gives each test a 320 x 200 window, an event pusher bound to it, and an initialised
// input device.
class InputDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(window.Initialize("Input test", 320, 200, nullptr, Window::STYLE_FIXED));
        events = std::make_unique<SdlEvents>(window.GetSystemWindow());
        // Create returns a raw pointer, which the unique_ptr takes over through reset.
        device.reset(InputDevice::Create());
        ASSERT_NE(device, nullptr);
        ASSERT_TRUE(device->Initialize(window.GetSystemWindow(), 256, 256));
        // The window comes to the front, as a desktop would bring it.
        events->Window(SDL_WINDOWEVENT_FOCUS_GAINED);
        // This frame consumes the focus event, so each test's first Frame sees only the events
        // that test pushed.
        Frame();
    }

    // One frame as the engine's host runs it: pump, then read.
    void Frame()
    {
        // The pump must come first. Update reads what ProcessMessages took from SDL's queue, and
        // in the other order the device would see the previous frame's events.
        window.ProcessMessages();
        device->Update();
    }
    // Copies the frame's button events by index, so tests can inspect them after further calls.
    std::vector<ButtonEvent> Buttons()
    {
        std::vector<ButtonEvent> all;
        for (int i = 0; i < device->GetNumButtonEvents(); ++i)
            all.push_back(device->GetButtonEvent(i));
        return all;
    }
    std::vector<MouseEvent> Mice()
    {
        std::vector<MouseEvent> all;
        for (int i = 0; i < device->GetNumMouseEvents(); ++i)
            all.push_back(device->GetMouseEvent(i));
        return all;
    }

    Window window;
    std::unique_ptr<SdlEvents> events;
    std::unique_ptr<InputDevice> device;
};

TEST_F(InputDeviceTest, KeysArriveInOrderWithCodesReleasesAndTheFramesModifiers)
{
    // Control is only pressed by the fourth event, yet the loop below expects ctrl on all four.
    // The modifiers on each event are those at the frame's end, not those at the time of the
    // event.
    events->Key(SDL_SCANCODE_LSHIFT, true, KMOD_LSHIFT);
    events->Key(SDL_SCANCODE_A, true, KMOD_LSHIFT);
    events->Key(SDL_SCANCODE_A, false, KMOD_LSHIFT);
    events->Key(SDL_SCANCODE_RCTRL, true, KMOD_LSHIFT | KMOD_RCTRL);
    Frame();
    const std::vector<ButtonEvent> keys = Buttons();
    ASSERT_EQ(keys.size(), 4u);
    const int codes[] = {42, 30, 30, 107};
    const int released[] = {0, 0, 1, 0};
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(keys[i].keyCode, codes[i]) << i;
        EXPECT_EQ(keys[i].released, released[i]) << i;
        EXPECT_EQ(keys[i].shift, 1) << i;
        EXPECT_EQ(keys[i].ctrl, 1) << "the frame ends with control held";
        EXPECT_EQ(keys[i].alt, 0);
        EXPECT_EQ(keys[i].capsLock, 0);
    }
    // Key state is also the frame's end: A went down and up in the same frame, so it is not down.
    EXPECT_TRUE(device->IsKeyDown(42));
    EXPECT_TRUE(device->IsKeyDown(107));
    EXPECT_FALSE(device->IsKeyDown(30));

    // The next frame's events replace these; a held key's repeats make none.
    events->Key(SDL_SCANCODE_RCTRL, true, KMOD_LSHIFT | KMOD_RCTRL, true);
    events->Key(SDL_SCANCODE_LSHIFT, false, KMOD_RCTRL);
    Frame();
    ASSERT_EQ(device->GetNumButtonEvents(), 1);
    EXPECT_EQ(device->GetButtonEvent(0).keyCode, 42);
    EXPECT_EQ(device->GetButtonEvent(0).released, 1);
    EXPECT_EQ(device->GetButtonEvent(0).shift, 0);
    EXPECT_EQ(device->GetButtonEvent(0).ctrl, 1);
    // An index past the end answers an empty event with key code 0 instead of failing.
    EXPECT_EQ(device->GetButtonEvent(5).keyCode, 0) << "past the end: an empty event";
    // With nothing pushed, the next frame clears the list to zero events.
    Frame();
    EXPECT_EQ(device->GetNumButtonEvents(), 0);
}

// SDL's keys land on the engine's codes; a key the table lacks makes no event.
TEST_F(InputDeviceTest, SdlKeysGiveTheirCodes)
{
    // Each SDL scancode is paired with the engine code expected for it. A code of 0 marks keys
    // that must produce no event.
    const struct {
        SDL_Scancode key;
        int code;
    } cases[] = {
        {SDL_SCANCODE_ESCAPE, 1},     {SDL_SCANCODE_1, 2},          {SDL_SCANCODE_Q, 16},
        {SDL_SCANCODE_RETURN, 28},    {SDL_SCANCODE_LCTRL, 29},     {SDL_SCANCODE_SPACE, 57},
        {SDL_SCANCODE_CAPSLOCK, 58},  {SDL_SCANCODE_F10, 68},       {SDL_SCANCODE_KP_PERIOD, 83},
        {SDL_SCANCODE_NONUSBACKSLASH, 84}, {SDL_SCANCODE_F12, 86}, {SDL_SCANCODE_KP_ENTER, 106},
        {SDL_SCANCODE_KP_DIVIDE, 116}, {SDL_SCANCODE_PRINTSCREEN, 117}, {SDL_SCANCODE_RALT, 118},
        {SDL_SCANCODE_PAUSE, 119},    {SDL_SCANCODE_HOME, 120},     {SDL_SCANCODE_UP, 121},
        {SDL_SCANCODE_PAGEDOWN, 127}, {SDL_SCANCODE_DELETE, 129},   {SDL_SCANCODE_LGUI, 130},
        {SDL_SCANCODE_RGUI, 131},     {SDL_SCANCODE_APPLICATION, 132}, {SDL_SCANCODE_AUDIOMUTE, 108},
        {SDL_SCANCODE_F24, 0},        {SDL_SCANCODE_UNKNOWN, 0},
    };
    for (const auto& c : cases) {
        // Each key is pressed and released in its own frame. A mapped key therefore gives exactly
        // two events, and the previous key's events are gone.
        events->Key(c.key, true);
        events->Key(c.key, false);
        Frame();
        if (c.code == 0) {
            EXPECT_EQ(device->GetNumButtonEvents(), 0) << SDL_GetScancodeName(c.key);
            continue;
        }
        ASSERT_EQ(device->GetNumButtonEvents(), 2) << SDL_GetScancodeName(c.key);
        EXPECT_EQ(device->GetButtonEvent(0).keyCode, c.code) << SDL_GetScancodeName(c.key);
    }
}

TEST_F(InputDeviceTest, TypedTextGoesToTheFramesLatestKeyDown)
{
    // Text attaches to the latest key-down of the frame. The "x" comes before any key-down and is
    // dropped. "é" is two UTF-8 bytes but one UTF-16 unit. The twelve-character text is cut to ten
    // units. The emoji needs a surrogate pair, and nine plus two exceeds ten, so the whole pair is
    // dropped rather than split.
    events->Text("x"); // before any key-down of the frame: nobody's
    events->Key(SDL_SCANCODE_E, true);
    events->Text("\xC3\xA9"); // é
    events->Key(SDL_SCANCODE_E, false);
    events->Key(SDL_SCANCODE_B, true);
    events->Text("1234567890ab"); // more than ten units
    events->Key(SDL_SCANCODE_C, true);
    events->Text("123456789\xF0\x9F\x98\x80"); // the emoji's two units do not fit after nine
    Frame();
    const std::vector<ButtonEvent> keys = Buttons();
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(std::u16string(keys[0].GetText()), u"\u00E9");
    // The E key-up comes after the é text, but text only goes to key-downs, so its text stays
    // empty.
    EXPECT_EQ(std::u16string(keys[1].GetText()), u"") << "a key-up types nothing";
    EXPECT_EQ(std::u16string(keys[2].GetText()), u"1234567890");
    EXPECT_EQ(std::u16string(keys[3].GetText()), u"123456789");
}

TEST_F(InputDeviceTest, CapsLockComesFromTheKeyEventsModifiers)
{
    // Caps lock follows KMOD_CAPS on the key events, not whether the key is held. It reads as down
    // after the release, and mouse events carry the same flag. A later press without KMOD_CAPS
    // turns it off.
    events->Key(SDL_SCANCODE_CAPSLOCK, true, KMOD_CAPS);
    events->Key(SDL_SCANCODE_CAPSLOCK, false, KMOD_CAPS);
    Frame();
    EXPECT_TRUE(device->IsKeyDown(InputDevice::KEY_CAPS_LOCK)) << "toggled on, though released";
    ASSERT_EQ(device->GetNumButtonEvents(), 2);
    EXPECT_EQ(device->GetButtonEvent(0).capsLock, 1);
    EXPECT_EQ(device->GetMouseEvent(0).capsLock, 1);
    events->Key(SDL_SCANCODE_CAPSLOCK, true);
    Frame();
    EXPECT_FALSE(device->IsKeyDown(InputDevice::KEY_CAPS_LOCK));
    // 0 and 999 are out of range. 145 to 147 are the mouse codes named in a later test, which are
    // not keyboard keys here.
    for (const int code : {0, 145, 146, 147, 999})
        EXPECT_FALSE(device->IsKeyDown(code)) << code;
}

TEST_F(InputDeviceTest, MouseEventsStartWithTheStateAndFollowRealChanges)
{
    // The first mouse event is always the frame's STATE. A second left press with no release
    // between gives no event, and neither does releasing a right button that was never down. The
    // wheel steps 2, 0 and -1 give one up and one down event, nothing for 0. Every event's wheel
    // field holds the frame's net notch, 2 - 1 = 1, times 120 = 120. x and y come from the last
    // position pushed, (12, 22).
    events->Motion(10, 20);
    events->Button(SDL_BUTTON_LEFT, true, 11, 21);
    events->Button(SDL_BUTTON_LEFT, true, 12, 22); // no release between: no second press
    events->Button(SDL_BUTTON_MIDDLE, true, 12, 22);
    events->Button(SDL_BUTTON_MIDDLE, false, 12, 22);
    events->Wheel(2);
    events->Wheel(0);
    events->Wheel(-1);
    events->Button(SDL_BUTTON_RIGHT, false, 12, 22); // never pressed
    Frame();
    const std::vector<MouseEvent> mice = Mice();
    const int types[] = {MouseEvent::STATE, MouseEvent::LEFT_DOWN, MouseEvent::MIDDLE_DOWN, MouseEvent::MIDDLE_UP,
                         MouseEvent::WHEEL_UP, MouseEvent::WHEEL_DOWN};
    ASSERT_EQ(mice.size(), std::size(types));
    for (std::size_t i = 0; i < mice.size(); ++i) {
        EXPECT_EQ(mice[i].type, types[i]) << i;
        EXPECT_EQ(mice[i].x, 12.0f) << "every event carries the frame's cursor";
        EXPECT_EQ(mice[i].y, 22.0f);
        EXPECT_EQ(mice[i].wheel, 120) << "one notch up in all";
        EXPECT_EQ(mice[i].left, 1) << i;
        EXPECT_EQ(mice[i].right, 0);
    }
    // Middle varies per event: the press carries it down and the release up. STATE reflects the
    // frame's end, when middle is up again.
    EXPECT_EQ(mice[0].middle, 0) << "the state is the frame's end";
    EXPECT_EQ(mice[2].middle, 1) << "the press carries the button down";
    EXPECT_EQ(mice[3].middle, 0) << "the release carries it up";

    // Releasing left gives STATE followed by LEFT_UP, with left now 0.
    events->Button(SDL_BUTTON_LEFT, false, 12, 22);
    Frame();
    ASSERT_EQ(device->GetNumMouseEvents(), 2);
    EXPECT_EQ(device->GetMouseEvent(1).type, MouseEvent::LEFT_UP);
    EXPECT_EQ(device->GetMouseEvent(1).left, 0);
    Frame();
    ASSERT_EQ(device->GetNumMouseEvents(), 1) << "a quiet frame has its state only";
    // An index past the end answers an empty event, whose type compares equal to STATE.
    EXPECT_EQ(device->GetMouseEvent(7).type, MouseEvent::STATE) << "past the end: an empty event";
}

TEST_F(InputDeviceTest, TheCursorStaysPutInTheBackgroundUnlessTheLeftButtonIsHeld)
{
    // While another window has focus, motion is ignored unless the left button is held. The press
    // at (50, 60) moves the cursor because it is a left-button drag.
    events->Motion(10, 20);
    Frame();
    EXPECT_EQ(device->GetMouseEvent(0).x, 10.0f);
    events->Window(SDL_WINDOWEVENT_FOCUS_LOST);
    events->Motion(30, 40);
    Frame();
    EXPECT_EQ(device->GetMouseEvent(0).x, 10.0f) << "another window is in front";
    EXPECT_EQ(device->GetMouseEvent(0).y, 20.0f);
    events->Button(SDL_BUTTON_LEFT, true, 50, 60);
    Frame();
    EXPECT_EQ(device->GetMouseEvent(0).x, 50.0f) << "dragging with the left button";
    events->Button(SDL_BUTTON_LEFT, false, 70, 80);
    // The release at (70, 80) arrives before focus returns, so it does not move the cursor.
    // Minimising then blocks the motion to (90, 95).
    events->Window(SDL_WINDOWEVENT_FOCUS_GAINED);
    events->Window(SDL_WINDOWEVENT_MINIMIZED);
    events->Motion(90, 95);
    Frame();
    EXPECT_EQ(device->GetMouseEvent(0).x, 50.0f) << "minimised";
    events->Window(SDL_WINDOWEVENT_RESTORED);
    Frame();
    // After restoring, the reported position is (90, 95), the last motion pushed while minimised.
    // The device reports where the pointer ended up, not the last position it showed.
    EXPECT_EQ(device->GetMouseEvent(0).x, 90.0f) << "in front again: where the pointer went";
}

TEST_F(InputDeviceTest, LosingTheFocusLetsGoOfKeysAndButtons)
{
    // Code 17 is W and 56 is left alt, by the expectations below. KMOD_CAPS makes caps lock
    // toggled on before the focus is lost.
    events->Key(SDL_SCANCODE_W, true, KMOD_CAPS);
    events->Key(SDL_SCANCODE_LALT, true, KMOD_CAPS | KMOD_LALT);
    events->Button(SDL_BUTTON_RIGHT, true);
    Frame();
    ASSERT_TRUE(device->IsKeyDown(17));
    ASSERT_EQ(device->GetMouseEvent(0).right, 1);
    events->Window(SDL_WINDOWEVENT_FOCUS_LOST);
    Frame();
    // On focus loss, held keys and buttons are let go, and alt is cleared from the modifiers. The
    // caps lock toggle survives.
    EXPECT_FALSE(device->IsKeyDown(17));
    EXPECT_FALSE(device->IsKeyDown(56));
    EXPECT_TRUE(device->IsKeyDown(InputDevice::KEY_CAPS_LOCK)) << "a toggle, not a held key";
    EXPECT_EQ(device->GetMouseEvent(0).right, 0);
    EXPECT_EQ(device->GetMouseEvent(0).alt, 0);
    // The button can be pressed again at once.
    events->Window(SDL_WINDOWEVENT_FOCUS_GAINED);
    // This press yields RIGHT_DOWN only because focus loss marked the button released. Otherwise
    // the rule that a second press needs a release would swallow it.
    events->Button(SDL_BUTTON_RIGHT, true);
    Frame();
    ASSERT_EQ(device->GetNumMouseEvents(), 2);
    EXPECT_EQ(device->GetMouseEvent(1).type, MouseEvent::RIGHT_DOWN);
}

TEST_F(InputDeviceTest, KeysHaveNamesAndTheMouseCodesTheirOwn)
{
    // Codes 145 to 147 are the mouse's own names. Codes 1 to 144 are keyboard codes.
    std::u16string name;
    ASSERT_TRUE(device->GetKeyName(145, name));
    EXPECT_EQ(name, u"Wheel Up");
    ASSERT_TRUE(device->GetKeyName(146, name));
    EXPECT_EQ(name, u"Wheel Down");
    ASSERT_TRUE(device->GetKeyName(147, name));
    EXPECT_EQ(name, u"Middle Mouse");
    // Scan codes no SDL key makes: at, colon, underline, kanji, AX, unlabeled, the second
    // Brazilian key, wake. SDL's default layout (the dummy driver's) leaves a few more keys
    // without a name: the key beside left shift and the Japanese and Brazilian ones.
    const std::vector<int> noKey = {95, 98, 99, 100, 101, 103, 104, 135};
    int named = 0;
    for (int code = 1; code <= 144; ++code) {
        // The sentinel shows that a failed lookup leaves the output string untouched.
        name = u"unchanged";
        const bool found = device->GetKeyName(code, name);
        if (std::find(noKey.begin(), noKey.end(), code) != noKey.end()) {
            EXPECT_FALSE(found) << "code " << code;
        }
        if (found) {
            EXPECT_FALSE(name.empty()) << "code " << code;
            ++named;
        } else {
            EXPECT_EQ(name, u"unchanged") << "left alone";
        }
    }
    // At least 130 of the 144 keyboard codes must have a name, so a broken mapping cannot pass by
    // naming only a few.
    EXPECT_GE(named, 130);
    name = u"unchanged";
    // 0 and 148 lie outside the named range and are refused, again leaving the name alone.
    EXPECT_FALSE(device->GetKeyName(0, name));
    EXPECT_FALSE(device->GetKeyName(148, name));
    EXPECT_EQ(name, u"unchanged");
    ASSERT_TRUE(device->GetKeyName(30, name));
    EXPECT_EQ(name, u"A");
}

TEST(InputDeviceWithoutWindowTest, ANullWindowAnswersTrueAndReadsNothing)
{
    std::unique_ptr<InputDevice> device(InputDevice::Create());
    // A null window still initialises and answers true. Update then reads nothing, names still
    // resolve through SDL, and the setters run without a window.
    ASSERT_TRUE(device->Initialize(nullptr, 256, 256));
    device->Update();
    EXPECT_EQ(device->GetNumButtonEvents(), 0);
    EXPECT_EQ(device->GetNumMouseEvents(), 0);
    EXPECT_FALSE(device->IsKeyDown(30));
    std::u16string name;
    EXPECT_TRUE(device->GetKeyName(30, name)) << "SDL names keys without a window too";
    EXPECT_TRUE(device->GetKeyName(147, name));
    device->SetSystemShortcuts(true);
    device->SetMouseSensitivity(2.0f, 0.5f);
}

TEST(InputDeviceWithoutWindowTest, AWindowThatIsNotTheEnginesIsRefused)
{
    // The engine window keeps SDL's video subsystem up so SDL_CreateWindow can succeed. The
    // foreign window is made directly through SDL and is refused, and the test destroys it itself.
    Window ours; // keeps SDL's video up
    ASSERT_TRUE(ours.Initialize("Ours", 64, 64, nullptr, Window::STYLE_FIXED));
    SDL_Window* foreign = SDL_CreateWindow("Foreign", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
    ASSERT_NE(foreign, nullptr);
    std::unique_ptr<InputDevice> device(InputDevice::Create());
    EXPECT_FALSE(device->Initialize(foreign, 256, 256));
    SDL_DestroyWindow(foreign);
}

} // namespace
} // namespace GAME
