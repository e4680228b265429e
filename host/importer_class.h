#pragma once
// The class of the importer library as the registry names it.

constexpr const char kImporterProgId[] = "Zaz.XmlImporter";
constexpr const char kImporterClsid[] = "{6C0F3A52-9E1B-4D7A-B8C4-2F5E7A1D9B30}";
// The library's file name, built beside corvana-epg.
constexpr const char kImporterLibraryName[] = "libcorvana-importer.so";
