// Names and ids of OtManager's built-in pictures (manager/resources/Artwork.rc). The pictures themselves are drawn
// at build time by tools/artwork/make_artwork.py.
#pragma once

// The program icon (16, 32 and 48 pixels, 32-bit colour).
#define IDI_OTMANAGER 700

// Tray icons for the image list ImageTrayIcons: 16 and 32 pixels, 32-bit colour with alpha. Their order is the
// image list's (stopped, checking while stopped, running, checking while running, running but not answering: the
// running image with an amber mark).
#define IDI_TRAY_STOPPED 701
#define IDI_TRAY_CHECK_STOPPED 702
#define IDI_TRAY_RUNNING 703
#define IDI_TRAY_CHECK_RUNNING 704
#define IDI_TRAY_NOT_ANSWERING 705

// The same five for ImageTrayIcons16: 16 and 32 pixels, 16 colours with a transparency mask.
#define IDI_TRAY16_STOPPED 711
#define IDI_TRAY16_CHECK_STOPPED 712
#define IDI_TRAY16_RUNNING 713
#define IDI_TRAY16_CHECK_RUNNING 714
#define IDI_TRAY16_NOT_ANSWERING 715

// Balls of the service list for ImageBalls, 16 x 16, 24-bit, transparent where they hold ART_TRANSPARENT_COLOR:
// not available, stopped, running.
#define IDB_BALL_NA 721
#define IDB_BALL_STOPPED 722
#define IDB_BALL_RUNNING 723

// Glyphs of the start, stop and restart buttons, 24 x 24, 24-bit, transparent where they hold
// ART_TRANSPARENT_COLOR; each in a normal and a disabled form.
#define IDB_START 731
#define IDB_START_DISABLED 732
#define IDB_STOP 733
#define IDB_STOP_DISABLED 734
#define IDB_RESTART 735
#define IDB_RESTART_DISABLED 736

// The colour key of the balls and glyphs (a COLORREF: magenta). It is also each such bitmap's bottom-left pixel.
#define ART_TRANSPARENT_COLOR 0x00FF00FF

#ifndef RC_INVOKED
// The About box picture: an RT_RCDATA resource holding a whole 290 x 76, 24-bit, bottom-up BMP file.
inline constexpr wchar_t kLogoResource[] = L"LOGO";
inline constexpr int kLogoWidth = 290;
inline constexpr int kLogoHeight = 76;
// The busy clip for the animation control (Animate_OpenEx with the program's instance): resource type "AVI",
// 12 frames of 48 x 48, 90 ms a frame, meant to loop. Its background is the top-left pixel's colour, so
// ACS_TRANSPARENT draws it over the dialog colour.
inline constexpr wchar_t kMovieResource[] = L"MOVIE";
inline constexpr int kMovieSize = 48;
inline constexpr int kTrayIconSize = 16;
inline constexpr int kBallSize = 16;
inline constexpr int kGlyphSize = 24;
#endif
