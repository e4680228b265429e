// Skyvarn with a listings reply saved by an earlier run: the download fails, the
// saved reply is parsed, both EPG documents are written and imported. The console
// and both documents are compared whole with the golden files.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include <algorithm>
#include <cstdio>
#include <regex>

#include "download_support.h"
#include "e2e_support.h"

namespace {

// The document with its Channel lines in sorted order: their order is the map's.
std::string SortChannels(const std::string& doc) {
  std::vector<std::string> lines;
  for (size_t start = 0; start < doc.size();) {
    size_t end = doc.find('\n', start);
    end = end == std::string::npos ? doc.size() : end + 1;
    lines.push_back(doc.substr(start, end - start));
    start = end;
  }
  auto isChannel = [](const std::string& l) { return l.rfind("    <Channel ", 0) == 0; };
  auto first = std::find_if(lines.begin(), lines.end(), isChannel);
  std::sort(first, std::find_if_not(first, lines.end(), isChannel));
  std::string out;
  for (const auto& l : lines) out += l;
  return out;
}

// Wall-clock times and the temporary directory stand as <time> and <db>.
std::string Normalise(std::string text, const std::string& db) {
  for (size_t pos; (pos = text.find(db)) != std::string::npos;) text.replace(pos, db.size(), "<db>");
  text = std::regex_replace(text, std::regex("saved [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8} [A-Z]+"),
                            "saved <saved>");
  return std::regex_replace(text, std::regex("Time: [0-9]{2}:[0-9]{2}:[0-9]{2}"), "Time: <time>");
}

void CheckGolden(const std::string& got, const std::string& name) {
  const std::string path = SourceDir() + "/testdata/" + name;
  // SKYVARN_UPDATE_GOLDEN=1 rewrites the golden file for review as a diff.
  if (getenv("SKYVARN_UPDATE_GOLDEN")) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f) << path;
    fwrite(got.data(), 1, got.size(), f);
    fclose(f);
  }
  EXPECT_EQ(ReadFileOrMissing(path), got) << name;
}

TEST(SkyvarnSavedReply, ParsesTheSavedReplyWritesBothDocumentsAndImportsThem) {
  CSimulator sim({"--fault", "status:503"});
  CInstallation install;
  // Only the first [Options] section counts: this one names the simulator.
  install.WriteIni("[Options]\nDownloadZip=false\nServiceHost=" + sim.HostPort() + "\n\n" +
                   ReadFileOrMissing(SourceDir() + "/testdata/listings/golden_channels.ini"));
  const std::string reply = ReadFileOrMissing(SourceDir() + "/testdata/listings/golden_reply.xml");
  CTempDir scratch;
  scratch.Write("reply.xml", reply);
  ASSERT_EQ(0, rename((scratch.path() + "/reply.xml").c_str(),
                      (install.Database() + "/SkyvarnEPGData.xml").c_str()));

  CProcessResult r = install.Run({"login", "secret"}, {{"TZ", "America/New_York"}});
  EXPECT_EQ(75, r.status) << "the listings were not renewed";
  EXPECT_EQ("", r.err);
  CheckGolden(Normalise(r.out, install.Database()), "run/saved_reply_console.txt");

  const std::string hd = ReadFileOrMissing(install.Database() + "/corvanaEPGDataHD.xml");
  const std::string sd = ReadFileOrMissing(install.Database() + "/corvanaEPGDataSD.xml");
  EXPECT_EQ(ReadFileOrMissing(SourceDir() + "/testdata/output/golden_hd.xml"), SortChannels(hd));
  EXPECT_EQ(ReadFileOrMissing(SourceDir() + "/testdata/output/golden_sd.xml"), SortChannels(sd));
  EXPECT_EQ(reply, ReadFileOrMissing(install.Database() + "/SkyvarnEPGData.xml"))
      << "the saved reply is kept";

  // The importer received each document once, for the one database, unchanged
  // (ISO-8859-1 bytes arrive as the same characters).
  // The log holds UTF-8; turn it back into the documents' ISO-8859-1.
  std::string log = ReadFileOrMissing(install.ImporterLog()), received;
  for (size_t i = 0; i < log.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(log[i]);
    if (c >= 0xC0 && i + 1 < log.size()) {
      received.push_back(static_cast<char>(((c & 0x1F) << 6) | (log[++i] & 0x3F)));
    } else {
      received.push_back(static_cast<char>(c));
    }
  }
  EXPECT_EQ(install.Database() + "\t" + hd + "\n" + install.Database() + "\t" + sd + "\n", received);
}

TEST(SkyvarnSavedReply, AnEpgDocumentThatCannotBeWrittenEndsTheRunWithItsError) {
  CSimulator sim({"--fault", "status:503"});
  CInstallation install;
  install.WriteIni("[Options]\nDownloadZip=false\nServiceHost=" + sim.HostPort() + "\n");
  CTempDir scratch;
  scratch.Write("reply.xml",
                ReadFileOrMissing(SourceDir() + "/testdata/listings/golden_reply.xml"));
  ASSERT_EQ(0, rename((scratch.path() + "/reply.xml").c_str(),
                      (install.Database() + "/SkyvarnEPGData.xml").c_str()));
  // A folder stands where the HD document goes.
  ASSERT_EQ(0, mkdir((install.Database() + "/corvanaEPGDataHD.xml").c_str(), 0755));

  CProcessResult r = install.Run({"login", "secret"});
  EXPECT_EQ(EISDIR, r.status) << "the failing step's status wins over the stale listings'";
  const std::string want =
      "Generating corvana XML Format for HD Channels and Shows\n"
      "Cannot write the EPG document [<db>/corvanaEPGDataHD.xml]: Is a directory\n"
      "Freeing up resources...\n"
      "The listings were not renewed: the guide holds the listings saved <saved>.\r\n"
      "Done Updating corvana EPG Data\r\n";
  const std::string out = Normalise(r.out, install.Database());
  ASSERT_GT(out.size(), want.size());
  EXPECT_EQ(want, out.substr(out.size() - want.size()));
  EXPECT_FALSE(PathExists(install.ImporterLog())) << "nothing was imported";
  EXPECT_FALSE(PathExists(install.Database() + "/corvanaEPGDataSD.xml"));
  EXPECT_FALSE(PathExists(install.Database() + "/corvanaEPGDataHD.xml.partial"));
}

}  // namespace
