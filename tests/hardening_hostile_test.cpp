// Hostile replies through complete runs: each ends in a clear report, within
// bounded memory, with nothing written outside the work directory and the last
// good guide still in the database.
//
// SKYVARN_HARDENING_FULL=1 (scripts/soak) sizes the large replies as in the wild:
// a 1 GB text node and a 2 GB archive entry; the suite's short form uses less.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "download_support.h"
#include "hardening_support.h"
#include "testing/hostile_xml.h"

namespace {

bool Full() {
  const char* full = getenv("SKYVARN_HARDENING_FULL");
  return full && std::string(full) == "1";
}

// Peak resident memory a run may reach on any of these replies. The sanitizer
// build carries its shadow memory on top.
long MemoryBoundKb() {
#if defined(__SANITIZE_ADDRESS__)
  return 1024 * 1024;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return 1024 * 1024;
#else
  return 256 * 1024;
#endif
#else
  return 256 * 1024;
#endif
}

std::string Fixture() {
  return ReadFileOrMissing(SourceDir() + "/testdata/listings/golden_reply.xml");
}

// The fixture reply with text inserted after the XML declaration (prolog), or
// before the end of the programs section (program).
std::string Reply(const std::string& prolog, const std::string& program) {
  std::string reply = Fixture();
  size_t declEnd = reply.find("?>") + 2;
  reply.insert(reply.find("</programs>"), program);
  reply.insert(declEnd, prolog);
  return reply;
}

void Put(const std::string& path, const std::string& bytes) {
  FILE* out = fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr) << path;
  ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), out), bytes.size());
  fclose(out);
}

// The fixture reply with one program whose description is a single text node of
// bytes letters, written in pieces.
void PutHugeTextReply(const std::string& path, long long bytes) {
  const std::string reply = Reply("", "<program id=\"HUGE\"><title>Huge</title><description>");
  const size_t split = reply.find("<description>") + 13;
  FILE* out = fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  fwrite(reply.data(), 1, split, out);
  std::string piece(1 << 20, 'x');
  for (long long left = bytes; left > 0; left -= static_cast<long long>(piece.size())) {
    fwrite(piece.data(), 1, static_cast<size_t>(std::min<long long>(left, piece.size())), out);
  }
  const std::string tail = "</description></program>";
  fwrite(tail.data(), 1, tail.size(), out);
  fwrite(reply.data() + split, 1, reply.size() - split, out);
  ASSERT_EQ(fclose(out), 0);
}

// Bits written least significant first, as deflate packs them.
class CBitWriter {
 public:
  void Bits(uint32_t value, int count) {  // value's low bits, lowest first
    for (int i = 0; i < count; ++i) Bit((value >> i) & 1);
  }
  void Code(uint32_t code, int length) {  // a Huffman code, most significant bit first
    for (int i = length - 1; i >= 0; --i) Bit((code >> i) & 1);
  }
  std::string Finish() {
    if (m_count) m_out.push_back(static_cast<char>(m_byte));
    return m_out;
  }

 private:
  void Bit(uint32_t bit) {
    m_byte |= bit << m_count;
    if (++m_count == 8) {
      m_out.push_back(static_cast<char>(m_byte));
      m_byte = 0;
      m_count = 0;
    }
  }
  std::string m_out;
  uint32_t m_byte = 0;
  int m_count = 0;
};

