#!/usr/bin/env bash
# Benchmark of the zip writer: the stored archive of an installation-like tree (about 5,000 files per GB) by
# WriteInstallationArchive beside `zip -0 -r` and `tar -cf`, and the deflate of a heap dump (a real one when a JDK
# is at hand, else generated records of the same shape) beside `pigz -6` (every core) and `gzip -6`, each at 100 MB
# and 1 GB so the peak memory of both sizes can be compared. Targets: stored within a factor 2 of tar, deflate at
# least as fast as pigz -6 with its size within 2 % of gzip -6's, peak memory independent of the input size. The
# runs take turns for OT_BENCH_ROUNDS rounds (default 5; deflate: OT_BENCH_DEFLATE_ROUNDS, default 3) and report
# the best and the median.
#   tools/bench/zip.sh BUILD_DIR [SIZES_MB...]   (default sizes: 100 1024; OT_ZIP_BENCH_PARTS=deflate: that part only)
set -euo pipefail
build=$(cd "$1" && pwd)
shift
[ -f "$build/bin/ziptool.exe" ] || { echo "ziptool.exe not built in $build/bin" >&2; exit 1; }
exec python3 "$(dirname "${BASH_SOURCE[0]}")/zip-bench.py" "$build" "$@"
