#!/usr/bin/env bash
# Runs the Updater on a stand-in old installation that kept its data in MySQL (the third road), with stand-in
# "Mysql" and "tomcat9" services running, then prints the Updater's log and the backup folder's listing. The old
# installation holds a large database file and its dump script a large dump, so that the window is caught at work:
# it saves screenshots of the window while it archives and while it converts (upgrade-demo/updater-*.png).
#   upgrade-demo.sh BUILD_DIR     (./run upgrade-demo calls it with Wine and a display set up)
# OT_DEMO_ARCHIVE_MB and OT_DEMO_DUMP_MB set the two sizes (defaults 1500 and 300).
set -euo pipefail
BUILD_DIR=$(cd "$1" && pwd)
BIN=$BUILD_DIR/bin
WORK=$BUILD_DIR/upgrade-demo
win() { winepath -w "$1" 2>/dev/null; }

rm -rf "$WORK"
mkdir -p "$WORK"
OLD=$(win "$WORK")\\old
NEW=$(win "$WORK")\\new
UPDATER=$(win "$WORK")\\updater

echo "== laying out an old installation in $WORK/old"
wine "$BIN/make-old-installation.exe" "$OLD" "$UPDATER" "$(win "$BIN/Updater.exe")" \
  "$(win "$BIN/standin-initdb-15_3.exe")" "$(win "$BIN/standin-uninstaller.exe")" /mysql

# Big enough to be caught at work. The database file is sparse: nothing on disk, but read like any file.
truncate -s "${OT_DEMO_ARCHIVE_MB:-1500}M" "$WORK/old/mysql5/data/ibdata2"
echo "== writing a MySQL XML dump of ${OT_DEMO_DUMP_MB:-300} MB for the old installation's dump script"
python3 "$(dirname "${BASH_SOURCE[0]}")/../bench/make-dump.py" "$WORK/demo-dump.xml" "${OT_DEMO_DUMP_MB:-300}"
printf '@echo off\r\necho Writing the XML dump\r\ncopy /y "%s" full-backup.xml >nul\r\necho XML dump copied\r\n' \
  "$(win "$WORK")\demo-dump.xml" >"$WORK/old/tomcat/webapps/quorbin/WEB-INF/sql/mysql/xml-backup.bat"

SERVICES=(Mysql tomcat9)
remove_services() {
  local s
  for s in "${SERVICES[@]}"; do
    wine sc stop "$s" >/dev/null 2>&1 || true
    wine sc delete "$s" >/dev/null 2>&1 || true
  done
}
remove_entry() { wine reg delete 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Quorbin Server_is1' /reg:64 /f >/dev/null 2>&1 || true; }
cleanup() { remove_services; remove_entry; }
trap cleanup EXIT
if [ -f "$BIN/StandinService.exe" ]; then
  remove_services
  for s in "${SERVICES[@]}"; do
    wine sc create "$s" binPath= "\"$(win "$BIN/StandinService.exe")\"" >/dev/null
    wine sc start "$s" >/dev/null
  done
  echo "== stand-in services running: ${SERVICES[*]}"
fi

# Waits until the log has a line beginning with $1 (or the Updater ended), then a moment for the line to move,
# and saves the Updater's window as $2.
shoot_during() {
  local log=$WORK/new/backup/Updater.log window
  for _ in $(seq 1 600); do
    grep -qa "] $1" "$log" 2>/dev/null && break
    kill -0 "$UPDATER_PID" 2>/dev/null || return 0
    sleep 0.1
  done
  sleep "${3:-1.5}"
  window=$(xdotool search --name 'Uninstall previous version progress' 2>/dev/null | head -n 1)
  if [ -n "$window" ] && import -window "$window" "$2" 2>/dev/null; then
    echo "   screenshot: $2"
  else
    echo "   (no screenshot: the window was gone)"
  fi
}

echo "== running the Updater"
wine "$WORK/updater/Updater.exe" "$OLD" "$NEW" &
UPDATER_PID=$!
shoot_during "Backing up map backgrounds" "$WORK/updater-archiving.png" 0.7
shoot_during "Tables for export" "$WORK/updater-converting.png"
wait "$UPDATER_PID" && echo "   exit code 0" || echo "   exit code $?"

echo "== $WORK/new/backup/Updater.log"
cat "$WORK/new/backup/Updater.log"
echo
echo "== the backup folder"
(cd "$WORK/new/backup" && find . | sort)
echo "== full-backup.sql, converted from the MySQL dump"
head -c 2000 "$WORK/new/backup/full-backup.sql" 2>/dev/null || echo "(none)"
if [ -f "$BIN/StandinService.exe" ]; then
  echo "== services afterwards"
  for s in "${SERVICES[@]}"; do
    printf '%s: %s\n' "$s" "$(wine sc query "$s" 2>/dev/null | tr -d '\r' | grep -o 'STATE.*' || echo unknown)"
  done
fi
if [ -f "$WORK/old/uninstall-call.txt" ]; then
  echo "== the old uninstaller was called as"
  cat "$WORK/old/uninstall-call.txt"
fi
