"""The archive of the old installation, written by WriteInstallationArchive under Wine (through ziptool.exe) and
read back by Info-ZIP and Python's zipfile. Run by CTest with the path of ziptool.exe as its argument."""

import datetime
import hashlib
import os
import pathlib
import random
import socket
import sys
import zipfile

sys.path.insert(0, str(next(p for p in pathlib.Path(__file__).resolve().parents if (p / "tools/ziptool").is_dir())
                       / "tools/ziptool"))
from zipcheck import TTempCase, crc_of_file, file_bytes, info_zip_test, main, run_ziptool, win, zipinfo_names  # noqa: E402

TIME = "2026-01-02 03.04.05"
DEEP = ["d" * 60 + str(i) for i in range(5)]  # a path of more than 260 characters

# The old installation: relative path -> contents (None for an empty folder).
TREE = {
    "bin/startup.bat": b"@echo off\r\ncall catalina.bat start\r\n",
    "tomcat/conf/server.xml": b"<Server port=\"8005\"/>\n",
    "tomcat/webapps/server/WEB-INF/web.xml": b"<web-app/>\n",
    "tomcat/logs": None,
    "pgsql/data/base/1/1259": random.Random(65).randbytes(300_000),
    "backupnotes.txt": b"a file directly in SourceDir whose name begins with backup\n",
    "backup/2025-05-05 10.00.00.zip": b"an archive of an earlier upgrade",
    "backup/sub/x.txt": b"inside backup\n",
    "backup2/y.txt": b"inside backup2\n",
    "backup2/sub/z.txt": b"inside backup2\\sub\n",
    "BACKUP3/w.txt": b"letter case does not matter\n",
    "back/up.txt": b"kept: its folder is not below backup\n",
    "Grüße/日本語.txt": "non-ASCII names".encode(),
    "/".join(DEEP) + "/leaf.txt": b"deep",
}

FILE_ENTRIES = {
    "\\bin\\startup.bat", "\\tomcat\\conf\\server.xml", "\\tomcat\\webapps\\server\\WEB-INF\\web.xml",
    "\\pgsql\\data\\base\\1\\1259", "\\backupnotes.txt", "\\back\\up.txt", "\\Grüße\\日本語.txt",
    "\\" + "\\".join(DEEP) + "\\leaf.txt",
}
FOLDER_ENTRIES = {
    "\\bin\\", "\\tomcat\\", "\\tomcat\\conf\\", "\\tomcat\\webapps\\", "\\tomcat\\webapps\\server\\",
    "\\tomcat\\webapps\\server\\WEB-INF\\", "\\tomcat\\logs\\", "\\pgsql\\", "\\pgsql\\data\\",
    "\\pgsql\\data\\base\\", "\\pgsql\\data\\base\\1\\", "\\backup\\", "\\backup2\\", "\\BACKUP3\\", "\\back\\",
    "\\Grüße\\",
    *["\\" + "\\".join(DEEP[:n]) + "\\" for n in range(1, len(DEEP) + 1)],
}


