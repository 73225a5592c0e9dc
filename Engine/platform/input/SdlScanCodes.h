#pragma once

#include <SDL.h>

namespace GAME {

// SDL's scan codes and the keyboard scan codes of the engine's key-code table, which name the
// same physical keys. Keys that the other side lacks give 0 (SDL_SCANCODE_UNKNOWN).

unsigned char SdlToScanCode(SDL_Scancode scancode);
// Where several SDL keys share a scan code, the first of the table (print screen over system
// request, mute over audio mute).
SDL_Scancode ScanCodeToSdl(unsigned char scanCode);

} // namespace GAME
