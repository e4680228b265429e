#pragma once
// The form of a line of the INI file's "Channels" section, as the channel
// mapping reads it: {channel}[|{call sign}]={rf}[,{reference}],{sub}, e.g.
// "7=52,1" or "7|WXYZ=52,9,3". A line of another form is still read by the
// mapping's rules (HandleChannelMapping); the user is told of it once a run.

#include <string>
#include <string_view>

// The warning line for one line of the section (with its line break), or an
// empty text when the line has the mapping's form, is blank or is a comment.
// iniName names the file in the warning ("Skyvarn.ini").
std::string ChannelLineWarning(std::string_view iniName, std::string_view line);
