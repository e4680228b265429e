#pragma once
// The XMLTV document of a run: written when the INI file's "Options" name
// "XmltvFile".

#include <string>

class CProcessData;
struct CPlatform;

// Writes the XMLTV document of the model to the path that the INI file at iniPath
// gives as "XmltvFile" in "Options" (nothing without the key, or with an empty
// value). Returns 0 when written or not asked for; otherwise the errno value of the
// failure, reported in one console line that names the file and the reason, with
// the file at the path left as it was.
int WriteXmltvOption(CPlatform& platform, const CProcessData& data, const std::string& iniPath);
