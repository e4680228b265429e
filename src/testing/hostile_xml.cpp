// Hostile listings documents for the tests.

#include "testing/hostile_xml.h"

std::string BillionLaughs() {
  std::string dtd = "<!DOCTYPE SOAP-ENV:Envelope [<!ENTITY lol \"lol\">";
  dtd += "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">";
  for (int i = 2; i <= 9; ++i) {
    dtd += "<!ENTITY lol" + std::to_string(i) + " \"";
    // The inner loop writes ten references to the entity before, e.g. for i = 2 ten "&lol1;",
    // which expand to 100 "lol".
    for (int j = 0; j < 10; ++j) dtd += "&lol" + std::to_string(i - 1) + ";";
    dtd += "\">";
  }
  return dtd + "]>";
}
