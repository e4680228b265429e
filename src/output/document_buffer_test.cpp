// The document buffer: what is appended reaches the file whole and in order,
// across block boundaries and for a text larger than a block.

#include "output/document_buffer.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "output/xml_encode.h"
#include "platform/staged_file.h"
#include "testing/fakes.h"

namespace {

// The file that the buffer's appends of fill() make, committed.
template <typename Fill>
std::string Written(Fill&& fill) {
  CTempDir dir;
  const std::string path = dir.path() + "/document.xml";
  CStagedFile file;
  int error = 0;
  EXPECT_TRUE(file.Create(path, &error)) << error;
  {
    CDocumentBuffer out(file);
    fill(out);
    out.Flush();
  }
  EXPECT_TRUE(file.Commit(&error)) << error;
  return ReadFileOrMissing(path);
}

TEST(CDocumentBuffer, AppendsReachTheFileInOrderAcrossManyBlocks) {
  std::string want;
  const std::string written = Written([&want](CDocumentBuffer& out) {
    // About four megabytes of lines of every kind of append.
    for (int i = 0; i < 40000; ++i) {
      out.Append("<Line");
      out.AppendAttribute("Text", "caf\xC3\xA9 & \xE2\x82\xAC");
      out.Append(" N=\"");
      out.AppendNumber(i - 20000);
      out.Append("\">");
      out.AppendText(std::string(i % 50, 'x') + "<" + std::to_string(i));
      out.Append("</Line>\n");
      want += "<Line Text=\"caf\xE9 &#38; &#8364;\" N=\"" + std::to_string(i - 20000) + "\">" +
              std::string(i % 50, 'x') + "&#60;" + std::to_string(i) + "</Line>\n";
    }
  });
  ASSERT_EQ(written.size(), want.size());
  EXPECT_TRUE(written == want);
}

TEST(CDocumentBuffer, ATextLargerThanTheBlockComesOutWhole) {
  // A megabyte of quotes grows to five: larger than any block of the buffer.
  const std::string quotes(1 << 20, '"');
  std::string want = "head ";
  for (size_t i = 0; i < quotes.size(); ++i) want += "&#34;";
  want += " tail";
  const std::string written = Written([&quotes](CDocumentBuffer& out) {
    out.Append("head ");
    out.AppendText(quotes);
    out.Append(" tail");
  });
  ASSERT_EQ(written.size(), want.size());
  EXPECT_TRUE(written == want);
}

TEST(CDocumentBuffer, NumbersInDecimal) {
  EXPECT_EQ(Written([](CDocumentBuffer& out) {
              for (int32_t value : {0, 7, -1, 2024, INT32_MIN, INT32_MAX}) {
                out.AppendNumber(value);
                out.Append(",");
              }
            }),
            "0,7,-1,2024,-2147483648,2147483647,");
}

}  // namespace
