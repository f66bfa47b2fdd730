#!/usr/bin/env bash
# ./run demo: a demo installation in BUILD_DIR/demo/Ostrel, the stand-in services "Tomcat9" and "pgsql" installed
# and started in the build's Wine prefix, the manager's registry values set, and OtManager started from the
# installation's manager folder. ./run has started wineserver and, when there was no display, Xvfb
# (OT_DEMO_HEADLESS=1): then the demo saves screenshots of the main window (with the balloon of the demo's
# certificate, which expires in 10 days, as the tooltip and the settings dialog's first page say too), the
# progress dialog during a stop of the server and the stopped state, the failure of a start while another program
# holds the server's HTTP port, the tray icon's tooltip, the tray menu, the About box, each page of the settings
# dialog and the JRE/JDK chooser, the heap-dump dialog and its success message, the file browser on a new thread
# dump, the backup's progress dialog and its success message, and of a manager started with a standard user's
# (limited) token with its tray menu and the notice it shows when the server is stopped from outside, of Server
# Details with the plots of the samples taken so far, of the server that stops answering after its two-minute
# start-up (the amber tray image with its balloon), and again the main window, the settings dialog's first page
# and the Updater's window at 144 and 192 DPI (otmanager-*-144.png, updater-192.png, ...), prints their paths and
# ends. A stand-in web server (StandinHttp.exe) answers on the demo's HTTP port, 8089, as the demo's mode file says.
# With a display OtManager runs until it exits. The services and registry values go again at the end.
#   tools/demo/demo.sh BUILD_DIR
set -euo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
BUILD_DIR=$(cd "$1" && pwd)
DEMO=$BUILD_DIR/demo/Ostrel
SHOTS=$BUILD_DIR/demo
SETTLE_SECONDS=${OT_DEMO_SETTLE_SECONDS:-6}

log() { printf '== %s\n' "$*" >&2; }
ctl() { wine "$BUILD_DIR/bin/OtServiceCtl.exe" "$@"; }
# TrayCtl must run on the manager's desktop ("shell") to see its windows.
tray() { wine explorer /desktop=shell "$BUILD_DIR/bin/TrayCtl.exe" "$@"; }
shot() {
  import -window root "$SHOTS/$1"
  log "screenshot $1 saved"
  echo "$SHOTS/$1"
}
winpath() { winepath -w "$1" 2>/dev/null; }

MANAGER_KEY='HKLM\SOFTWARE\Zelkovar\ServiceManager'
PROCRUN_KEY='HKLM\SOFTWARE\Apache Software Foundation\Procrun 2.0\Tomcat9'
# The topmost keys the demo may create; each is deleted at the end only when the demo made it.
CREATED_KEYS=()
for key in 'HKLM\SOFTWARE\Zelkovar' 'HKLM\SOFTWARE\Apache Software Foundation'; do
  wine reg query "$key" /reg:32 >/dev/null 2>&1 || CREATED_KEYS+=("$key")
done

DESKTOP_KEY='HKCU\Control Panel\Desktop'
OLD_LOGPIXELS=$( (wine reg query "$DESKTOP_KEY" /v LogPixels 2>/dev/null || true) | tr -d '\r' | awk '/LogPixels/ { print $3 }')
set_logpixels() {
  if [ -n "$1" ]; then
    wine reg add "$DESKTOP_KEY" /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null
  else
    wine reg delete "$DESKTOP_KEY" /v LogPixels /f >/dev/null 2>&1 || true
  fi
}
restore_logpixels() {
  if [ -n "$OLD_LOGPIXELS" ]; then set_logpixels "$((OLD_LOGPIXELS))"; else set_logpixels ""; fi
}