void Le(std::string* out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A zip archive of one entry holding 1 + 258 * repeats zero bytes, deflated by
// hand with the fixed code (a zero, then back-references of 258 bytes at distance
// one), so that building it costs a few megabytes and no compressor run.
std::string ZipBomb(const std::string& name, uint32_t repeats) {
  CBitWriter bits;
  bits.Bits(1, 1);           // the last block
  bits.Bits(1, 2);           // fixed Huffman codes
  bits.Code(0x30, 8);        // literal 0
  for (uint32_t i = 0; i < repeats; ++i) {
    bits.Code(0xC5, 8);      // length 258 (code 285)
    bits.Code(0, 5);         // distance 1 (code 0)
  }
  bits.Code(0, 7);           // end of block
  const std::string data = bits.Finish();
  const uint64_t size = 1 + 258ull * repeats;

  // CRC-32 of size zero bytes, by doubling.
  const std::string zero(1, '\0');
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(zero.data()), 1);
  uLong powerCrc = crc;  // CRC of 2^k zeros
  uint64_t power = 1, done = 1;
  uint64_t left = size - 1;
  while (left) {
    if (left & 1) {
      crc = crc32_combine(crc, powerCrc, static_cast<z_off_t>(power));
      done += power;
    }
    left >>= 1;
    if (left) {
      powerCrc = crc32_combine(powerCrc, powerCrc, static_cast<z_off_t>(power));
      power *= 2;
    }
  }
  // The loop above walks the bits of size - 1 from the lowest: each set bit adds
  // 2^k zeros. done now equals size.
  EXPECT_EQ(done, size);

  std::string zip;
  Le(&zip, 0x04034b50, 4);
  Le(&zip, 20, 2);
  Le(&zip, 0, 2);
  Le(&zip, 8, 2);
  Le(&zip, 0, 4);  // time and date
  Le(&zip, static_cast<uint32_t>(crc), 4);
  Le(&zip, static_cast<uint32_t>(data.size()), 4);
  Le(&zip, static_cast<uint32_t>(size), 4);
  Le(&zip, static_cast<uint32_t>(name.size()), 2);
  Le(&zip, 0, 2);
  zip += name;
  zip += data;
  const uint32_t central = static_cast<uint32_t>(zip.size());
  Le(&zip, 0x02014b50, 4);
  Le(&zip, 20, 2);
  Le(&zip, 20, 2);
  Le(&zip, 0, 2);
  Le(&zip, 8, 2);
  Le(&zip, 0, 4);
  Le(&zip, static_cast<uint32_t>(crc), 4);
  Le(&zip, static_cast<uint32_t>(data.size()), 4);
  Le(&zip, static_cast<uint32_t>(size), 4);
  Le(&zip, static_cast<uint32_t>(name.size()), 2);
  Le(&zip, 0, 2);
  Le(&zip, 0, 2);
  Le(&zip, 0, 2);
  Le(&zip, 0, 2);
  Le(&zip, 0, 4);
  Le(&zip, 0, 4);  // local header at 0
  zip += name;
  const uint32_t centralSize = static_cast<uint32_t>(zip.size()) - central;
  Le(&zip, 0x06054b50, 4);
  Le(&zip, 0, 2);
  Le(&zip, 0, 2);
  Le(&zip, 1, 2);
  Le(&zip, 1, 2);
  Le(&zip, centralSize, 4);
  Le(&zip, central, 4);
  Le(&zip, 0, 2);
  return zip;
}

// A small stored archive of one entry with the given name.
std::string StoredZip(const std::string& name, const std::string& content) {
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(content.data()),
                    static_cast<uInt>(content.size()));
  std::string zip;
  Le(&zip, 0x04034b50, 4);
  Le(&zip, 20, 2);
  Le(&zip, 0, 2);
  Le(&zip, 0, 2);
  Le(&zip, 0, 4);
  Le(&zip, static_cast<uint32_t>(crc), 4);
  Le(&zip, static_cast<uint32_t>(content.size()), 4);
  Le(&zip, static_cast<uint32_t>(content.size()), 4);
  Le(&zip, static_cast<uint32_t>(name.size()), 2);
  Le(&zip, 0, 2);
  zip += name + content;
  const uint32_t central = static_cast<uint32_t>(zip.size());
  Le(&zip, 0x02014b50, 4);
  Le(&zip, 20, 2);
  Le(&zip, 20, 2);
  Le(&zip, 0, 2);
  Le(&zip, 0, 2);
  Le(&zip, 0, 4);
  Le(&zip, static_cast<uint32_t>(crc), 4);
  Le(&zip, static_cast<uint32_t>(content.size()), 4);
  Le(&zip, static_cast<uint32_t>(content.size()), 4);
  Le(&zip, static_cast<uint32_t>(name.size()), 2);
  for (int i = 0; i < 4; ++i) Le(&zip, 0, 2);
  Le(&zip, 0, 4);
  Le(&zip, 0, 4);
  zip += name;
  const uint32_t centralSize = static_cast<uint32_t>(zip.size()) - central;
  Le(&zip, 0x06054b50, 4);
  Le(&zip, 0, 4);
  Le(&zip, 1, 2);
  Le(&zip, 1, 2);
  Le(&zip, centralSize, 4);
  Le(&zip, central, 4);
  Le(&zip, 0, 2);
  return zip;
}

