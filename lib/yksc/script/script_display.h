// DISPLAY of queues, the queue manager and channels: the attributes asked
// for, read from the queue manager (queues and the queue manager) or from
// the channel definition file, as a text report.
//
// A report is one part per object: a header line, then one entry per
// attribute, each beginning "\r\n   " with the keyword and its value in
// parentheses (or a bare flag keyword), the text attributes first and the
// integers after them, each in ascending selector order; the part ends with
// "\r\n\r\n". The report grows with what its entries need, however often a
// keyword is repeated and however many objects match.
//
// Queues are listed through the connection's name-list object "QUEUES",
// which is deleted again on every path once it was defined. A queue deleted
// between the listing and its inquiry is left out. Channels are read in one
// walk of the definition file.
#pragma once

#include <string>
#include <string_view>

#include "lib/yksc/script/script_language.h"
#include "lib/yksc/script/script_parser.h"
#include "yk/ykobjects.h"
#include "yk/ykqi.h"

namespace yk::script {

// The header lines of the three kinds of report parts.
struct DisplayHeaders {
  std::string queue;
  std::string qmgr;
  std::string channel;
  // The utility's texts (messages 8409, 8408 and 8414).
  static DisplayHeaders Utility();
};

// The object selector of an administration call: `name` blank-padded to
// 48 characters (blank for the queue manager).
LpiObjectSelector ObjectSelector(uint32_t kind, std::string_view name);

// Carries out a DISPLAY `command` on the connection `hconn`: true with the
// report in `*report`; false with the failure in `*message` and `*report`
// left empty. Never throws: a report that cannot be allocated is the 3553
// message.
bool DisplayObjects(YKHCONN hconn, const ParsedCommand& command, const DisplayHeaders& headers,
                    std::string* report, ScriptMessage* message);

}  // namespace yk::script
