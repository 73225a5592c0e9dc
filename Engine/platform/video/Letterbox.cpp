/*
 * Places a video inside a target area with its aspect kept. It compares the video's width/height
 * ratio with the target's to choose which side stays full. It gives a float rectangle for the
 * engine's renderer and a whole-pixel one for a window.
 */
#include "platform/video/Letterbox.h"

namespace GAME::video {

Rect FitToScreen(int videoWidth, int videoHeight, int screenWidth, int screenHeight)
{
    if (videoWidth <= 0 || videoHeight <= 0 || screenWidth <= 0 || screenHeight <= 0)
        return Rect();
    const double videoAspect = double(videoWidth) / double(videoHeight);
    const double screenAspect = double(screenWidth) / double(screenHeight);
    double width = screenWidth;
    double height = screenHeight;
    // A video no wider than the screen keeps the full height. For example, 640 x 480 on 1920 x
    // 1080 gives width 1.333 x 1080 = 1440, so x = (1920 - 1440) / 2 = 240 and y = 0.
    if (videoAspect <= screenAspect)
        width = videoAspect * screenHeight;
    else
        height = screenWidth / videoAspect;
    return Rect(static_cast<float>((screenWidth - width) * 0.5), static_cast<float>((screenHeight - height) * 0.5),
                static_cast<float>(width), static_cast<float>(height));
}

WindowPlace PlaceInWindow(int videoWidth, int videoHeight, int clientWidth, int clientHeight, bool fullScreen)
{
    if (videoWidth <= 0 || videoHeight <= 0 || clientWidth <= 0 || clientHeight <= 0)
        return WindowPlace();
    if (fullScreen)
        return WindowPlace{0, 0, clientWidth, clientHeight};
    const double videoAspect = double(videoWidth) / double(videoHeight);
    const double clientAspect = double(clientWidth) / double(clientHeight);
    // A wider video keeps the client width. For example, 1280 x 544 in 800 x 600 gives height 800
    // / 2.353 = 340, so y = 300 - 170 = 130.
    if (videoAspect > clientAspect) {
        const int height = static_cast<int>(clientWidth / videoAspect);
        return WindowPlace{0, clientHeight / 2 - height / 2, clientWidth, height};
    }
    const int width = static_cast<int>(clientHeight * videoAspect);
    return WindowPlace{clientWidth / 2 - width / 2, 0, width, clientHeight};
}

} // namespace GAME::video
