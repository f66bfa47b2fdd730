"""Zip64 for a file of 4 GiB and more and for an archive past 4 GiB, read back by Info-ZIP and Python's zipfile.

The source is a sparse file, but the stored archive really holds 4 GiB, and every reader goes through all of it:
about a minute of disk and CPU. So this check runs only when OT_ZIP_LARGE_TESTS=1 is set and the temp folder's
disk has room; otherwise it reports itself skipped (exit code 77) with the reason."""

import os
import pathlib
import shutil
import sys
import tempfile
import zipfile
import zlib

sys.path.insert(0, str(next(p for p in pathlib.Path(__file__).resolve().parents if (p / "tools/ziptool").is_dir())
                       / "tools/ziptool"))
from zipcheck import TTempCase, info_zip_test, main, run_ziptool, win, write_script, zip64_end_present  # noqa: E402

BIG = 4 * 1024**3 + 1024**2  # past 4 GiB by one MiB
SKIPPED = 77


def crc_of_zeros(count):
    crc, block = 0, bytes(1 << 20)
    while count > 0:
        crc = zlib.crc32(block[:min(count, len(block))], crc)
        count -= len(block)
    return crc


class LargeEntries(TTempCase):
    def setUp(self):
        super().setUp()
        self.big = self.path("big.bin")
        with open(self.big, "wb") as f:
            f.truncate(BIG)
        self.small = self.make_file("small.txt", b"after the big one\n")

    def check_big_entry(self, archive, name, method):
        info_zip_test(self, archive)
        z = self.open_zip(archive)
        info = z.getinfo(name)
        self.assertEqual((info.file_size, info.compress_type), (BIG, method))
        self.assertEqual(info.CRC, crc_of_zeros(BIG))
        self.assertEqual(info.extract_version, 45)
        return z

    def test_stored_file_past_4_gib_and_an_entry_beyond_it(self):
        archive = self.path("stored.zip")
        result = run_ziptool("create", win(archive), write_script(self.dir, [
            ("stored", "big.bin", win(self.big)),
            ("stored", "small.txt", win(self.small)),
        ]))
        self.assertEqual(result.returncode, 0, result.error)
        z = self.check_big_entry(archive, "big.bin", zipfile.ZIP_STORED)
        after = z.getinfo("small.txt")
        self.assertGreater(after.header_offset, 2**32)  # its offset needs the zip64 field
        self.assertEqual(z.read("small.txt"), b"after the big one\n")
        self.assertTrue(zip64_end_present(archive))  # the central directory begins past 4 GiB

    def test_deflated_file_past_4_gib(self):
        archive = self.path("deflated.zip")
        result = run_ziptool("create", win(archive), write_script(self.dir, [
            ("deflated", "big.bin", win(self.big)),
            ("stored", "small.txt", win(self.small)),
        ]))
        self.assertEqual(result.returncode, 0, result.error)
        z = self.check_big_entry(archive, "big.bin", zipfile.ZIP_DEFLATED)
        self.assertLess(z.getinfo("big.bin").compress_size, 2**32)
        self.assertEqual(z.getinfo("small.txt").extract_version, 10)  # zip64 only where needed
        self.assertFalse(zip64_end_present(archive))


if __name__ == "__main__":
    if os.environ.get("OT_ZIP_LARGE_TESTS") != "1":
        print("skipped: set OT_ZIP_LARGE_TESTS=1 to run (writes and reads a 4 GiB archive, about a minute)")
        sys.exit(SKIPPED)
    free = shutil.disk_usage(tempfile.gettempdir()).free
    if free < BIG + 2 * 1024**3:
        print(f"skipped: {free // 1024**2} MiB free in {tempfile.gettempdir()}, the stored archive needs 6 GiB")
        sys.exit(SKIPPED)
    main()