MANAGER_PID=
WEB_PID=
WEB_MODE=$SHOTS/web-mode.txt
cleanup() {
  trap - EXIT INT TERM
  if [ -n "$WEB_PID" ] && kill -0 "$WEB_PID" 2>/dev/null; then
    kill "$WEB_PID" 2>/dev/null || true
    wait "$WEB_PID" 2>/dev/null || true
  fi
  restore_logpixels
  wine reg delete 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Quorbin Server_is1' /reg:64 /f \
    >/dev/null 2>&1 || true
  if [ -n "$MANAGER_PID" ] && kill -0 "$MANAGER_PID" 2>/dev/null; then
    kill "$MANAGER_PID" 2>/dev/null || true
    wait "$MANAGER_PID" 2>/dev/null || true
  fi
  log "stopping and removing the services"
  ctl remove Tomcat9 || true
  ctl remove pgsql || true
  wine reg delete "$PROCRUN_KEY" /f /reg:32 >/dev/null 2>&1 || true
  wine reg delete "$MANAGER_KEY" /v RefreshTime /f /reg:32 >/dev/null 2>&1 || true
  local key
  for key in "${CREATED_KEYS[@]}"; do wine reg delete "$key" /f /reg:32 >/dev/null 2>&1 || true; done
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Server Details with the samples since the server's last start, then the server stops answering: once it has
# run for two minutes the tray turns amber with one balloon. It answers again afterwards.
answer_demo() {
  tray details || log "Server Details did not open"
  sleep 2
  shot otmanager-server-details.png
  tray close "Server Details" || true
  log "the stand-in web server stops answering; the manager's start-up grace is 2 minutes"
  echo silent > "$WEB_MODE"
  local waited
  for waited in $(seq 1 150); do
    wine reg query 'HKCU\Software\Wine' >/dev/null 2>&1 || true
    sleep 1
  done
  shot otmanager-not-answering.png
  echo answer > "$WEB_MODE"
}

# The stand-in web server answers on the server's HTTP port while the stand-in server runs. The stand-in server
# refuses to start while another program listens on that port (the port-holder case), so the web server is stopped
# around every start of the server and started again after it.
web_start() {
  if [ -n "$WEB_PID" ] && kill -0 "$WEB_PID" 2>/dev/null; then return 0; fi
  wine "$BUILD_DIR/bin/StandinHttp.exe" 8089 "$(winpath "$WEB_MODE")" </dev/null >/dev/null 2>&1 &
  WEB_PID=$!
}
web_stop() {
  if [ -n "$WEB_PID" ] && kill -0 "$WEB_PID" 2>/dev/null; then
    kill "$WEB_PID" 2>/dev/null || true
    wait "$WEB_PID" 2>/dev/null || true
  fi
  WEB_PID=
  sleep 1
}

# Waits up to 60 s for a file to appear.
wait_file() {
  local i
  for i in $(seq 1 300); do
    [ -e "$1" ] && return 0
    sleep 0.2
  done
  log "gave up waiting for $1"
  return 1
}

# Backup Data, confirmed and saved to a path with blanks. The slow stand-in script stands in for the backup script
# meanwhile, so the progress dialog can be seen while it waits; then the success message.
backup_demo() {
  local scripts="$DEMO/tomcat/webapps/server/WEB-INF/sql/postgresql"
  cp "$BUILD_DIR/bin/standin-full-backup-slow.bat" "$scripts/full-backup.bat"
  rm -f "$scripts/waiting" "$scripts/release"
  mkdir -p "$DEMO/backup/demo backups"
  tray backup
  tray press Backup 1
  tray save "Backup Location" "$WDEMO\\backup\\demo backups\\ostrel data.sql"
  wait_file "$scripts/waiting" || return 0
  sleep 1
  shot otmanager-backup-progress.png
  : > "$scripts/release"
  wait_file "$DEMO/backup/demo backups/ostrel data.sql" || return 0
  sleep 4
  shot otmanager-backup-done.png
  tray press Backup 1
  cp "$BUILD_DIR/bin/standin-full-backup.bat" "$scripts/full-backup.bat"
}

# Create Heap Dump from the settings dialog's first page: the stand-in jcmd.exe waits for a release file meanwhile,
# so the progress dialog can be seen; then the success message, naming the temp folder.
heapdump_demo() {
  local release="$DEMO/temp/release-heapdump"
  printf 'size=33554432\r\nwait-file=%s\r\n' "$WDEMO\\temp\\release-heapdump" > "$DEMO/jre/bin/standin-jcmd.ini"
  rm -f "$release"
  tray heapdump
  wait_file "$DEMO/jre/bin/jcmd-calls.txt" || return 0
  sleep 1
  shot otmanager-heapdump.png
  : > "$release"
  wait_file "$DEMO/temp/heapdump.zip" || return 0
  sleep 3
  shot otmanager-heapdump-done.png
  tray press "Create Heap Dump" 1
  # The file browser the manager opened on the archive.
  tray closewindow temp || true
  sleep 1
}

# Start from the stopped server's window while another program listens on the server's HTTP port (8089 in the
# demo's server.xml): the stand-in server fails to start, and the failure message names the port's holder (under
# Wine the system gives no owner's process id, so the line reads "another program"). The port is released after.
start_failure_demo() {
  local held="$DEMO/temp/port-held" release="$DEMO/temp/release-port" shown="$DEMO/temp/failure-shown"
  rm -f "$held" "$release" "$shown"
  wine "$BUILD_DIR/bin/StandinConsole.exe" --listen 8089 --touch "$WDEMO\\temp\\port-held" \
    --wait-file "$WDEMO\\temp\\release-port" &
  local holder=$!
  if wait_file "$held"; then
    tray start
    tray wait Error "$WDEMO\\temp\\failure-shown"
    if wait_file "$shown"; then
      sleep 1
      shot otmanager-start-failure-port.png
      tray press Error 1
    fi
  fi
  : > "$release"
  wait "$holder" 2>/dev/null || true
  rm -f "$held" "$release" "$shown"
}

# Create Thread Dump beside Create Heap Dump: the stand-in jcmd.exe prints a thread dump at once, the manager saves
# it in the temp folder and opens the file browser on it.
threaddump_demo() {
  printf 'size=33554432\r\n' > "$DEMO/jre/bin/standin-jcmd.ini"
  rm -f "$DEMO/temp/release-heapdump"
  tray threaddump
  local i
  for i in $(seq 1 100); do
    compgen -G "$DEMO/temp/threaddump *.txt" >/dev/null && break
    sleep 0.2
  done
  sleep 3
  shot otmanager-threaddump-done.png
  tray closewindow temp || true
  sleep 1
}

# The Updater's window at the DPI set: on a stand-in old installation whose database dump script waits for a file,
# so the window is caught at its second step.
updater_dpi_shot() {
  local dpi=$1 work=$SHOTS/updater-$dpi
  rm -rf "$work"
  mkdir -p "$work"
  local wwork
  wwork=$(winpath "$work")
  wine "$BUILD_DIR/bin/make-old-installation.exe" "$wwork\\old" "$wwork\\updater" \
    "$(winpath "$BUILD_DIR/bin/Updater.exe")" "$(winpath "$BUILD_DIR/bin/standin-initdb-15_3.exe")" \
    "$(winpath "$BUILD_DIR/bin/standin-uninstaller.exe")" /mysql >/dev/null
  printf '@echo off\r\n"%s" --touch "%s" --wait-file "%s"\r\n' "$(winpath "$BUILD_DIR/bin/StandinConsole.exe")" \
    "$wwork\\started" "$wwork\\release" >"$work/old/tomcat/webapps/quorbin/WEB-INF/sql/mysql/xml-backup.bat"
  wine "$work/updater/Updater.exe" "$wwork\\old" "$wwork\\new" &
  local updater=$!
  if wait_file "$work/started"; then
    sleep 1
    local window
    window=$(xdotool search --name 'Uninstall previous version progress' 2>/dev/null | head -n 1)
    if [ -n "$window" ] && import -window "$window" "$SHOTS/updater-$dpi.png" 2>/dev/null; then
      log "screenshot updater-$dpi.png saved"
      echo "$SHOTS/updater-$dpi.png"
    fi
  fi
  : >"$work/release"
  wait "$updater" 2>/dev/null || true
}

# The main window, the settings dialog's first page and the Updater's window at another DPI: Wine's LogPixels,
# which each program reads as it starts.
dpi_demo() {
  local dpi=$1
  set_logpixels "$dpi"
  ctl start Tomcat9 >/dev/null 2>&1 || true
  wine explorer "/desktop=shell,$size" "$DEMO/manager/OtManager.exe" &
  MANAGER_PID=$!
  sleep "$SETTLE_SECONDS"
  shot "otmanager-window-$dpi.png"
  tray settings
  sleep 2
  shot "otmanager-settings-server-$dpi.png"
  tray close Settings || true
  wine taskkill /f /im OtManager.exe >/dev/null 2>&1 || log "OtManager had ended before the screenshots at $dpi DPI"
  wait "$MANAGER_PID" 2>/dev/null || true
  MANAGER_PID=
  updater_dpi_shot "$dpi"
  restore_logpixels
}

log "laying out $DEMO"
"$HERE/layout.sh" "$DEMO" "$BUILD_DIR"
WDEMO=$(winpath "$DEMO")

log "installing the stand-in services Tomcat9 and pgsql through the installation's scripts"
wine cmd /c "$WDEMO\\bin\\install_tomcat_service.bat"
wine cmd /c "$WDEMO\\bin\\install_pgsql_service.bat"

log "setting the registry values the manager reads"
wine reg add "$MANAGER_KEY" /v RefreshTime /t REG_DWORD /d 2 /f /reg:32 >/dev/null
wine reg add "$PROCRUN_KEY\\Parameters\\Java" /v Jvm /t REG_SZ /d "$WDEMO\\jre\\bin\\server\\jvm.dll" /f /reg:32 >/dev/null
wine reg add "$PROCRUN_KEY\\Parameters\\Java" /v JvmMx /t REG_DWORD /d 512 /f /reg:32 >/dev/null
wine reg add "$PROCRUN_KEY\\Parameters\\Java" /v Options /t REG_MULTI_SZ /f /reg:32 \
  /d "-Dcatalina.home=$WDEMO\\tomcat\\0-Dcatalina.base=$WDEMO\\tomcat\\0-Djava.io.tmpdir=$WDEMO\\temp\\0-Djava.util.logging.manager=org.apache.juli.ClassLoaderLogManager" \
  >/dev/null

log "starting the services and the stand-in web server on port 8089"
mkdir -p "$SHOTS"
echo answer > "$WEB_MODE"
ctl start pgsql
ctl start Tomcat9
web_start
log "Tomcat9 state $(ctl status Tomcat9 | tr -d '\r'), pgsql state $(ctl status pgsql | tr -d '\r')"

log "starting OtManager from $WDEMO\\manager"
if [ -n "${OT_DEMO_HEADLESS:-}" ]; then
  # A Wine desktop with a taskbar fills the screen, so the screenshot shows the tray area too.
  size=$(xdpyinfo 2>/dev/null | awk '/dimensions:/ { print $2 }')
  size=${size:-1280x1024}
  wine explorer "/desktop=shell,$size" "$DEMO/manager/OtManager.exe" &
  MANAGER_PID=$!
  sleep "$SETTLE_SECONDS"
  shot otmanager-window.png
  # The server stopped from the window: the progress dialog while the service is stop pending, then the stopped
  # state once the next poll has seen it; the server is started again for the screenshots that follow.
  tray stop
  sleep 0.7
  shot otmanager-stopping.png
  sleep 4
  shot otmanager-stopped.png
  web_stop
  start_failure_demo
  ctl start Tomcat9 >/dev/null
  web_start
  sleep 3
  # The pointer resting on the tray icon (the taskbar's bottom-right corner) shows the tooltip.
  xdotool mousemove "$(( ${size%x*} - 12 ))" "$(( ${size#*x} - 12 ))" 2>/dev/null || true
  sleep 2
  shot otmanager-tooltip.png
  # The tray menu as a right click on the tray icon opens it, then the About box chosen from it.
  tray menu
  sleep 1
  shot otmanager-tray-menu.png
  tray about
  sleep 1
  shot otmanager-about.png
  tray close About || true
  # The settings dialog, page by page (the Java page probes the demo's runtime), and the JRE/JDK chooser.
  tray settings
  sleep 2
  shot otmanager-settings-server.png
  heapdump_demo
  threaddump_demo
  for page in 1:database 2:java 3:manager; do
    tray page "${page%%:*}"
    sleep 3
    shot "otmanager-settings-${page#*:}.png"
  done
  tray page 2
  tray chooser
  sleep 3
  shot otmanager-settings-chooser.png
  tray close "Choose JRE/JDK" || true
  tray close Settings || true
  web_stop
  backup_demo
  web_start
  sleep 6
  answer_demo
  wine taskkill /f /im OtManager.exe >/dev/null 2>&1 || log "OtManager had ended before the screenshots"
  wait "$MANAGER_PID" 2>/dev/null || true

  # The same manager started as a standard user would start it: the restricted mode, with Admin Mode.
  log "starting OtManager with the limited token (restricted mode)"
  wine explorer "/desktop=shell,$size" "$BUILD_DIR/bin/RunLimited.exe" "$WDEMO\\manager\\OtManager.exe" &
  MANAGER_PID=$!
  sleep "$SETTLE_SECONDS"
  shot otmanager-restricted.png
  tray menu
  sleep 1
  shot otmanager-restricted-tray-menu.png
  tray escape || true
  # The server stopped from outside the manager: a notice by the tray icon, shown at the next poll.
  ctl stop Tomcat9
  sleep 4
  shot otmanager-server-stopped-notice.png
  wine taskkill /f /im OtManager.exe >/dev/null 2>&1 || log "the restricted OtManager had ended before the screenshots"
  wait "$MANAGER_PID" 2>/dev/null || true
  MANAGER_PID=
  web_stop
  for dpi in 144 192; do dpi_demo "$dpi"; done
else
  # Left alone on a screen, the server is started and stopped from the window: without the web server holding its
  # port (the manager then reports after two minutes that it does not answer, as the stand-in does not).
  web_stop
  wine "$DEMO/manager/OtManager.exe" &
  MANAGER_PID=$!
  log "OtManager runs on display $DISPLAY; the demo ends when it exits (or on Ctrl-C)"
  wait "$MANAGER_PID" || true
  MANAGER_PID=
fi
