"""Support for the zip checks run on the Linux side: ziptool.exe under Wine writes the archives, and readers no one
here wrote read them back: Info-ZIP's unzip and zipinfo, and Python's zipfile."""

import os
import resource
import signal
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile
import zlib

ZIPTOOL = None  # build/bin/ziptool.exe, from the command line

# Wine maps Linux file names through the locale's character set; the readers print names in it too.
ENV = dict(os.environ, LC_ALL="C.UTF-8")


def main():
    """Runs the unittest cases of the calling script; its first argument is the path of ziptool.exe."""
    global ZIPTOOL
    ZIPTOOL = sys.argv.pop(1)
    # A limited child (see run_ziptool) must not be the one that starts the Wine server, or the server would
    # inherit its limit. This starts one that lingers a little if none runs; with one running it does nothing.
    subprocess.run(["wineserver", "-p30"], env=ENV, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    unittest.main(module="__main__", verbosity=2)


def win(path):
    """The Windows form of a Linux path: Wine maps the Linux root to drive Z:."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class TToolResult:
    def __init__(self, completed):
        self.returncode = completed.returncode
        text = completed.stderr.decode("utf-8", errors="replace")
        # Only our own lines; Wine may add its own diagnostics.
        self.errors = [line[len("ziptool: "):] for line in text.splitlines() if line.startswith("ziptool: ")]

    @property
    def error(self):
        return "\n".join(self.errors)


def run_ziptool(*args, file_size_limit=None):
    """Runs ziptool.exe with the given arguments. file_size_limit caps the size of every file the process writes
    (RLIMIT_FSIZE), which makes its writes fail past that size as on a full disk."""

    def limit():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (file_size_limit, resource.RLIM_INFINITY))

    completed = subprocess.run(["wine", ZIPTOOL, *args], env=ENV, capture_output=True, timeout=300,
                               preexec_fn=limit if file_size_limit else None)
    return TToolResult(completed)


def write_script(folder, lines, name="script.txt"):
    """A ziptool script: one entry per line, fields joined by tabs, in UTF-8. Returns its Windows path."""
    path = os.path.join(folder, name)
    with open(path, "w", encoding="utf-8") as f:
        for fields in lines:
            f.write("\t".join(fields) + "\n")
    return win(path)


def file_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def crc_of_file(path):
    crc = 0
    with open(path, "rb") as f:
        while chunk := f.read(1 << 20):
            crc = zlib.crc32(chunk, crc)
    return crc


def info_zip_test(case, archive):
    """unzip -t reads every entry and checks its CRC."""
    result = subprocess.run(["unzip", "-t", archive], env=ENV, capture_output=True, text=True)
    case.assertEqual(result.returncode, 0, result.stdout + result.stderr)
    case.assertIn("No errors detected", result.stdout)


def zipinfo_names(archive):
    """Entry names in central directory order, as zipinfo lists them."""
    result = subprocess.run(["zipinfo", "-1", archive], env=ENV, capture_output=True, text=True, check=True)
    return result.stdout.splitlines()


def zipinfo_verbose(archive):
    return subprocess.run(["zipinfo", "-v", archive], env=ENV, capture_output=True, text=True, check=True).stdout


def zip64_end_present(archive):
    """Whether the archive ends with a zip64 end record locator before its end record (no archive comment)."""
    with open(archive, "rb") as f:
        f.seek(-(22 + 20), os.SEEK_END)
        tail = f.read(42)
    return struct.unpack("<I", tail[:4])[0] == 0x07064B50


class TTempCase(unittest.TestCase):
    """A case with a fresh temporary folder."""

    def setUp(self):
        self._temp = tempfile.TemporaryDirectory(prefix="ot-zip-")
        self.dir = self._temp.name

    def tearDown(self):
        self._temp.cleanup()

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def make_file(self, relative, data):
        path = self.path(*relative.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def open_zip(self, archive):
        z = zipfile.ZipFile(archive)
        self.addCleanup(z.close)
        return z