std::string Nested(int depth) {
  std::string text;
  text.reserve(depth * 7 + 16);
  for (int i = 0; i < depth; ++i) text += "<a>";
  text += "deep";
  for (int i = 0; i < depth; ++i) text += "</a>";
  return text;
}

struct CHostileCase {
  const char* name;
  bool zip;              // the reply is an archive (DownloadZip on)
  const char* message;   // a piece of what the user is shown
  bool accepted = false; // well-formed after all: the run imports it
};

class HardeningHostile : public ::testing::Test {
 protected:
  void SetUp() override {
    CSimulator sim({"--stations", "6", "--seed", "7"});
    m_install.UseService(sim.HostPort(), false);
    CWatchedResult r = RunWatched(m_install.base(), m_install.Args());
    ASSERT_EQ(r.result.status, 0) << r.result.out;
    m_good = DumpGuide(m_install.WorkDir());
    ASSERT_EQ(m_good.find("<unusable"), std::string::npos);
    m_outside = Outside();
  }

  // The installation's files outside the work directory.
  std::string Outside() const {
    std::string all = TreeListing(m_install.Dir()), out;
    size_t start = 0;
    while (start < all.size()) {
      size_t end = all.find('\n', start) + 1;
      std::string line = all.substr(start, end - start);
      if (line.rfind("/db/", 0) != 0) out += line;
      start = end;
    }
    return out;
  }

  // Serves the file at replyPath to a complete run and checks what every hostile
  // reply must leave: a report, a bounded run, the guide, and a clean outside.
  void Check(const CHostileCase& c, const std::string& replyPath) {
    CSimulator sim({"--serve-file", replyPath});
    m_install.UseService(sim.HostPort(), c.zip);
    CWatchedResult r = RunWatched(m_install.base(), m_install.Args(), {}, nullptr, 900);
    EXPECT_NE(r.result.status, 128 + SIGKILL) << c.name << ": the run did not end";
    EXPECT_LT(r.result.status, 128) << c.name << ": the run crashed\n" << r.result.err;
    EXPECT_NE(r.result.out.find(c.message), std::string::npos)
        << c.name << "\n" << r.result.out.substr(0, 4000);
    EXPECT_LT(r.peakRssKb, MemoryBoundKb()) << c.name;
    const std::string guide = DumpGuide(m_install.WorkDir());
    if (c.accepted) {
      EXPECT_EQ(r.result.status, 0) << c.name;
      EXPECT_EQ(guide.find("<unusable"), std::string::npos) << c.name;
      m_good = guide;
    } else {
      EXPECT_TRUE(guide == m_good) << c.name << ": the guide changed";
    }
    // The listings files come and go in the work directory; nothing else moves.
    EXPECT_EQ(Outside(), m_outside) << c.name;
    EXPECT_EQ(ReadFileOrMissing(m_install.Dir() + "/../escaped.xml"), "<missing>") << c.name;
    EXPECT_EQ(sim.Requests().size(), 2u) << c.name << ": nothing but the exchange was asked for";
    // The reply's leftovers are not kept around at their full size.
    for (const char* name : {"/SkyvarnEPGData.xml", "/SkyvarnEPGData.zip"}) {
      std::string path = m_install.WorkDir() + name;
      struct stat st;
      if (stat(path.c_str(), &st) == 0) {
        EXPECT_LT(st.st_size, 512ll << 20) << c.name << name;
      }
    }
  }

  CGuideInstallation m_install;
  std::string m_good;
  std::string m_outside;
  CTempDir m_replies;
};

