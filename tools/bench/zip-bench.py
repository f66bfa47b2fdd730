"""Benchmark of the zip writer (see zip.sh): throughput and peak memory of our archives beside native tools run on
the same input in the same run. Everything it makes lives in one temporary folder, removed at the end."""

import os
import random
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import zipfile

MB = 1024 * 1024
ENV = dict(os.environ, LC_ALL="C.UTF-8")
# Rounds of the stored-archive runs: this machine's speed comes and goes, and one run of each says little.
ROUNDS = int(os.environ.get("OT_BENCH_ROUNDS", "5"))
DEFLATE_ROUNDS = int(os.environ.get("OT_BENCH_DEFLATE_ROUNDS", "3"))
# Which parts run: "stored", "deflate" or both (the default), separated by commas.
PARTS = os.environ.get("OT_ZIP_BENCH_PARTS", "stored,deflate").split(",")


def win(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def peak_so_far(pid):
    """The process's resident high-water mark in MB (VmHWM), or None once it has ended."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for text in f:
                if text.startswith("VmHWM:"):
                    return int(text.split()[1]) / 1024
    except OSError:
        pass
    return None


def measure(command, stdout=None, cwd=None):
    """Runs a command; gives its wall time in seconds and its peak resident memory in MB. The peak is sampled from
    /proc every 20 ms: a process's own high-water mark, which rusage cannot give here because a child forked from
    this (larger) Python process would carry this process's pages in its figure."""
    subprocess.run(["sync"])  # earlier outputs reach the disk outside the measured time
    start = time.perf_counter()
    with tempfile.TemporaryFile() as errors:
        process = subprocess.Popen(command, env=ENV, cwd=cwd, stdout=stdout or subprocess.DEVNULL, stderr=errors)
        peak = 0.0
        while process.poll() is None:
            peak = max(peak, peak_so_far(process.pid) or 0.0)
            time.sleep(0.02)
        elapsed = time.perf_counter() - start
        errors.seek(0)
        errors = errors.read().decode(errors="replace")
    if process.returncode != 0:
        sys.exit(f"{command[0]} failed ({process.returncode}): {errors}")
    return elapsed, peak


def make_tree(root, total_mb, file_count, rng):
    """An installation-like tree: a few large data files (a quarter of the bytes), many small and middle-sized
    ones in nested folders. The contents are random bytes (a stored archive does not look at them)."""
    block = rng.randbytes(64 * MB)
    total = total_mb * MB
    big = [total // 16] * 4
    weights = [rng.paretovariate(1.2) for _ in range(file_count - len(big))]
    scale = (total - sum(big)) / sum(weights)
    sizes = big + [max(0, int(w * scale)) for w in weights]
    folders = [root]
    for i in range(max(8, file_count // 25)):
        parent = rng.choice(folders)
        folders.append(os.path.join(parent, f"dir{i}"))
        os.makedirs(folders[-1], exist_ok=True)
    written = 0
    for i, size in enumerate(sizes):
        folder = rng.choice(folders)
        with open(os.path.join(folder, f"file{i}.dat"), "wb") as f:
            left = size
            while left > 0:
                start = rng.randrange(0, len(block) - min(left, 16 * MB))
                chunk = block[start:start + min(left, 16 * MB)]
                f.write(chunk)
                left -= len(chunk)
        written += size
    return written


def hprof_like_block(rng, size):
    """A heap dump's kind of bytes: instance records with 8-byte object ids near each other, class ids from a small
    set, small integers, nulls and references, and primitive arrays holding text."""
    words = [w.encode() for w in "the server session request user order item name value id status java lang".split()]
    classes = [0x7F0000000 + 0x400 * rng.randrange(2000) for _ in range(400)]
    out = bytearray()
    object_id = 0x700000000
    while len(out) < size:
        object_id += 16 * rng.randrange(1, 6)
        if rng.random() < 0.8:
            fields = b"".join(
                struct.pack(">Q", object_id - 16 * rng.randrange(1, 4000)) if rng.random() < 0.4
                else struct.pack(">I", rng.choice((0, 0, 0, 1, rng.randrange(1000))))
                for _ in range(rng.randrange(2, 8)))
            out += struct.pack(">BQIQI", 0x21, object_id, 1, rng.choice(classes), len(fields)) + fields
        else:
            text = b" ".join(rng.choice(words) for _ in range(rng.randrange(2, 30)))
            out += struct.pack(">BQIIB", 0x23, object_id, 1, len(text), 8) + text
    return bytes(out[:size])


def make_dump(path, total_mb, rng):
    """A generated file of heap-dump records; gives what it is."""
    block = hprof_like_block(rng, 64 * MB)
    with open(path, "wb") as f:
        f.write(b"JAVA PROFILE 1.0.2\0" + struct.pack(">IQ", 8, 0))
        for i in range(total_mb // 64):
            f.write(block)
        f.write(block[:(total_mb % 64) * MB])
    return "heap-dump-like file (generated records)"


def make_real_dump(path, total_mb, work):
    """A real heap dump of a JVM filled with about total_mb of live objects (HeapFill.java), when a JDK is at hand
    on this side; None otherwise."""
    java, jcmd = shutil.which("java"), shutil.which("jcmd")
    if not java or not jcmd:
        return None
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "HeapFill.java")
    heap = max(256, total_mb * 3)
    process = subprocess.Popen([java, f"-Xmx{heap}m", "-XX:+UseParallelGC", source, str(total_mb)],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, cwd=work)
    try:
        if not process.stdout.readline().startswith(b"ready"):
            return None
        done = subprocess.run([jcmd, str(process.pid), "GC.heap_dump", path], capture_output=True)
        if done.returncode != 0 or not os.path.isfile(path):
            return None
    finally:
        process.kill()
        process.wait()
    return "real heap dump (HeapFill.java, taken by jcmd)"


def warm(paths):
    for top in paths:
        for folder, _, files in os.walk(top) if os.path.isdir(top) else [(os.path.dirname(top), [], [top])]:
            for name in files:
                with open(os.path.join(folder, name), "rb") as f:
                    while f.read(16 * MB):
                        pass


def line(label, mb, seconds, peak, extra=""):
    print(f"  {label:<28} {mb / seconds:9.1f} MB/s {seconds:8.2f} s {peak:9.1f} MB peak{extra}")


def main():
    build = sys.argv[1]
    tree_sizes = [int(s) for s in sys.argv[2:]] or [100, 1024]
    ziptool = os.path.join(build, "bin", "ziptool.exe")
    rng = random.Random(2026)
    work = tempfile.mkdtemp(prefix="ot-zip-bench-")
    peaks = {}
    try:
        print("== zip writer benchmark (ziptool.exe under Wine beside native zip, tar and gzip)")
        for size in tree_sizes if "stored" in PARTS else []:
            files = max(50, size * 5)  # about 5,000 files per GB
            tree = os.path.join(work, "old")
            dest = os.path.join(work, "new")
            os.makedirs(os.path.join(dest, "backup"))
            total = make_tree(tree, size, files, rng)
            warm([tree])
            print(f"stored archive of a tree of {total / MB:.0f} MB in {files} files, best and median of {ROUNDS} "
                  "rounds:")
            # The three run in turn, round after round, so a slow spell of the machine falls on all of them alike.
            commands = {
                "WriteInstallationArchive": (["wine", ziptool, "installation-archive", win(tree), win(dest),
                                              "2026-01-01 00.00.00"], None, os.path.join(dest, "backup")),
                # With a window, as the Updater has one (making and ending a window costs a console program
                # under Wine about 2 s), without and with the Updater's progress line on it: the tree listed first
                # for the total, the lines made and sent a few times a second.
                "  window, no progress line": (["wine", ziptool, "installation-archive", win(tree), win(dest),
                                                "2026-01-01 00.00.00", "/window"], None, os.path.join(dest, "backup")),
                "  window and progress line": (["wine", ziptool, "installation-archive", win(tree), win(dest),
                                                "2026-01-01 00.00.00", "/window", "/progress"], None,
                                               os.path.join(dest, "backup")),
                "zip -0 -r": (["zip", "-q", "-0", "-r", os.path.join(work, "out.zip"), "old"], work, None),
                "tar -cf": (["tar", "-cf", os.path.join(work, "out.tar"), "-C", work, "old"], None, None),
            }
            times = {label: [] for label in commands}
            top = {label: 0.0 for label in commands}
            for _ in range(ROUNDS):
                for label, (command, cwd, folder) in commands.items():
                    seconds, peak = measure(command, cwd=cwd)
                    times[label].append(seconds)
                    top[label] = max(top[label], peak)
                    for name in ("out.zip", "out.tar"):
                        if os.path.exists(os.path.join(work, name)):
                            os.remove(os.path.join(work, name))
                    if folder:
                        shutil.rmtree(folder)
                        os.makedirs(folder)
            peaks[("stored", size)] = top["WriteInstallationArchive"]
            for label in commands:
                best, median = min(times[label]), statistics.median(times[label])
                extra = ""
                if label == "  window and progress line":
                    plain = times["  window, no progress line"]
                    extra = f"   without / with: {min(plain) / best:.2f} best, {statistics.median(plain) / median:.2f} median"
                if label == "tar -cf":
                    ours_best, ours_median = min(times["WriteInstallationArchive"]), \
                        statistics.median(times["WriteInstallationArchive"])
                    extra = f"   ours / tar: {best / ours_best:.2f} best, {median / ours_median:.2f} median"
                print(f"  {label:<28} {total / MB / best:9.1f} MB/s best {total / MB / median:9.1f} MB/s median "
                      f"{top[label]:9.1f} MB peak{extra}")
            shutil.rmtree(dest)
            shutil.rmtree(tree)

        for size in tree_sizes if "deflate" in PARTS else []:
            dump = os.path.join(work, "heapdump.hprof")
            kind = make_real_dump(dump, size, work) or make_dump(dump, size, rng)
            mb = os.path.getsize(dump) / MB
            warm([dump])
            print(f"deflate of a {kind} of {mb:.0f} MB, best and median of {DEFLATE_ROUNDS} rounds:")
            script = os.path.join(work, "script.txt")
            with open(script, "w", encoding="utf-8") as f:
                f.write(f"deflated\theapdump.hprof\t{win(dump)}\n")
            archive = os.path.join(work, "heapdump.zip")
            out_gz = os.path.join(work, "out.gz")
            commands = {
                "TZipWriter, deflated": (["wine", ziptool, "create", win(archive), win(script)], None, archive),
                "pigz -6": (["pigz", "-6", "-c", dump], out_gz, out_gz),
                "gzip -6": (["gzip", "-6", "-c", dump], out_gz, out_gz),
            }
            times = {label: [] for label in commands}
            top = {label: 0.0 for label in commands}
            packed = {}
            for _ in range(DEFLATE_ROUNDS):
                for label, (command, stdout_path, result) in commands.items():
                    if stdout_path:
                        with open(stdout_path, "wb") as out:
                            seconds, peak = measure(command, stdout=out)
                    else:
                        seconds, peak = measure(command)
                    times[label].append(seconds)
                    top[label] = max(top[label], peak)
                    if label == "TZipWriter, deflated":
                        with zipfile.ZipFile(result) as z:
                            packed[label] = z.getinfo("heapdump.hprof").compress_size
                    else:
                        packed[label] = os.path.getsize(result) - 18 - len("heapdump.hprof") - 1  # gzip frame
                    os.remove(result)
            peaks[("deflate", size)] = top["TZipWriter, deflated"]
            ours_best = min(times["TZipWriter, deflated"])
            ours_median = statistics.median(times["TZipWriter, deflated"])
            for label in commands:
                best, median = min(times[label]), statistics.median(times[label])
                extra = f"   {packed[label] / MB:7.1f} MB out"
                if label != "TZipWriter, deflated":
                    extra += f", ours / {label.split()[0]}: {best / ours_best:.2f} best, {median / ours_median:.2f} median"
                print(f"  {label:<28} {mb / best:9.1f} MB/s best {mb / median:9.1f} MB/s median "
                      f"{top[label]:9.1f} MB peak{extra}")
            print(f"  compressed size, ours against gzip -6: "
                  f"{100 * (packed['TZipWriter, deflated'] / packed['gzip -6'] - 1):+.2f} %")
            os.remove(dump)

        if len(tree_sizes) > 1:
            small, large = min(tree_sizes), max(tree_sizes)
            for kind in [k for k in ("stored", "deflate") if k in PARTS]:
                print(f"peak memory, {kind}: {peaks[(kind, small)]:.1f} MB for {small} MB, "
                      f"{peaks[(kind, large)]:.1f} MB for {large} MB of input")
        print("targets: stored at least 0.5 of tar (median); deflate at least as fast as pigz -6 (so gzip -6 too), "
              "its size within 2 % of gzip -6; peak memory the same for every input size")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
