/*
 * Turns the services' states into the tray images, the texts and the enabled flags of the window
 * and the tray menu. Every text is read from the string table by key, with a built-in fallback,
 * and its placeholders are filled by FormatText. TrayTooltip and DecideServiceDisplay read a state
 * of -1 as not installed.
 */
#include "app/ServiceDisplay.h"

#include "ServiceUtils.h"
#include "localisation/MessageTexts.h"
#include "localisation/ResourceStrings.h"
#include "localisation/TextFormat.h"

namespace {

// Start pending counts as running, so the tray does not show the stopped image while the server is
// starting.
bool CountsAsRunning(int state) { return state == SERVICE_RUNNING || state == SERVICE_START_PENDING; }

std::wstring TableText(const wchar_t* key, const wchar_t* fallback) { return ResourceStrings().GetString(key, fallback); }

}  // namespace

int TrayCheckingImage(int previousServerState) {
  // Example: a previous state of SERVICE_START_PENDING gives kTrayCheckingRunning, and
  // SERVICE_STOP_PENDING gives kTrayCheckingStopped.
  return CountsAsRunning(previousServerState) ? kTrayCheckingRunning : kTrayCheckingStopped;
}

int TrayStateImage(int serverState, TAnswering answering) {
  // The amber image appears only for a fully running server that is known not to answer. Unknown,
  // the default, shows the plain running image, and a starting server never gets the amber one.
  if (serverState == SERVICE_RUNNING && answering == TAnswering::NotAnswering) return kTrayNotAnswering;
  return CountsAsRunning(serverState) ? kTrayRunning : kTrayStopped;
}

std::wstring NotAnsweringText(const std::wstring& serverRowText, int port) {
  return FormatText(MessageText(kServerNoAnswer), {serverRowText, std::to_wstring(port)});
}

std::wstring NotAnsweringNoticeText(const std::wstring& serverRowText) {
  return FormatText(MessageText(kServerNotAnswering), {serverRowText});
}

std::wstring RunningOnPortsText(const TJavaPortInfo& javaPort) {
  if (javaPort.HttpsEnabled)
    return FormatText(TableText(L"res_running_on_port_secure", L"Ostrel is running on ports: %d (HTTP), %d (HTTPS)"),
                      {std::to_wstring(javaPort.HttpPort), std::to_wstring(javaPort.HttpsPort)});
  return FormatText(TableText(L"res_running_on_port", L"Quorbin Web service is running on %d port (HTTP)"),
                    {std::to_wstring(javaPort.HttpPort)});
}

std::optional<std::wstring> TrayTooltip(int serverState, int previousServerState, const TJavaPortInfo& javaPort,
                                        bool javaPortReread, const TAnswerShown& answer) {
  // Nothing comes back when none of the three triggers fired, so the caller keeps the tooltip it
  // has.
  if (serverState == previousServerState && !javaPortReread && !answer.Changed) return std::nullopt;
  // For a running server, not answering takes priority over the ports text.
  if (serverState == SERVICE_RUNNING)
    return answer.NotAnswering ? NotAnsweringText(answer.ServerRowText, answer.Port) : RunningOnPortsText(javaPort);
  // Any other state, pending or paused included, gets the not-running text.
  if (serverState == -1)
    return TableText(L"res_web_service_not_installed", L"Quorbin Web Service is not installed");
  return TableText(L"res_web_service_not_work", L"Quorbin Web Service is not running");
}

// Example: a poll reading RUNNING sets the flag; STOP_PENDING then returns false and keeps it;
// STOPPED returns true and clears it, so a second STOPPED poll returns false.
bool ServerStoppedByItself(int serverState, bool quietPoll, bool& serverWasRunning) {
  if (serverState == SERVICE_RUNNING) {
    serverWasRunning = true;
    return false;
  }
  // A quiet poll clears the flag for any state other than running, pending states included.
  if (quietPoll) {
    serverWasRunning = false;
    return false;
  }
  // Pending and paused states wait for the poll that sees where the server ends up.
  if (serverState != SERVICE_STOPPED && serverState != SERVICE_NOT_INSTALLED) return false;
  // The flag is cleared, so each run gives at most one notice.
  const bool notice = serverWasRunning;
  serverWasRunning = false;
  return notice;
}

