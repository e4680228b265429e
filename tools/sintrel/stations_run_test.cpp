// The launcher's station list against a run of Skyvarn on the same generated
// reply and the same INI file: every station is in the document that the list
// says (HD or SD), with the channel numbers that the list shows.

#include <gtest/gtest.h>
#include <httplib.h>

#include <ctime>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "download_support.h"
#include "e2e_support.h"
#include "server.h"

namespace {

using nlohmann::json;

// Given to the server and sent back in each request's X-Sintrel-Token header.
const char kToken[] = "0123456789abcdef0123456789abcdef";

struct CChannelLine {
  std::string rf, reference, sub;
};

// The Channel lines of an EPG document by station id.
std::map<std::string, CChannelLine> Channels(const std::string& document) {
  // Static, so it is built once; it matches only Channel elements whose first five attributes come
  // in this order and quoting, and it allows negative numbers.
  static const std::regex kLine(
      "<Channel ID=\"([^\"]*)\" CallSign=\"[^\"]*\" RfChannel=\"(-?[0-9]+)\" "
      "ReferenceChannel=\"(-?[0-9]+)\" SubChannel=\"(-?[0-9]+)\"");
  std::map<std::string, CChannelLine> out;
  for (std::sregex_iterator it(document.begin(), document.end(), kLine), end; it != end; ++it) {
    // A repeated ID keeps the last match.
    out[(*it)[1]] = {(*it)[2], (*it)[3], (*it)[4]};
  }
  return out;
}

// The local date as YYYY-MM-DD, used as the generated listings' first day; it fits the 16-byte
// buffer.
std::string Today() {
  time_t now = time(nullptr);
  struct tm local = {};
  localtime_r(&now, &local);
  char text[16];
  strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

TEST(SintrelStations, AreWhatARunOnTheSameReplyAndIniWrites) {
  CSimulator sim({"--fault", "status:503"});  // the run falls back on the saved reply
  CInstallation install;
  // The server's reader and the run both read this one generated document.
  const std::string listings = install.Database() + "/SkyvarnEPGData.xml";
  CProcessResult generated =
      RunProcess(BuildDir() + "/skyvarn-sim", {BuildDir() + "/skyvarn-sim", "generate",
                                               "--stations", "24", "--seed", "5", "--start",
                                               Today(), "--days", "1", "--out", listings});
  ASSERT_EQ(generated.status, 0) << generated.err;

  CSintrelOptions options;
  options.m_pagePath = install.Dir() + "/Sintrel.hta";
  options.m_iniPath = install.IniPath();
  options.m_listingsPath = listings;
  CSintrelServer server(options, kToken);
  std::string err;
  int port = server.Bind(&err);
  ASSERT_GT(port, 0) << err;
  // Run blocks, so it gets a thread; CStopAtEnd stops and joins it on every exit, ASSERT returns
  // included, since destroying a joinable std::thread terminates the program.
  std::thread serving([&server] { server.Run(); });
  struct CStopAtEnd {
    CSintrelServer& server;
    std::thread& thread;
    ~CStopAtEnd() {
      server.Stop();
      thread.join();
    }
  } stopAtEnd{server, serving};
  httplib::Client client("127.0.0.1", port);
  const httplib::Headers auth = {{"X-Sintrel-Token", kToken}};

  // Entries made from the list with no mapping: an SD station made digital by its
  // call sign, a digital station's channel made analog, one with three fields.
  httplib::Result plain =
      client.Post("/api/stations", auth, "{\"channels\":[]}", "application/json");
  ASSERT_TRUE(plain);
  json stations = json::parse(plain->body)["stations"];
  ASSERT_GT(stations.size(), 10u) << plain->body;
  std::string sdStation, hdChannel;
  for (const json& st : stations) {
    std::string fcc = std::to_string(st["fccChannel"].get<int>());
    // The key "channel|callSign" names one station, while hdChannel alone names every station on
    // that channel.
    if (!st["hd"] && sdStation.empty()) sdStation = fcc + "|" + st["callSign"].get<std::string>();
    if (st["hd"] && hdChannel.empty()) hdChannel = fcc;
  }
  ASSERT_FALSE(sdStation.empty());
  ASSERT_FALSE(hdChannel.empty());
  // Stations arrive sorted by unmapped channel, so this is the highest; its three-field entry is
  // skipped when it equals hdChannel, leaving one entry per key.
  const std::string lastChannel = std::to_string(stations.back()["fccChannel"].get<int>());
  install.WriteIni("[Options]\nDownloadZip=false\nServiceHost=" + sim.HostPort() +
                   "\n[Channels]\n" + sdStation + "=61,2\n" + hdChannel + "=62,0\n" +
                   (lastChannel != hdChannel ? lastChannel + "=63,5,7\n" : ""));

  // The run's status is not checked; its output is printed only if the document counts disagree
  // with the list.
  CProcessResult run = install.Run({"login", "secret"});
  const auto hd = Channels(ReadFileOrMissing(install.Database() + "/corvanaEPGDataHD.xml"));
  const auto sd = Channels(ReadFileOrMissing(install.Database() + "/corvanaEPGDataSD.xml"));
  // The two documents together hold as many stations as the list; below, each is looked up by id
  // in the document its hd flag names.
  ASSERT_EQ(hd.size() + sd.size(), stations.size()) << run.out << run.err;

  httplib::Result listed = client.Get("/api/settings", auth);
  ASSERT_TRUE(listed);
  json settings = json::parse(listed->body);
  EXPECT_EQ(settings["listingsError"], "");
  ASSERT_EQ(settings["stations"].size(), stations.size());
  int changed = 0;
  for (const json& st : settings["stations"]) {
    const std::string id = st["id"];
    const auto& document = st["hd"] ? hd : sd;
    auto it = document.find(id);
    ASSERT_NE(it, document.end()) << id << " is not in the " << (st["hd"] ? "HD" : "SD")
                                  << " document";
    // Numbers are compared as text, the listed ints turned back into strings.
    EXPECT_EQ(it->second.rf, std::to_string(st["rfChannel"].get<int>())) << id;
    EXPECT_EQ(it->second.reference, std::to_string(st["referenceChannel"].get<int>())) << id;
    EXPECT_EQ(it->second.sub, std::to_string(st["subChannel"].get<int>())) << id;
    // A station moved when its mapped RF channel differs from its unmapped one; at least two
    // entries must move one, since the third may be left out.
    if (st["rfChannel"] != st["fccChannel"]) ++changed;
  }
  EXPECT_GE(changed, 2) << "the entries moved stations";
}

}  // namespace
