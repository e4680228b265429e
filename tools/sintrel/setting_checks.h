#pragma once
// The checks of the values the page edits: the "Channels" entries, field by field
// and whole, and the text options of "Options". Each returns a message for the
// user when a value is refused.

#include <string>
#include <string_view>
#include <vector>

#include "ini_edit.h"

// Checks one "Channels" key: a channel number written as the program forms it
// (decimal, no sign, no leading zero), optionally "|" and a call sign without
// "=", line breaks, surrounding blanks, at most 40 characters. On failure returns
// false with a message for the user in *err.
bool CheckChannelKey(std::string_view key, std::string* err);
// Checks one "Channels" value: "RF,Sub" or "RF,Reference,Sub", each a whole
// number of at most 6 digits, blanks allowed around the numbers.
bool CheckChannelValue(std::string_view value, std::string* err);
// Checks a ServiceHost or ServiceVirtualHost value: empty (the default), or a
// host name or address with an optional ":port". A whole address (with "://")
// gets a message that points to the service URL.
bool CheckHost(std::string_view value, std::string* err);
// Checks a ServiceURL value: empty (none), or http:// or https:// (any case), a
// host as CheckHost takes it (optional :port, no user name), and an optional path
// from "/" of visible ASCII characters other than '#'; at most 259 characters.
bool CheckServiceUrl(std::string_view value, std::string* err);
// Checks an XmltvFile value: empty (none), or a path of at most 259 bytes without
// control characters, surrounding blanks or a trailing '/'.
bool CheckXmltvFile(std::string_view value, std::string* err);

// One entry of the page's channel table, field by field ("" for a field left
// empty), and the message for each field: "" when it is valid.
struct CChannelRow {
  std::string m_channel, m_callSign, m_rf, m_reference, m_sub;
};
struct CChannelRowChecks {
  std::string m_channel, m_callSign, m_rf, m_reference, m_sub;
};
// The entry a row makes: key "channel" or "channel|call sign", value "rf,sub" or
// "rf,reference,sub".
CIniEntry EntryOfRow(const CChannelRow& row);
// Checks the rows with the rules of CheckChannelKey and CheckChannelValue for the
// entry each makes (EntryOfRow). The channel, RF channel and sub-channel are
// needed. A row whose key an earlier row has (in any case) gets a message on its
// channel.
std::vector<CChannelRowChecks> CheckChannelRows(const std::vector<CChannelRow>& rows);
