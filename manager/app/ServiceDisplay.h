#pragma once
// What the manager shows for the states of its two services: the tray tooltip and tray images, the status bar,
// the balls, the panel, the control buttons and the tray menu's service actions. Plain functions of the states,
// the selected row and the elevation flag, so that a test can call them without a window; the main window only
// writes their answers into its controls.
#include <windows.h>

#include <optional>
#include <string>

#include "InstallContract.h"
#include "connector/JavaPort.h"
#include "model/ManagerModel.h"

// Tray image indexes in the data module's lists.
inline constexpr int kTrayStopped = 0;
inline constexpr int kTrayCheckingStopped = 1;
inline constexpr int kTrayRunning = 2;
inline constexpr int kTrayCheckingRunning = 3;
// The running image with an amber mark: the server runs but does not answer.
inline constexpr int kTrayNotAnswering = 4;

// The tray image shown for 150 ms while a poll checks, from the server's state before the poll; a server that is
// running or starting counts as running.
int TrayCheckingImage(int previousServerState);
// The tray image after the poll, from the server's new state and whether it answers.
int TrayStateImage(int serverState, TAnswering answering = TAnswering::Unknown);

// "Ostrel is running on ports: %d (HTTP), %d (HTTPS)" when HTTPS is enabled, else "Ostrel Web service is running
// on %d port", from the string table.
std::wstring RunningOnPortsText(const TJavaPortInfo& javaPort);

// "%s is running but does not answer on port %d" from the string table, with the server row's display name and
// the port probed.
std::wstring NotAnsweringText(const std::wstring& serverRowText, int port);
// "%s is not answering." from the string table: the notice when the server turns to not answering.
std::wstring NotAnsweringNoticeText(const std::wstring& serverRowText);

// Whether the running server answers, as the refresh shows it.
struct TAnswerShown {
  // It runs but does not answer on Port.
  bool NotAnswering = false;
  int Port = 0;
  // NotAnswering differs from what the refresh before showed.
  bool Changed = false;
  std::wstring ServerRowText;
};

// The tray tooltip after a poll, or nothing when the server's state has not changed since the poll before, the
// connector record has not been read again since the last refresh (`javaPortReread`, after a restart say) and
// whether it answers has not changed either.
std::optional<std::wstring> TrayTooltip(int serverState, int previousServerState, const TJavaPortInfo& javaPort,
                                        bool javaPortReread = false, const TAnswerShown& answer = {});

// Whether a poll shows the notice that the server stopped by itself: it was seen running (`serverWasRunning`,
// carried from poll to poll and updated here) and this poll finds it stopped or not installed, and the poll is
// not quiet (no operation of the manager may have caused it). A quiet poll forgets a running server unless it
// reads it running, so a stop the manager caused gives no notice on a later poll either.
bool ServerStoppedByItself(int serverState, bool quietPoll, bool& serverWasRunning);
// "%s has stopped." from the string table, with the server row's display name; "%s stopped unexpectedly and will
// be restarted." when the service manager's recovery restarts it after this stop (`willRestart`).
std::wstring ServerStoppedText(const std::wstring& serverRowText, bool willRestart = false);

// The ball a list row shows: 0 stopped, 1 running, -1 anything else.
int ServiceBall(int state);

// What the window shows for the selected row.
struct TServiceDisplayInput {
  int States[kManagedServiceCount] = {-1, -1};
  int Selected = 0;
  bool Elevated = false;
  // The texts of the list's rows (display names).
  std::wstring RowTexts[kManagedServiceCount];
  // Whether the selected row's installation file exists (see InstallFileFor).
  bool InstallFileExists = false;
  TJavaPortInfo JavaPort;
  // The running server does not answer on this port (0: it answers, or it is not known yet).
  int NotAnsweringPort = 0;
};

struct TServiceDisplay {
  std::wstring StatusText;
  int Balls[kManagedServiceCount] = {-1, -1};
  // The install panel instead of the control panel.
  bool InstallPanel = false;
  // The install panel's text and whether its button shows (only meaningful with InstallPanel).
  std::wstring NoServiceText;
  bool InstallButtonVisible = false;
  // The control buttons (only meaningful without InstallPanel); the labels follow their buttons.
  bool StartEnabled = false;
  bool StopEnabled = false;
  bool RestartEnabled = false;

  bool operator==(const TServiceDisplay&) const = default;
};

TServiceDisplay DecideServiceDisplay(const TServiceDisplayInput& input);

// The file whose presence offers the installation of a row's service, relative to the manager's folder:
// "..\bin\install_tomcat_service.bat" for the server, "..\pgsql\bin\psql.exe" for the database.
const wchar_t* InstallFileFor(int row);

// The tray menu's service actions, which always act on the server.
struct TTrayServiceActions {
  bool Start = false;
  bool Stop = false;
  bool Restart = false;
  bool operator==(const TTrayServiceActions&) const = default;
};
TTrayServiceActions DecideTrayServiceActions(int serverState, bool elevated);
