"""The heap-dump archive the maintenance tests leave behind, read by Info-ZIP and Python's zipfile: one deflated
entry "heapdump.hprof" holding exactly what the stand-in jcmd wrote. Arguments: the archive and the expected dump."""

import subprocess
import sys
import unittest
import zipfile

ARCHIVE, EXPECTED = sys.argv[1], sys.argv[2]


class HeapDumpArchive(unittest.TestCase):
    def test_info_zip_tests_it(self):
        result = subprocess.run(["unzip", "-t", ARCHIVE], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("OK", result.stdout)

    def test_one_deflated_entry_equal_to_the_dump(self):
        with open(EXPECTED, "rb") as f:
            expected = f.read()
        with zipfile.ZipFile(ARCHIVE) as z:
            self.assertIsNone(z.testzip())
            infos = z.infolist()
            self.assertEqual([i.filename for i in infos], ["heapdump.hprof"])
            self.assertEqual(infos[0].compress_type, zipfile.ZIP_DEFLATED)
            self.assertEqual(infos[0].file_size, len(expected))
            self.assertLess(infos[0].compress_size, len(expected))
            self.assertEqual(z.read("heapdump.hprof"), expected)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
