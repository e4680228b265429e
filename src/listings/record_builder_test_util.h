#pragma once
// Builds small XML fixtures for the section readers' tests and reads them through
// the real stream: El("schedule", {{"program", "EP1"}}, El("part", {{"number", "1"}}))
// is the text <schedule program="EP1"><part number="1"/></schedule>, and
// ReadSection(data, Section("schedules", ...)) reads it as the schedules section
// of a reply, into data.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <xercesc/util/PlatformUtils.hpp>

#include "listings/my_error_reporter.h"
#include "listings/process_data.h"
#include "listings/section_reader.h"
#include "listings/xml_reader.h"
#include "testing/fakes.h"

namespace record_builder {

// A node's XML text; a null node stands for a child a test case leaves out.
using NodePtr = std::unique_ptr<std::string>;
using Attrs = std::vector<std::pair<std::string, std::string>>;

inline std::string Escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

inline NodePtr Text(std::string value) { return std::make_unique<std::string>(Escaped(value)); }
inline NodePtr Comment(std::string value) {
  return std::make_unique<std::string>("<!--" + value + "-->");
}

// The non-null nodes, in order.
template <typename... Kids>
std::vector<NodePtr> Nodes(Kids&&... kids) {
  std::vector<NodePtr> nodes;
  (
      [&](NodePtr&& kid) {
        if (kid) nodes.push_back(std::move(kid));
      }(std::forward<Kids>(kids)),
      ...);
  return nodes;
}

inline NodePtr ElementOf(std::string name, Attrs attrs, std::vector<NodePtr> kids) {
  auto xml = std::make_unique<std::string>("<" + name);
  for (const auto& [attribute, value] : attrs) *xml += " " + attribute + "=\"" + Escaped(value) + "\"";
  if (kids.empty()) {
    *xml += "/>";
    return xml;
  }
  *xml += ">";
  for (const auto& kid : kids) *xml += *kid;
  *xml += "</" + name + ">";
  return xml;
}

template <typename... Kids>
NodePtr El(std::string name, Attrs attrs, Kids&&... kids) {
  return ElementOf(std::move(name), std::move(attrs), Nodes(std::forward<Kids>(kids)...));
}

// An element whose only child is one text node: <name>text</name>.
inline NodePtr TextEl(std::string name, std::string text) {
  return El(std::move(name), {}, Text(std::move(text)));
}

// A text element when text is given, no element (null) otherwise.
inline NodePtr TextElIf(std::string name, const char* text) {
  return text ? TextEl(std::move(name), text) : nullptr;
}

// The attributes whose values are given, in order.
inline Attrs AttrsIf(std::initializer_list<std::pair<const char*, const char*>> pairs) {
  Attrs attrs;
  for (const auto& [name, value] : pairs) {
    if (value) attrs.emplace_back(name, value);
  }
  return attrs;
}

// A section element and its children, as a document of its own.
struct CSectionFixture {
  std::string m_name;
  std::string m_xml;
};

inline CSectionFixture SectionOf(std::string name, std::vector<NodePtr> kids) {
  std::string xml = *ElementOf(name, {}, std::move(kids));
  return {std::move(name), std::move(xml)};
}

template <typename... Kids>
CSectionFixture Section(std::string name, Kids&&... kids) {
  return SectionOf(std::move(name), Nodes(std::forward<Kids>(kids)...));
}

// Hands the fixture's root element to the reader of its section, as the document
// walk hands it a section of a reply.
class CSectionWalk : public CXmlWalker {
 public:
  explicit CSectionWalk(std::unique_ptr<CSectionReader> reader) : m_reader(std::move(reader)) {}
  void Start(int depth, const CXmlElement& element) override {
    if (depth > 1) m_reader->Start(depth - 1, element);
  }
  void Leaf(int depth, const CXmlLeaf& leaf) override {
    if (depth > 1) m_reader->Leaf(depth - 1, leaf.m_value);
  }
  bool WantsValue(int depth) override { return depth > 1 && m_reader->WantsValue(depth - 1); }
  void End(int depth) override {
    if (depth > 1) {
      m_reader->End(depth - 1);
    } else {
      m_reader->Finish();
    }
  }

 private:
  std::unique_ptr<CSectionReader> m_reader;
};

// Reads the fixture into data with the reader of its section; 0 when the fixture
// parsed without an error (the section's lines go to data's console).
inline int ReadSection(CProcessData& data, const CSectionFixture& section,
                       const std::string& iniPath = "") {
  static const struct {
    std::string_view m_name;
    std::unique_ptr<CSectionReader> (*m_reader)(CListingsParse& parse);
  } kReaders[] = {
      {"messages", MessagesReader},   {"stations", StationsReader},
      {"lineups", LineupsReader},     {"schedules", SchedulesReader},
      {"programs", ProgramsReader},   {"productionCrew", ProductionCrewReader},
      {"genres", GenresReader},
  };
  CFakeConsole console;
  CFakeDebugChannel debug;
  MyErrorReporter errors(console, debug);
  CListingsParse parse(data, iniPath);
  for (const auto& row : kReaders) {
    if (row.m_name != section.m_name) continue;
    CSectionWalk walk(row.m_reader(parse));
    CXmlStream stream(&errors);
    stream.ReadText(section.m_xml, "fixture.xml", walk);
    return errors.m_sawErrors || stream.failure() != CXmlStream::Failure::kNone ? 1 : 0;
  }
  return 2;
}

}  // namespace record_builder