std::wstring ServerStoppedText(const std::wstring& serverRowText, bool willRestart) {
  if (willRestart)
    return FormatText(TableText(L"res_server_stopped_restart", L"%s stopped unexpectedly and will be restarted."),
                      {serverRowText});
  return FormatText(TableText(L"res_server_stopped", L"%s has stopped."), {serverRowText});
}

int ServiceBall(int state) {
  if (state == SERVICE_STOPPED) return 0;
  if (state == SERVICE_RUNNING) return 1;
  return -1;
}

const wchar_t* InstallFileFor(int row) {
  // Row 0 gets the server script; every other row, including one out of range, gets the database
  // program.
  return row == 0 ? InstallContract::kInstallServerServiceScript : InstallContract::kPsqlProgram;
}

TServiceDisplay DecideServiceDisplay(const TServiceDisplayInput& input) {
  TServiceDisplay display;
  // A selection out of range, such as -1 or 2, shows row 0.
  const int sel = input.Selected >= 0 && input.Selected < kManagedServiceCount ? input.Selected : 0;
  const int state = input.States[sel];
  const std::wstring& rowText = input.RowTexts[sel];

  // States not listed here, such as paused, leave StatusText empty.
  switch (state) {
    case -1:
      display.StatusText = FormatText(TableText(L"res_svc_not_installed", L"%s is not installed"), {rowText});
      break;
    case SERVICE_STOPPED:
      display.StatusText = FormatText(TableText(L"res_svc_stopped", L"%s is stopped"), {rowText});
      break;
    case SERVICE_START_PENDING:
      display.StatusText = FormatText(TableText(L"res_svc_start_pending", L"%s is starting"), {rowText});
      break;
    case SERVICE_STOP_PENDING:
      display.StatusText = FormatText(TableText(L"res_svc_stop_pending", L"%s is stopping"), {rowText});
      break;
    case SERVICE_RUNNING:
      // Only row 0 gets the port texts, and a nonzero NotAnsweringPort takes priority over the
      // ports line.
      if (sel != 0)
        display.StatusText = FormatText(TableText(L"res_svc_running", L"%s is running"), {rowText});
      else if (input.NotAnsweringPort)
        display.StatusText = NotAnsweringText(rowText, input.NotAnsweringPort);
      else
        display.StatusText = RunningOnPortsText(input.JavaPort);
      break;
    default:
      break;
  }

  // The balls are computed for every row, whichever row is selected.
  for (int row = 0; row < kManagedServiceCount; ++row) display.Balls[row] = ServiceBall(input.States[row]);

  // When the service is not installed, the control buttons keep their false defaults.
  if (state == -1) {
    display.InstallPanel = true;
    // The Windows service name, not the list text: it is what the administrator finds in the services list.
    display.NoServiceText =
        FormatText(TableText(L"res_service_notinstalled", L"Service %s is not installed"), {kManagedServiceNames[sel]});
    display.InstallButtonVisible = input.InstallFileExists;
  } else {
    // Each button needs elevation, and pending states disable all three. Restart follows Stop,
    // because a restart begins with a stop.
    display.StartEnabled = input.Elevated && state == SERVICE_STOPPED;
    display.StopEnabled = input.Elevated && state == SERVICE_RUNNING;
    display.RestartEnabled = display.StopEnabled;
  }
  return display;
}

TTrayServiceActions DecideTrayServiceActions(int serverState, bool elevated) {
  TTrayServiceActions actions;
  // These follow the same rules as the window's buttons, but always use the server's state.
  actions.Start = elevated && serverState == SERVICE_STOPPED;
  actions.Stop = elevated && serverState == SERVICE_RUNNING;
  actions.Restart = actions.Stop;
  return actions;
}
