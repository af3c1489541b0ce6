// The attribute sets of the queue and queue-manager commands: which
// selectors the change, create and copy commands accept for each kind of
// object (with the greatest length of each text), and which the inquiries
// return, in the order they return them.
//
// Each set is a table the handlers walk; the widths of text attributes come
// from one table (TextWidth), so a set and the values packed for it always
// agree.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "yk/ykobjects.h"

namespace yk::cmdsrv {

// The field width of a text attribute (ids above 2000), 0 for others.
constexpr int32_t TextWidth(int32_t id) {
  switch (id) {
    case sel::QDESCR:
    case sel::QMDESCR:
    case sel::TRIGDATA:
      return 64;
    case sel::CRDATE:
      return 12;
    case sel::CRTIME:
      return 8;
    default:
      return id > 2000 ? 48 : 0;
  }
}

// The width of an attribute's value: its text's for ids above 2000, else 4.
constexpr int32_t ValueWidth(int32_t id) { return id > 2000 ? TextWidth(id) : 4; }

// Accepted by Change, Create and Copy Queue, by queue type.
inline constexpr std::array<int32_t, 30> kLocalQueueSet = {
    sel::QDESCR,   sel::PROCESS,  sel::BOQNAME,  sel::INITQ,    sel::TRIGDATA, sel::GET,
    sel::PUT,      sel::DEFPRTY,  sel::DEFPSIST, sel::MAXDEPTH, sel::MAXMSGL,  sel::BOTHRESH,
    sel::SHARE,    sel::DEFSOPT,  sel::HARDENBO, sel::MSGDLVSQ, sel::RETINTVL, sel::USAGE,
    sel::TRIGGER,  sel::TRIGTYPE, sel::TRIGDPTH, sel::TRIGMPRI, sel::QDEPTHHI, sel::QDEPTHLO,
    sel::QDPMAXEV, sel::QDPHIEV,  sel::QDPLOEV,  sel::QSVCINT,  sel::QSVCIEV,  sel::SCOPE};
inline constexpr std::array<int32_t, 30> kModelQueueSet = {
    sel::QDESCR,   sel::PROCESS,  sel::BOQNAME,  sel::INITQ,    sel::TRIGDATA, sel::GET,
    sel::PUT,      sel::DEFPRTY,  sel::DEFPSIST, sel::MAXDEPTH, sel::MAXMSGL,  sel::BOTHRESH,
    sel::SHARE,    sel::DEFSOPT,  sel::HARDENBO, sel::MSGDLVSQ, sel::RETINTVL, sel::USAGE,
    sel::TRIGGER,  sel::TRIGTYPE, sel::TRIGDPTH, sel::TRIGMPRI, sel::QDEPTHHI, sel::QDEPTHLO,
    sel::QDPMAXEV, sel::QDPHIEV,  sel::QDPLOEV,  sel::QSVCINT,  sel::QSVCIEV,  sel::DEFTYPE};
inline constexpr std::array<int32_t, 7> kAliasQueueSet = {
    sel::QDESCR, sel::TARGQ, sel::GET, sel::PUT, sel::DEFPRTY, sel::DEFPSIST, sel::SCOPE};
inline constexpr std::array<int32_t, 8> kRemoteQueueSet = {
    sel::QDESCR, sel::RNAME,    sel::RQMNAME,  sel::XMITQ,
    sel::PUT,    sel::DEFPRTY,  sel::DEFPSIST, sel::SCOPE};
// Accepted by Change Queue Manager.
inline constexpr std::array<int32_t, 13> kQMgrSet = {
    sel::QMDESCR,  sel::DEADQ,    sel::DEFXMITQ, sel::TRIGINT, sel::MAXHANDS,
    sel::MAXUMSGS, sel::AUTHOREV, sel::INHIBTEV, sel::LOCALEV, sel::REMOTEEV,
    sel::PERFMEV,  sel::STRSTPEV, sel::CCSID};

// Returned by the inquiries, in this order.
inline constexpr std::array<int32_t, 38> kLocalQueueList = {
    sel::QDESCR,   sel::PROCESS,  sel::BOQNAME,  sel::INITQ,    sel::TRIGDATA, sel::QNAME,
    sel::CRDATE,   sel::CRTIME,   sel::GET,      sel::PUT,      sel::DEFPRTY,  sel::DEFPSIST,
    sel::MAXDEPTH, sel::MAXMSGL,  sel::BOTHRESH, sel::SHARE,    sel::DEFSOPT,  sel::HARDENBO,
    sel::MSGDLVSQ, sel::RETINTVL, sel::USAGE,    sel::TRIGGER,  sel::TRIGTYPE, sel::TRIGDPTH,
    sel::TRIGMPRI, sel::QDEPTHHI, sel::QDEPTHLO, sel::QDPMAXEV, sel::QDPHIEV,  sel::QDPLOEV,
    sel::QSVCINT,  sel::QSVCIEV,  sel::DEFTYPE,  sel::QTYPE,    sel::SCOPE,    sel::IPPROCS,
    sel::OPPROCS,  sel::CURDEPTH};
// The model list is the first 34 of the local list.
inline constexpr int32_t kModelQueueListLength = 34;
inline constexpr std::array<int32_t, 9> kAliasQueueList = {
    sel::QDESCR, sel::TARGQ, sel::QNAME, sel::GET, sel::PUT,
    sel::DEFPRTY, sel::DEFPSIST, sel::SCOPE, sel::QTYPE};
inline constexpr std::array<int32_t, 10> kRemoteQueueList = {
    sel::QDESCR, sel::RNAME, sel::RQMNAME, sel::XMITQ, sel::QNAME,
    sel::PUT, sel::DEFPRTY, sel::DEFPSIST, sel::SCOPE, sel::QTYPE};
// The list a request may ask of Inquire Queue: the local, model, remote and
// alias lists one after the other (91 entries).
inline constexpr int32_t kAllQueueListLength = 38 + 34 + 10 + 9;
extern const std::array<int32_t, kAllQueueListLength> kAllQueueList;
inline constexpr std::array<int32_t, 20> kQMgrList = {
    sel::QMDESCR,  sel::DEADQ,    sel::DEFXMITQ, sel::COMMANDQ, sel::QMNAME,
    sel::TRIGINT,  sel::MAXHANDS, sel::MAXUMSGS, sel::AUTHOREV, sel::INHIBTEV,
    sel::LOCALEV,  sel::REMOTEEV, sel::PERFMEV,  sel::STRSTPEV, sel::CCSID,
    sel::MAXPRTY,  sel::MAXMSGL,  sel::CMDLEVEL, sel::PLATFORM, sel::SYNCPT};

// A queue type of the requests (1 local, 2 model, 3 alias, 6 remote) with
// what belongs to it.
struct QueueKind {
  int32_t type;
  uint32_t selectorKind;                    // of the administration calls
  std::span<const int32_t> attributeSet;    // change, create, copy
  std::span<const int32_t> inquiryList;     // inquiries
  int32_t upperParameterCount;              // Change and Create Queue
  const char* defaultQueue;                 // Create Queue's like-object
};

// The kind of a queue type, or null for a value that is none of the four.
const QueueKind* FindQueueKind(int32_t type);

// The number of integers and the text length of a list of selectors.
struct ValueCounts {
  int32_t integers = 0;
  int32_t textLength = 0;
};
ValueCounts CountValues(std::span<const int32_t> selectors);

}  // namespace yk::cmdsrv
