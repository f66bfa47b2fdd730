"""The scheduled backup's task definition the maintenance tests leave behind, read by Python's XML reader: the Task
Scheduler's schema, a daily calendar trigger from the first start, SYSTEM with the highest rights, and the manager
run with the backup folder and the count. Argument: the file (UTF-16 with a byte-order mark, as it declares)."""

import sys
import unittest
import xml.etree.ElementTree as ET

FILE = sys.argv[1]
NS = {"t": "http://schemas.microsoft.com/windows/2004/02/mit/task"}


class BackupTask(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(FILE, "rb") as f:
            data = f.read()
        assert data[:2] == b"\xff\xfe", "UTF-16 LE with a byte-order mark"
        cls.task = ET.fromstring(data)

    def text(self, path):
        node = self.task.find(path, NS)
        self.assertIsNotNone(node, path)
        return node.text

    def test_schema(self):
        self.assertEqual(self.task.tag, "{%s}Task" % NS["t"])
        self.assertEqual(self.task.get("version"), "1.2")

    def test_daily_from_the_first_start(self):
        triggers = self.task.findall("t:Triggers/*", NS)
        self.assertEqual([t.tag.split("}")[1] for t in triggers], ["CalendarTrigger"])
        self.assertEqual(self.text("t:Triggers/t:CalendarTrigger/t:StartBoundary"), "2026-12-13T02:30:00")
        self.assertEqual(self.text("t:Triggers/t:CalendarTrigger/t:ScheduleByDay/t:DaysInterval"), "1")

    def test_system_with_the_highest_rights(self):
        principals = self.task.findall("t:Principals/t:Principal", NS)
        self.assertEqual(len(principals), 1)
        self.assertEqual(self.text("t:Principals/t:Principal/t:UserId"), "S-1-5-18")
        self.assertEqual(self.text("t:Principals/t:Principal/t:RunLevel"), "HighestAvailable")
        self.assertEqual(self.task.find("t:Actions", NS).get("Context"), principals[0].get("id"))

    def test_runs_the_manager_with_the_folder_and_the_count(self):
        actions = self.task.findall("t:Actions/*", NS)
        self.assertEqual([a.tag.split("}")[1] for a in actions], ["Exec"])
        self.assertEqual(self.text("t:Actions/t:Exec/t:Command"),
                         '"C:\\Program Files\\Ostrel & Co\\manager\\OtManager.exe"')
        self.assertEqual(self.text("t:Actions/t:Exec/t:Arguments"),
                         '/backup "C:\\Program Files\\Ostrel & Co\\backup\\<date>.sql" /keep 5')

    def test_a_long_backup_is_neither_cut_off_nor_doubled(self):
        self.assertEqual(self.text("t:Settings/t:ExecutionTimeLimit"), "PT0S")
        self.assertEqual(self.text("t:Settings/t:MultipleInstancesPolicy"), "IgnoreNew")
        self.assertEqual(self.text("t:Settings/t:Enabled"), "true")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
