// The scheduled backup's task: the time and count rules, the first start, the command line the task runs as the
// manager will read it, the task definition (also left in the build tree as backup-task.xml, which Python's XML
// reader checks after the tests), and the task registered with, read back from and removed from Wine's Task
// Scheduler.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "Handles.h"
#include "TestSupport.h"
#include "TextEncoding.h"
#include "XmlTree.h"
#include "maintenance/BackupSchedule.h"

namespace {

SYSTEMTIME LocalTime(WORD year, WORD month, WORD day, WORD hour, WORD minute) {
  SYSTEMTIME time{};
  time.wYear = year;
  time.wMonth = month;
  time.wDay = day;
  time.wHour = hour;
  time.wMinute = minute;
  return time;
}

std::vector<std::wstring> SplitAsTheManagerWould(const std::wstring& arguments) {
  int count = 0;
  TUniqueLocal<LPWSTR> list(CommandLineToArgvW((L"OtManager.exe " + arguments).c_str(), &count));
  std::vector<std::wstring> split;
  for (int i = 1; list && i < count; ++i) split.push_back(list.get()[i]);
  return split;
}

// A task folder of this test alone, removed afterwards.
struct TTaskFolder {
  std::wstring Path = L"\\OstrelTest-schedule-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                      std::to_wstring(GetTickCount64());
  ~TTaskFolder() {
    try {
      RemoveBackupSchedule(Path);
    } catch (const std::exception&) {
    }
  }
};

}  // namespace

TEST(BackupSchedule, TimesAndCountsThatAreTakenAndRefused) {
  // The time each text gives, or nothing when it is refused.
  struct {
    const wchar_t* text;
    const wchar_t* time;
  } times[] = {
      {L"02:30", L"02:30"}, {L"2:30", L"02:30"}, {L" 23:59 ", L"23:59"}, {L"00:00", L"00:00"},
      {L"24:00", nullptr},  {L"12:60", nullptr}, {L"1230", nullptr},     {L"", nullptr},
      {L"ab:cd", nullptr},  {L"1:5", nullptr},   {L"-1:30", nullptr},    {L"001:30", nullptr},
      {L"12:30:00", nullptr}, {L"+1:30", nullptr},
  };
  for (const auto& c : times) {
    int hour = -1, minute = -1;
    EXPECT_EQ(ParseBackupTime(c.text, hour, minute), c.time != nullptr) << WideToUtf8(c.text);
    if (c.time) {
      EXPECT_EQ(BackupTimeText(hour, minute), c.time) << WideToUtf8(c.text);
    } else {
      EXPECT_EQ(hour, -1) << "a refused time leaves the output alone";
    }
  }
  EXPECT_EQ(BackupTimeText(2, 5), L"02:05");
  for (int keep : {0, -1, 10000}) EXPECT_FALSE(IsValidBackupKeep(keep)) << keep;
  for (int keep : {1, 7, 9999}) EXPECT_TRUE(IsValidBackupKeep(keep)) << keep;
}

