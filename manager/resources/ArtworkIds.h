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

// The balls and glyphs again, drawn at 1.5 and 2 times the size for 144 and 192 DPI: the id above plus
// ART_SCALED_150 or ART_SCALED_200.
#define ART_SCALED_150 100
#define ART_SCALED_200 200
#define IDB_BALL_NA_150 821
#define IDB_BALL_STOPPED_150 822
#define IDB_BALL_RUNNING_150 823
#define IDB_START_150 831
#define IDB_START_DISABLED_150 832
#define IDB_STOP_150 833
#define IDB_STOP_DISABLED_150 834
#define IDB_RESTART_150 835
#define IDB_RESTART_DISABLED_150 836
#define IDB_BALL_NA_200 921
#define IDB_BALL_STOPPED_200 922
#define IDB_BALL_RUNNING_200 923
#define IDB_START_200 931
#define IDB_START_DISABLED_200 932
#define IDB_STOP_200 933
#define IDB_STOP_DISABLED_200 934
#define IDB_RESTART_200 935
#define IDB_RESTART_DISABLED_200 936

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
// The About box picture at 1.5 and 2 times the size ("LOGO_150" 435 x 114, "LOGO_200" 580 x 152).
inline constexpr wchar_t kLogoResource150[] = L"LOGO_150";
inline constexpr wchar_t kLogoResource200[] = L"LOGO_200";
// The artwork drawn for a DPI: 100, 150 or 200 (per cent of the 96-DPI size), the largest not above the DPI's own
// scale, so a picture never outgrows the place the layout gives it.
inline int ArtworkScaleFor(unsigned dpi) { return dpi >= 192 ? 200 : dpi >= 144 ? 150 : 100; }
// The id of a ball or glyph drawn at that scale.
inline int ScaledArtworkId(int id, int scale) {
  return id + (scale == 200 ? ART_SCALED_200 : scale == 150 ? ART_SCALED_150 : 0);
}
#endif
