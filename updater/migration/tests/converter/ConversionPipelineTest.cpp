#include <gtest/gtest.h>

#include <string>

#include "Errors.h"
#include "migration/ConversionPipeline.h"

namespace {

// A script that takes `room` bytes, then fails as a full disk would.
class TShortScript : public TScriptSink {
public:
  explicit TShortScript(size_t room) : _room(room) {}
  void Write(std::string_view bytes) override {
    if (Bytes.size() + bytes.size() > _room) throw TError(L"There is not enough space on the disk.");
    Bytes.append(bytes);
  }
  std::string Bytes;

private:
  size_t _room;
};

// A block of `rows` rows of one table, its head given with the first row.
void FillRows(std::string& block, int rows) {
  for (int i = 0; i < rows; ++i) {
    NRecord::Put(block, NRecord::Text, "value " + std::to_string(i));
    NRecord::Put(block, NRecord::Hex, "0A1B");
    block += NRecord::Null;
    if (i == 0) NRecord::Put(block, NRecord::Head, "INSERT INTO t (a,b,c) VALUES \n");
    block += NRecord::RowEnd;
  }
}

}  // namespace

// The two halves meet only in blocks: records of rows become the statements of the script, byte for byte.
TEST(ConversionPipeline, RecordsInBlocksBecomeStatements) {
  TBlockPipe pipe(2);
  TShortScript script(1 << 20);
  TStatementWriter writer(pipe, script);
  std::string* block = pipe.Empty();
  ASSERT_NE(block, nullptr);
  NRecord::Put(*block, NRecord::Text, "it's\r\na\rb\nc");
  NRecord::Put(*block, NRecord::Text, "");
  NRecord::Put(*block, NRecord::Head, "INSERT INTO t (a,b) VALUES \n");
  *block += NRecord::RowEnd;
  pipe.Hand(block);
  block = pipe.Empty();
  ASSERT_NE(block, nullptr);
  block->push_back(NRecord::Null);
  NRecord::Put(*block, NRecord::Hex, "");
  *block += NRecord::RowEnd;
  *block += NRecord::TableEnd;
  pipe.Hand(block);
  pipe.Finish();
  writer.Finish();
  EXPECT_EQ(script.Bytes,
            "START TRANSACTION;\r\nSET client_encoding = 'UTF8';\r\nSET standard_conforming_strings = on;\r\n"
            "SET CONSTRAINTS ALL DEFERRED;\r\n"
            "INSERT INTO t (a,b) VALUES \n('it''s\r\na\r\nb\r\nc',''),\n(NULL,decode('', 'hex'));\r\n\r\n"
            "SET CONSTRAINTS ALL IMMEDIATE;\r\nCOMMIT;\r\n");
  EXPECT_EQ(writer.Rows(), 2u);
  EXPECT_EQ(writer.Statements(), 1u);
}

// A write that fails ends the writing thread and stops the filling side, which would otherwise wait for ever to
// hand a block over; the failure comes back to the thread that runs the conversion.
TEST(ConversionPipeline, AFailedWriteEndsBothSides) {
  TBlockPipe pipe(3);
  TShortScript script(4096);
  TStatementWriter writer(pipe, script);
  int handed = 0;
  while (std::string* block = pipe.Empty()) {
    FillRows(*block, 200);
    pipe.Hand(block);
    ASSERT_LT(++handed, 1000) << "the filling side was never stopped";
  }
  try {
    writer.Finish();
    ADD_FAILURE() << "the failed write was not raised";
  } catch (const TError& error) {
    EXPECT_EQ(error.Message(), L"There is not enough space on the disk.");
  }
  EXPECT_EQ(script.Bytes.find("COMMIT"), std::string::npos);
}

// The reading side's failure abandons the writer: its thread ends without the script's closing lines.
TEST(ConversionPipeline, AbandonedWriterEndsWithoutClosingTheScript) {
  TBlockPipe pipe(2);
  TShortScript script(1 << 20);
  {
    TStatementWriter writer(pipe, script);
    std::string* block = pipe.Empty();
    ASSERT_NE(block, nullptr);
    FillRows(*block, 60);
    pipe.Hand(block);
    writer.Abandon();
    EXPECT_NO_THROW(writer.RaiseFailure());
  }
  EXPECT_EQ(script.Bytes.find("COMMIT"), std::string::npos);
}