// The first start is the next time of day to come, never one already past.
TEST(BackupSchedule, TheFirstStartIsTheNextOneAhead) {
  struct {
    SYSTEMTIME now;
    int hour, minute;
    const wchar_t* start;
  } cases[] = {
      {LocalTime(2026, 12, 13, 1, 0), 2, 30, L"2026-12-13T02:30:00"},
      {LocalTime(2026, 12, 13, 2, 30), 2, 30, L"2026-12-14T02:30:00"},  // the very minute: tomorrow
      {LocalTime(2026, 12, 13, 23, 0), 2, 30, L"2026-12-14T02:30:00"},
      {LocalTime(2026, 12, 31, 23, 59), 0, 0, L"2027-01-01T00:00:00"},
      {LocalTime(2028, 2, 28, 12, 0), 3, 0, L"2028-02-29T03:00:00"},
      {LocalTime(2026, 2, 28, 12, 0), 3, 0, L"2026-03-01T03:00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(BackupStartBoundary(c.now, c.hour, c.minute), c.start) << WideToUtf8(c.start);
}

// The dated file comes back to the manager as one argument in the folder, whatever the folder's name holds.
TEST(BackupSchedule, TheManagerReadsTheFolderAndTheCountBack) {
  struct {
    const wchar_t* folder;
    const wchar_t* read;
  } cases[] = {
      {L"C:\\Ostrel\\backup", L"C:\\Ostrel\\backup\\<date>.sql"},
      {L"C:\\Program Files\\Ostrel\\backup\\", L"C:\\Program Files\\Ostrel\\backup\\<date>.sql"},
      {L"C:\\A & B (x86)\\backup\\\\", L"C:\\A & B (x86)\\backup\\<date>.sql"},
      {L"\\\\server\\share\\ostrel backups", L"\\\\server\\share\\ostrel backups\\<date>.sql"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SplitAsTheManagerWould(BackupTaskArguments(c.folder, 5)),
              (std::vector<std::wstring>{L"/backup", c.read, L"/keep", L"5"}))
        << WideToUtf8(c.folder);
}

TEST(BackupSchedule, TheTaskDefinitionIsWellFormedAndLeftForTheXmlCheck) {
  const std::wstring xml = BackupTaskXml(L"C:\\Program Files\\Ostrel & Co\\manager\\OtManager.exe",
                                         L"C:\\Program Files\\Ostrel & Co\\backup", 2, 30, 5,
                                         LocalTime(2026, 12, 13, 1, 0));
  // As declared: UTF-16, little-endian with a byte-order mark.
  std::string bytes = "\xFF\xFE";
  bytes.append(reinterpret_cast<const char*>(xml.data()), xml.size() * sizeof(wchar_t));
  TXmlDocument document = TXmlDocument::Parse(bytes, L"backup-task.xml");
  EXPECT_EQ(document.Root.Name, L"Task");
  for (const wchar_t* part : {L"RegistrationInfo", L"Triggers", L"Principals", L"Settings", L"Actions"})
    EXPECT_NE(document.Root.FirstChildElement(part), nullptr) << WideToUtf8(part);
  WriteBytes(TestExeDir() + L"\\backup-task.xml", bytes);
}

// Wine's scheduler takes the registration and finds the task in its folder; what it gives back of the definition
// is checked in the next test.
TEST(BackupSchedule, RegisteredInItsFolderReplacedAndRemoved) {
  TTaskFolder folder;
  EXPECT_FALSE(ReadBackupSchedule(folder.Path).Enabled);
  const std::wstring exe = TestBinPath(L"OtManager.exe");
  RegisterBackupSchedule(exe, L"C:\\Ostrel\\backup", 3, 15, 4, folder.Path);
  EXPECT_TRUE(ReadBackupSchedule(folder.Path).Enabled);
  RegisterBackupSchedule(exe, L"C:\\Ostrel\\backup", 4, 45, 9, folder.Path);  // replaces the first
  EXPECT_TRUE(ReadBackupSchedule(folder.Path).Enabled);
  RemoveBackupSchedule(folder.Path);
  EXPECT_FALSE(ReadBackupSchedule(folder.Path).Enabled);
  EXPECT_NO_THROW(RemoveBackupSchedule(folder.Path)) << "a task that is not there is no failure";
  // Another folder's task is not this one.
  RegisterBackupSchedule(exe, L"C:\\Ostrel\\backup", 3, 15, 4, folder.Path);
  EXPECT_FALSE(ReadBackupSchedule(folder.Path + L"-other").Enabled);
}

TEST(BackupSchedule, TheSchedulerGivesBackTheTimeTheCountAndTheNextRun) {
  TTaskFolder folder;
  RegisterBackupSchedule(TestBinPath(L"OtManager.exe"), L"C:\\Ostrel\\backup", 3, 15, 4, folder.Path);
  TBackupSchedule schedule = ReadBackupSchedule(folder.Path);
  ASSERT_TRUE(schedule.Enabled);
  if (!schedule.Read)
    GTEST_SKIP() << "Wine's Task Scheduler keeps the task but gives back its definition without trigger, principal "
                    "or command, and has no next run time (E_NOTIMPL)";
  EXPECT_EQ(schedule.Hour, 3);
  EXPECT_EQ(schedule.Minute, 15);
  EXPECT_EQ(schedule.Keep, 4);
  ASSERT_TRUE(schedule.NextRun.has_value());
  EXPECT_EQ(schedule.NextRun->wHour, 3);
  EXPECT_EQ(schedule.NextRun->wMinute, 15);
}
