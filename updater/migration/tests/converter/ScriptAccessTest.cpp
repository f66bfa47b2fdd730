// The converted script holds the whole database: only administrators may read it, from its first byte on.
#include <gtest/gtest.h>

#include "ProtectedDacl.h"
#include "TestSupport.h"
#include "migration/DataConverter.h"
#include "migration/TableList.h"

TEST(ScriptAccess, TheScriptAdmitsAdministratorsOnlyEvenOverAStalePart) {
  TTempDir dir;
  const std::wstring input = dir / L"full-backup.xml", output = dir / L"full-backup.sql";
  WriteBytes(input,
             "<?xml version=\"1.0\"?>\n<mysqldump><database name=\"d\">\n<table_data name=\"t\">\n"
             "<row><field name=\"id\">1</field></row>\n</table_data>\n</database></mysqldump>\n");
  WriteBytes(output + L".part", "left by an earlier run");  // its DACL would be kept if it were reused
  TTableList tables({L"t"});
  TDataConverter converter(input, output, tables, [](const std::wstring&) {});
  converter.Process();
  EXPECT_NE(ReadBytes(output).find("INSERT"), std::string::npos);
  EXPECT_EQ(ProtectedDaclProblem(output), L"");
}