class InstallationArchive(TTempCase):
    def setUp(self):
        super().setUp()
        self.source = self.path("old")
        for relative, data in TREE.items():
            if data is None:
                os.makedirs(self.path("old", relative))
            else:
                self.make_file("old/" + relative, data)
        self.dest = self.path("new")
        os.makedirs(self.path("new", "backup"))

    def archives(self):
        return sorted(os.listdir(self.path("new", "backup")))

    def write(self, *when, source=None):
        return run_ziptool("installation-archive", win(source or self.source), win(self.dest), *when)

    def test_archive_of_a_tree(self):
        result = self.write(TIME)
        self.assertEqual(result.returncode, 0, result.error)
        self.assertEqual(self.archives(), [TIME + ".zip"])
        archive = self.path("new", "backup", TIME + ".zip")

        info_zip_test(self, archive)
        names = zipinfo_names(archive)
        # Files first, then folders.
        self.assertEqual(set(names[:len(FILE_ENTRIES)]), FILE_ENTRIES)
        self.assertEqual(set(names[len(FILE_ENTRIES):]), FOLDER_ENTRIES)
        self.assertEqual(len(names), len(FILE_ENTRIES) + len(FOLDER_ENTRIES))

        z = self.open_zip(archive)
        self.assertEqual(z.namelist(), names)
        for info in z.infolist():
            with self.subTest(entry=info.filename):
                self.assertEqual(info.compress_type, zipfile.ZIP_STORED)
                self.assertEqual(info.flag_bits & 0x800, 0x800)
                if info.filename in FOLDER_ENTRIES:
                    self.assertEqual((info.file_size, info.external_attr & 0x10), (0, 0x10))
                else:
                    source = os.path.join(self.source, *info.filename[1:].split("\\"))
                    self.assertEqual(z.read(info), file_bytes(source))
                    self.assertEqual(info.CRC, crc_of_file(source))

    def test_source_dir_with_trailing_separator_gives_the_same_names(self):
        result = run_ziptool("installation-archive", win(self.source) + "\\", win(self.dest), TIME)
        self.assertEqual(result.returncode, 0, result.error)
        names = zipinfo_names(self.path("new", "backup", TIME + ".zip"))
        self.assertEqual(set(names), FILE_ENTRIES | FOLDER_ENTRIES)

    def test_two_runs_in_the_same_second_write_one_archive(self):
        for _ in range(2):
            result = self.write(TIME)
            self.assertEqual(result.returncode, 0, result.error)
        self.assertEqual(self.archives(), [TIME + ".zip"])
        archive = self.path("new", "backup", TIME + ".zip")
        info_zip_test(self, archive)
        names = zipinfo_names(archive)
        count = len(FILE_ENTRIES) + len(FOLDER_ENTRIES)
        self.assertEqual(len(names), 2 * count)
        self.assertEqual(set(names[count:]), FILE_ENTRIES | FOLDER_ENTRIES)
        self.assertEqual(set(names[:count]), FILE_ENTRIES | FOLDER_ENTRIES)

    def test_archive_is_named_after_the_current_local_time(self):
        before = datetime.datetime.now().replace(microsecond=0)
        result = self.write()
        after = datetime.datetime.now()
        self.assertEqual(result.returncode, 0, result.error)
        [name] = self.archives()
        self.assertRegex(name, r"^\d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d\.zip$")
        stamp = datetime.datetime.strptime(name, "%Y-%m-%d %H.%M.%S.zip")
        self.assertTrue(before <= stamp <= after, (before, name, after))

    def test_missing_source_writes_nothing(self):
        not_a_folder = self.make_file("a-file", b"")
        for source in (self.path("absent"), not_a_folder):
            with self.subTest(source=os.path.basename(source)):
                result = self.write(TIME, source=source)
                self.assertEqual(result.returncode, 0, result.error)
                self.assertEqual(self.archives(), [])

    def test_unreadable_files_fail_naming_the_file(self):
        earlier = self.path("new", "backup", TIME + ".zip")
        cases = [  # (path below SourceDir, how it is made): files Wine lists but cannot read
            ("tomcat/conf/listener.sock", lambda p: socket.socket(socket.AF_UNIX).bind(p)),
            ("tomcat/logs/pipe", os.mkfifo),
        ]
        for relative, make in cases:
            with self.subTest(file=relative):
                path = os.path.join(self.source, *relative.split("/"))
                make(path)
                # Without an earlier archive of that second, nothing is left behind.
                result = self.write(TIME)
                self.assertEqual(result.returncode, 1)
                self.assertIn(win(path), result.error)
                self.assertEqual(self.archives(), [])
                # An archive of that second is left as it was.
                os.remove(path)
                self.assertEqual(self.write(TIME).returncode, 0)
                digest = hashlib.sha256(file_bytes(earlier)).hexdigest()
                make(path)
                result = self.write(TIME)
                self.assertEqual(result.returncode, 1)
                self.assertIn(win(path), result.error)
                self.assertEqual(hashlib.sha256(file_bytes(earlier)).hexdigest(), digest)
                info_zip_test(self, earlier)
                os.remove(path)
                os.remove(earlier)

    def test_many_files_and_a_failure_while_the_listing_runs_ahead(self):
        # More files than are listed ahead of the writing, so the listing waits for the writer; a failure must end
        # both, leaving nothing behind.
        names = set()
        for i in range(3000):
            relative = f"many/d{i % 30}/f{i}.txt"
            self.make_file("old/" + relative, f"file {i}\n".encode())
            names.add("\\" + relative.replace("/", "\\"))
        folders = {"\\many\\"} | {f"\\many\\d{n}\\" for n in range(30)}
        result = self.write(TIME)
        self.assertEqual(result.returncode, 0, result.error)
        archive = self.path("new", "backup", TIME + ".zip")
        info_zip_test(self, archive)
        listed = zipinfo_names(archive)
        self.assertEqual(set(listed), FILE_ENTRIES | FOLDER_ENTRIES | names | folders)
        self.assertEqual(len(listed), len(set(listed)))
        os.remove(archive)

        # A file that cannot be read, in the folder listed about a fifth of the way in: by the time the writer
        # meets it, the listing is waiting for room.
        folder = listed[len(listed) // 5].rsplit("\\", 1)[0]
        pipe = os.path.join(self.source, *folder.split("\\")[1:], "pipe")
        os.mkfifo(pipe)
        result = self.write(TIME)
        self.assertEqual(result.returncode, 1)
        self.assertIn(win(pipe), result.error)
        self.assertEqual(self.archives(), [])

    def test_links_are_left_out_and_nothing_is_read_through_them(self):
        # A folder and a file elsewhere, linked from inside the old installation: neither is archived. Wine shows
        # the folder's link as a reparse point and the file's as a plain file that resolves outside SourceDir.
        secret = b"a secret of another place"
        self.make_file("elsewhere/keys/password.txt", secret)
        os.symlink(self.path("elsewhere", "keys"), self.path("old", "tomcat", "linked"))
        os.symlink(self.path("elsewhere", "keys", "password.txt"), self.path("old", "tomcat", "conf", "linked.xml"))
        # SourceDir itself may be reached through a link: what lies in it is archived all the same.
        os.symlink(self.source, self.path("old-link"))
        for source in (self.source, self.path("old-link")):
            with self.subTest(source=os.path.basename(source)):
                result = self.write(TIME, source=source)
                self.assertEqual(result.returncode, 0, result.error)
                archive = self.path("new", "backup", TIME + ".zip")
                info_zip_test(self, archive)
                self.assertEqual(set(zipinfo_names(archive)), FILE_ENTRIES | FOLDER_ENTRIES)
                self.assertNotIn(secret, file_bytes(archive))
                os.remove(archive)
        self.assertEqual(file_bytes(self.path("elsewhere", "keys", "password.txt")), secret)

    def test_missing_backup_folder_in_dest_dir_is_an_error(self):
        os.rmdir(self.path("new", "backup"))
        result = self.write(TIME)
        self.assertEqual(result.returncode, 1)
        self.assertIn(win(self.path("new", "backup", TIME + ".zip")), result.error)

if __name__ == "__main__":
    main()
