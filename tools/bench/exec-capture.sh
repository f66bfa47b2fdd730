#!/usr/bin/env bash
# ExecConsoleApp capturing 100 MB of standard output and 100 MB of standard error: seconds and peak working set.
# $1: the build folder.
set -euo pipefail
wine "$1/bin/ExecCaptureBench.exe" "${EXEC_CAPTURE_MB:-100}" </dev/null 2>/dev/null
