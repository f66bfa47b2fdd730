"""The zip writer's archives, read back by Info-ZIP and Python's zipfile. Run by CTest with the path of
ziptool.exe as its argument."""

import hashlib
import os
import pathlib
import random
import struct
import subprocess
import sys
import time
import zipfile
import zlib

sys.path.insert(0, str(next(p for p in pathlib.Path(__file__).resolve().parents if (p / "tools/ziptool").is_dir())
                       / "tools/ziptool"))
from zipcheck import (TTempCase, crc_of_file, file_bytes, info_zip_test, main, run_ziptool, win,  # noqa: E402
                      write_script, zip64_end_present, zipinfo_names)

UTF8_FLAG = 0x800


def sha256(path):
    return hashlib.sha256(file_bytes(path)).hexdigest()


class ArchiveContents(TTempCase):
    def test_entries_read_back_by_other_readers(self):
        rng = random.Random(6)
        text = "".join(f"line {i}: the quick brown fox\r\n" for i in range(40000)).encode()
        sources = {
            "empty.txt": self.make_file("src/empty.txt", b""),
            "text.log": self.make_file("src/text.log", text),
            "random.bin": self.make_file("src/random.bin", rng.randbytes(3 * 1024 * 1024 + 17)),
            "Grüße ☃ 日本.txt": self.make_file("src/Grüße ☃ 日本.txt", "non-ASCII name".encode()),
        }
        os.utime(sources["text.log"], (0, time.mktime((2019, 7, 14, 13, 45, 31, 0, 0, -1))))
        script = write_script(self.dir, [
            ("stored", "empty.txt", win(sources["empty.txt"])),
            ("deflated", "empty-deflated.txt", win(sources["empty.txt"])),
            ("deflated", "logs\\text.log", win(sources["text.log"])),
            ("stored", "random.bin", win(sources["random.bin"])),
            ("stored", "Grüße ☃ 日本.txt", win(sources["Grüße ☃ 日本.txt"])),
            ("empty", "logs\\"),
        ])
        archive = self.path("out.zip")
        result = run_ziptool("create", win(archive), script)
        self.assertEqual(result.returncode, 0, result.error)

        info_zip_test(self, archive)
        names = ["empty.txt", "empty-deflated.txt", "logs\\text.log", "random.bin", "Grüße ☃ 日本.txt", "logs\\"]
        self.assertEqual(zipinfo_names(archive), names)

        z = self.open_zip(archive)
        self.assertEqual([i.filename for i in z.infolist()], names)
        expected = {  # entry: (source, method)
            "empty.txt": (sources["empty.txt"], zipfile.ZIP_STORED),
            "empty-deflated.txt": (sources["empty.txt"], zipfile.ZIP_DEFLATED),
            "logs\\text.log": (sources["text.log"], zipfile.ZIP_DEFLATED),
            "random.bin": (sources["random.bin"], zipfile.ZIP_STORED),
            "Grüße ☃ 日本.txt": (sources["Grüße ☃ 日本.txt"], zipfile.ZIP_STORED),
        }
        for name, (source, method) in expected.items():
            with self.subTest(entry=name):
                info = z.getinfo(name)
                self.assertEqual(info.compress_type, method)
                self.assertEqual(info.flag_bits & UTF8_FLAG, UTF8_FLAG)
                self.assertEqual(info.file_size, os.path.getsize(source))
                self.assertEqual(info.CRC, crc_of_file(source))
                self.assertEqual(info.extra, b"")  # no zip64 field where none is needed
                self.assertEqual(z.read(name), file_bytes(source))
                if method == zipfile.ZIP_STORED:
                    self.assertEqual(info.compress_size, info.file_size)
        self.assertLess(z.getinfo("logs\\text.log").compress_size, len(text) // 10)
        self.assertEqual(z.getinfo("logs\\text.log").date_time, (2019, 7, 14, 13, 45, 30))  # DOS: even seconds

        folder = z.getinfo("logs\\")
        self.assertEqual((folder.file_size, folder.compress_type, folder.external_attr & 0x10), (0, 0, 0x10))
        self.assertFalse(zip64_end_present(archive))

    def test_adding_keeps_the_entries_of_an_archive_written_by_info_zip(self):
        first = self.make_file("first.txt", b"written by Info-ZIP\n")
        archive = self.path("foreign.zip")
        subprocess.run(["zip", "-q", "-j", archive, first], check=True)
        subprocess.run(["zip", "-q", "-z", archive], input=b"archive comment\n", check=True)
        second = self.make_file("second.txt", b"added by us\n" * 1000)

        result = run_ziptool("add", win(archive), write_script(self.dir, [
            ("deflated", "second.txt", win(second)),
            ("empty", "folder\\"),
        ]))
        self.assertEqual(result.returncode, 0, result.error)

        info_zip_test(self, archive)
        z = self.open_zip(archive)
        self.assertEqual(z.namelist(), ["first.txt", "second.txt", "folder\\"])
        self.assertEqual(z.read("first.txt"), b"written by Info-ZIP\n")
        self.assertEqual(z.read("second.txt"), b"added by us\n" * 1000)
        self.assertEqual(z.comment, b"archive comment")

    def test_adding_twice_to_our_own_archive(self):
        parts = [self.make_file(f"part{i}.bin", bytes([i]) * (700_000 * i)) for i in range(1, 4)]
        archive = self.path("grown.zip")
        for i, part in enumerate(parts):
            command = "create" if i == 0 else "add"
            method = "deflated" if i == 1 else "stored"
            result = run_ziptool(command, win(archive), write_script(self.dir, [(method, f"part{i}", win(part))]))
            self.assertEqual(result.returncode, 0, result.error)
        info_zip_test(self, archive)
        z = self.open_zip(archive)
        self.assertEqual(z.namelist(), ["part0", "part1", "part2"])
        for i, part in enumerate(parts):
            self.assertEqual(z.read(f"part{i}"), file_bytes(part))
        # The new entries replace the old central directory: no dead bytes are left behind.
        entries = sum(30 + len(i.filename) + i.compress_size for i in z.infolist())
        central = sum(46 + len(i.filename) for i in z.infolist())
        self.assertEqual(os.path.getsize(archive), entries + central + 22)


class DeflateInBlocks(TTempCase):
    """Large deflated entries are compressed in 1 MiB blocks on several threads and joined into one stream."""

    BLOCK = 1024 * 1024

    def test_sizes_around_the_block_boundaries_read_back(self):
        rng = random.Random(11)
        words = [w.encode() for w in "heap dump object class field array string value".split()]
        text = b" ".join(rng.choice(words) for _ in range(900_000))  # about 5.6 MB of text
        sizes = [self.BLOCK - 1, self.BLOCK, self.BLOCK + 1, 2 * self.BLOCK, 5 * self.BLOCK + 12345]
        lines, sources = [], {}
        for size in sizes:
            sources[f"f{size}"] = self.make_file(f"f{size}.txt", text[:size])
            lines.append(("deflated", f"f{size}", win(sources[f"f{size}"])))
        archive = self.path("blocks.zip")
        result = run_ziptool("create", win(archive), write_script(self.dir, lines))
        self.assertEqual(result.returncode, 0, result.error)
        info_zip_test(self, archive)
        z = self.open_zip(archive)
        for name, source in sources.items():
            with self.subTest(entry=name):
                info = z.getinfo(name)
                self.assertEqual(info.compress_type, zipfile.ZIP_DEFLATED)
                self.assertEqual(info.CRC, crc_of_file(source))
                self.assertEqual(z.read(name), file_bytes(source))
                # One raw deflate stream that ends with its final block, and nothing after it.
                inflater = zlib.decompressobj(-15)
                raw = self.raw_entry_data(archive, info)
                self.assertEqual(inflater.decompress(raw), file_bytes(source))
                self.assertTrue(inflater.eof)
                self.assertEqual(inflater.unused_data, b"")

    def test_each_block_is_primed_with_the_data_before_it(self):
        # A random 16 KB run repeated over 3.5 MB: one stream keeps finding it within its 32 KB window; a block
        # started without the data before it would have to store the run as literals again, 16 KB per block.
        run = random.Random(12).randbytes(16 * 1024)
        data = run * (7 * 32)
        source = self.make_file("repeated.bin", data)
        serial = zlib.compressobj(6, zlib.DEFLATED, -15)
        serial_size = len(serial.compress(data) + serial.flush())
        archive = self.path("repeated.zip")
        result = run_ziptool("create", win(archive), write_script(self.dir, [("deflated", "r", win(source))]))
        self.assertEqual(result.returncode, 0, result.error)
        info_zip_test(self, archive)
        z = self.open_zip(archive)
        self.assertEqual(z.read("r"), file_bytes(source))
        self.assertLess(z.getinfo("r").compress_size, serial_size + 4 * 1024)

    @staticmethod
    def raw_entry_data(archive, info):
        with open(archive, "rb") as f:
            f.seek(info.header_offset)
            header = f.read(30)
            name_length, extra_length = struct.unpack("<HH", header[26:30])
            f.seek(info.header_offset + 30 + name_length + extra_length)
            return f.read(info.compress_size)


class Zip64ForManyEntries(TTempCase):
    def test_zip64_records_appear_exactly_when_the_count_needs_them(self):
        one = self.make_file("one.txt", b"1")
        archive = self.path("many.zip")
        # 65,534 entries fit the classic end record; 65,535 and more need the zip64 one.
        result = run_ziptool("create", win(archive), write_script(self.dir, [
            ("stored", "first.txt", win(one)),
            *[("empty", f"e{i:05}") for i in range(65533)],
        ]))
        self.assertEqual(result.returncode, 0, result.error)
        self.assertFalse(zip64_end_present(archive))
        self.assertEqual(len(self.open_zip(archive).infolist()), 65534)

        result = run_ziptool("add", win(archive), write_script(self.dir, [
            ("empty", "e65533"),
            ("deflated", "last.txt", win(one)),
        ], name="more.txt"))
        self.assertEqual(result.returncode, 0, result.error)
        self.assertTrue(zip64_end_present(archive))

        # Adding to an archive that already has zip64 records reads them.
        result = run_ziptool("add", win(archive), write_script(self.dir, [("stored", "after.txt", win(one))],
                                                               name="after.txt"))
        self.assertEqual(result.returncode, 0, result.error)

        info_zip_test(self, archive)
        names = zipinfo_names(archive)
        self.assertEqual(len(names), 65537)
        self.assertEqual(names[:2] + names[-3:], ["first.txt", "e00000", "e65533", "last.txt", "after.txt"])
        z = self.open_zip(archive)
        self.assertEqual(len(z.infolist()), 65537)
        self.assertEqual([z.read(n) for n in ("first.txt", "last.txt", "after.txt")], [b"1"] * 3)


class Failures(TTempCase):
    """Every failure names the file, removes a new archive and leaves an archive that was added to as it was."""

    def make_archive(self):
        archive = self.path("base.zip")
        source = self.make_file("base.txt", b"base entry\n" * 100)
        result = run_ziptool("create", win(archive), write_script(self.dir, [
            ("stored", "base.txt", win(source)), ("empty", "dir\\")], name="base-script.txt"))
        self.assertEqual(result.returncode, 0, result.error)
        return archive

    def assert_unchanged(self, archive, digest, mtime):
        self.assertEqual(sha256(archive), digest)
        self.assertEqual(os.stat(archive).st_mtime_ns // 100, mtime // 100)  # Windows keeps 100 ns steps
        info_zip_test(self, archive)
        self.assertEqual(self.open_zip(archive).namelist(), ["base.txt", "dir\\"])

    def test_source_failures_in_the_middle(self):
        big = self.make_file("big.bin", random.Random(1).randbytes(3 * 1024 * 1024))
        folder = self.path("a folder")
        os.mkdir(folder)
        missing = self.path("missing.txt")
        dangling = self.path("dangling.txt")
        os.symlink(self.path("nowhere"), dangling)
        cases = [  # (bad line, text the message must hold)
            (("stored", "missing.txt", win(missing)), win(missing)),
            (("deflated", "dangling.txt", win(dangling)), win(dangling)),
            (("stored", "folder", win(folder)), win(folder)),
        ]
        # Files whose length at opening is not what reading them gives, as with a file that changes meanwhile:
        # Linux gives /proc files the length 0 and sysfs files 4096, whatever they hold.
        for grown_or_shrunk in ("/proc/version", "/sys/kernel/uevent_seqnum"):
            if os.path.isfile(grown_or_shrunk):
                for method in ("stored", "deflated"):
                    cases.append(((method, "changed", win(grown_or_shrunk)),
                                  f"{win(grown_or_shrunk)} changed while it was being read"))
        archive = self.make_archive()
        digest, mtime = sha256(archive), os.stat(archive).st_mtime_ns
        for bad, named in cases:
            # The good entry before the bad one is larger than the writer's buffer, so the old central directory
            # has already been overwritten on disk when the failure comes.
            lines = [("stored", "big.bin", win(big)), bad]
            with self.subTest(bad=bad[0:2], command="add"):
                script = write_script(self.dir, lines)
                result = run_ziptool("add", win(archive), script)
                self.assertEqual(result.returncode, 1)
                self.assertIn(named, result.error)
                self.assert_unchanged(archive, digest, mtime)
            with self.subTest(bad=bad[0:2], command="create"):
                result = run_ziptool("create", win(self.path("new.zip")), script)
                self.assertEqual(result.returncode, 1)
                self.assertIn(named, result.error)
                self.assertFalse(os.path.exists(self.path("new.zip")))

    def test_disk_full_in_the_middle(self):
        big = self.make_file("big.bin", random.Random(2).randbytes(4 * 1024 * 1024))
        script = write_script(self.dir, [("stored", "big.bin", win(big))])
        archive = self.make_archive()
        digest, mtime = sha256(archive), os.stat(archive).st_mtime_ns

        result = run_ziptool("add", win(archive), script, file_size_limit=2 * 1024 * 1024)
        self.assertEqual(result.returncode, 1)
        self.assertIn(f"WriteFile failed for {win(archive)}", result.error)
        self.assertIn("(112)", result.error)  # ERROR_DISK_FULL
        self.assert_unchanged(archive, digest, mtime)

        new = self.path("new.zip")
        result = run_ziptool("create", win(new), script, file_size_limit=2 * 1024 * 1024)
        self.assertEqual(result.returncode, 1)
        self.assertIn(f"WriteFile failed for {win(new)}", result.error)
        self.assertFalse(os.path.exists(new))

    def test_targets_that_cannot_be_written(self):
        archive = self.make_archive()
        not_zip = self.make_file("not-a-zip.zip", b"PK\x03\x04 but nothing more " * 10)
        folder = self.path("folder.zip")
        os.mkdir(folder)
        script = write_script(self.dir, [("empty", "x")])
        cases = [  # (command, archive, text the message must hold)
            ("add", folder, win(folder)),
            ("add", not_zip, "not a readable zip archive"),
            ("add", self.path("absent.zip"), win(self.path("absent.zip"))),
            ("create", archive, win(archive)),  # exists already
            ("create", self.path("no such folder", "new.zip"), win(self.path("no such folder", "new.zip"))),
        ]
        before = {p: sha256(p) for p in (archive, not_zip)}
        for command, target, named in cases:
            with self.subTest(command=command, target=os.path.basename(target)):
                result = run_ziptool(command, win(target), script)
                self.assertEqual(result.returncode, 1)
                self.assertIn(named, result.error)
        self.assertEqual({p: sha256(p) for p in before}, before)
        self.assertFalse(os.path.exists(self.path("absent.zip")))


if __name__ == "__main__":
    main()
