#pragma once
// The sections of the listings document read record by record. The document
// walk hands a section reader the nodes below the section element as the stream
// reads them; the reader fills the fields of the record at hand straight from
// them (no tree of the record is built) and puts each record into the model when
// it ends. One reader per section kind, each in its own file.

#include <memory>
#include <string>
#include <string_view>

#include "listings/process_data.h"
#include "listings/shared_text.h"
#include "listings/xml_reader.h"

// What the readers of one parse share: the model they fill, the pool of its
// stored values and the INI file of the channel mapping.
struct CListingsParse {
  CListingsParse(CProcessData& model, const std::string& iniPath)
      : m_model(model), m_texts(model.m_texts), m_iniPath(iniPath) {}
  CProcessData& m_model;
  CTextPool m_texts;
  const std::string& m_iniPath;
};

class CSectionReader {
 public:
  virtual ~CSectionReader() = default;

  // The nodes below the section element; level 1 is a child of the section
  // element, 2 a grandchild, and so on. The value of "the first child node" of an
  // element a reader asked for is worked out here, once for every reader: the
  // value of a text, CDATA, comment or processing-instruction node; empty when
  // the first child is an element; none when the element has no child.
  void Start(int level, const CXmlElement& element);
  void Leaf(int level, std::string_view value);
  void End(int level);
  // Whether a text at level is the value asked for (see CXmlWalker::WantsValue).
  bool WantsValue(int level) const { return m_field != kNoValue && level == m_fieldLevel + 1; }
  // The section element ended.
  virtual void Finish() {}

  static constexpr int kNoValue = -1;

 protected:
  // An element starts: a field number (0 or more) asks for the value of its first
  // child node through OnValue, kNoValue asks for nothing.
  virtual int OnStart(int level, const CXmlElement& element) = 0;
  virtual void OnValue(int field, std::string_view value) = 0;
  virtual void OnEnd(int level) = 0;

 private:
  int m_field = kNoValue;  // asked for by the element at m_fieldLevel
  int m_fieldLevel = 0;
};

// The readers of the sections of an xtvd element, and of the messages.
std::unique_ptr<CSectionReader> MessagesReader(CListingsParse& parse);
std::unique_ptr<CSectionReader> StationsReader(CListingsParse& parse);
std::unique_ptr<CSectionReader> LineupsReader(CListingsParse& parse);
std::unique_ptr<CSectionReader> SchedulesReader(CListingsParse& parse);
std::unique_ptr<CSectionReader> ProgramsReader(CListingsParse& parse);
std::unique_ptr<CSectionReader> ProductionCrewReader(CListingsParse& parse);
std::unique_ptr<CSectionReader> GenresReader(CListingsParse& parse);
