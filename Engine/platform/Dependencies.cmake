# Audio: output through OpenAL Soft, decoding of WAV and MP3 files through libsndfile (which reads
# MP3 through libmpg123). The targets are global so that tests and benchmarks can measure the
# libraries themselves beside the engine.
find_package(PkgConfig REQUIRED)
pkg_check_modules(OPENAL REQUIRED IMPORTED_TARGET GLOBAL openal)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET GLOBAL sndfile)
target_link_libraries(Engine PRIVATE PkgConfig::OPENAL PkgConfig::SNDFILE)
# The window, its event pump, keyboard and mouse: SDL2. Global, so that tests and benchmarks can
# push events and read the window surface.
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET GLOBAL sdl2)
target_link_libraries(Engine PRIVATE PkgConfig::SDL2)
# On an X display the pointer's place is asked of the X server itself (SdlCursor).
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
target_link_libraries(Engine PRIVATE PkgConfig::X11)
# Video: FFmpeg reads the containers, decodes the frames and the sound, converts frames to 32-bit
# pixels and resamples the sound. Global, so that tests make their clips with its encoders and the
# benchmark measures it alone beside the player.
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET GLOBAL libavformat libavcodec libswscale libswresample libavutil)
target_link_libraries(Engine PRIVATE PkgConfig::FFMPEG)