TEST_F(HardeningHostile, DocumentTypeTricksAndBrokenTextAreRefused) {
  const std::string secret = m_replies.Write("secret.txt", "TOP-SECRET-TEXT");
  const std::string dtd =
      m_replies.Write("evil.dtd", "<!ENTITY injected \"INJECTED-BY-DTD\">");
  static const struct {
    CHostileCase c;
    int kind;
  } kCases[] = {
      {{"external entity", false, "Parsing error for file"}, 0},
      {{"external DTD", false, "Parsing error for file"}, 1},
      {{"billion laughs", false, "Parsing error for file"}, 2},
      {{"invalid UTF-8", false, "Parsing error for file"}, 4},
      // Well-formed: read without running out of stack, and imported.
      {{"deeply nested elements", false, "Parse Complete.", true}, 3},
  };
  for (const auto& k : kCases) {
    std::string reply;
    switch (k.kind) {
      case 0:
        reply = Reply("<!DOCTYPE SOAP-ENV:Envelope [<!ENTITY leak SYSTEM \"file://" + secret +
                          "\">]>",
                      "<program id=\"LEAK\"><title>&leak;</title></program>");
        break;
      case 1:
        reply = Reply("<!DOCTYPE SOAP-ENV:Envelope SYSTEM \"file://" + dtd + "\">",
                      "<program id=\"DTD\"><title>&injected;</title></program>");
        break;
      case 2:
        reply = Reply(BillionLaughs(), "<program id=\"LOL\"><title>&lol9;</title></program>");
        break;
      case 3:
        reply = Reply("", "<program id=\"DEEP\"><title>" + Nested(200000) + "</title></program>");
        break;
      case 4:
        reply = Reply("", "<program id=\"UTF\"><title>bad \xC3\x28 \xFF\xFE \xED\xA0\x80</title></program>");
        break;
    }
    const std::string path = m_replies.Write("reply.xml", reply);
    Check(k.c, path);
    const std::string epg = ReadFileOrMissing(m_install.WorkDir() + "/corvanaEPGDataSD.xml") +
                            ReadFileOrMissing(m_install.WorkDir() + "/corvanaEPGDataHD.xml");
    EXPECT_EQ(epg.find("TOP-SECRET-TEXT"), std::string::npos) << k.c.name;
    EXPECT_EQ(epg.find("INJECTED-BY-DTD"), std::string::npos) << k.c.name;
  }
}

TEST_F(HardeningHostile, ArchivesThatClimbOutOrExplodeAreRefused) {
  const uint32_t repeats = Full() ? 8323577u : 1040447u;  // 2 GB, or 256 MB
  static const struct {
    CHostileCase c;
    int kind;
  } kCases[] = {
      {{"entry climbing out with ..", true, "Error getting zip file name."}, 0},
      {{"entry with an absolute path", true, "Error getting zip file name."}, 1},
      {{"zip bomb entry", true, "Error"}, 2},
  };
  for (const auto& k : kCases) {
    std::string zip;
    switch (k.kind) {
      case 0:
        zip = StoredZip("../../escaped.xml", Fixture());
        break;
      case 1:
        zip = StoredZip(m_replies.path() + "/absolute.xml", Fixture());
        break;
      case 2:
        zip = ZipBomb("xtvdResponse.xml", repeats);
        break;
    }
    const std::string path = m_replies.path() + "/reply.zip";
    Put(path, zip);
    Check(k.c, path);
    EXPECT_EQ(ReadFileOrMissing(m_replies.path() + "/absolute.xml"), "<missing>") << k.c.name;
  }
}

TEST_F(HardeningHostile, AHugeTextNodeIsReportedWithinBoundedMemory) {
  const long long bytes = Full() ? (1ll << 30) : (64ll << 20);
  const std::string path = m_replies.path() + "/huge.xml";
  PutHugeTextReply(path, bytes);
  // The short form's reply is downloaded and its text refused by the parse; the
  // full form's is beyond the largest reply taken and refused by the download.
  Check({"one huge text node", false,
         Full() ? "Error downloading Zap2it DataDirect Data" : "Parsing error for file"},
        path);
}

}  // namespace
