#!/usr/bin/env bash
# Runs the Updater on a stand-in old installation that kept its data in MySQL (the third road), with stand-in
# "Mysql" and "tomcat9" services running, then prints the Updater's log and the backup folder's listing.
#   upgrade-demo.sh BUILD_DIR     (./run upgrade-demo calls it with Wine and a display set up)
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

echo "== running the Updater"
wine "$WORK/updater/Updater.exe" "$OLD" "$NEW"
echo "   exit code $?"

echo "== $WORK/new/backup/Updater.log"
cat "$WORK/new/backup/Updater.log"
echo
echo "== the backup folder"
(cd "$WORK/new/backup" && find . | sort)
echo "== full-backup.sql, converted from the MySQL dump"
cat "$WORK/new/backup/full-backup.sql" 2>/dev/null || echo "(none)"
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
