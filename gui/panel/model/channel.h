// One channel definition of a queue manager: a copy of the definition in
// the channel library's definition file, the status the last status poll
// found, and the start and stop of the channel through the channel library.
//
// The channel holds the user id and password as the definition holds them
// and shows them nowhere: no trace line carries the password.
//
// Made by the queue manager's LoadChannels and by the status poll (a
// channel found in the status table only), owned by the queue manager.
// Start and Stop run on the start/stop worker or the GUI thread; the poll
// writes the status attributes on the thread that runs it.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "gui/panel/model/component.h"

struct rrxOldChannelDef;

namespace yk::panel {

class CYKQueueManager;

class CYKChannel : public CYKComponent {
 public:
  static const RuntimeClass kRuntimeClass;

  CYKChannel();
  // Copies every member after the base (bookkeeping, definition and status
  // attributes) and appends the other's identifier list to this one's; the
  // base (name, description, type, status) stays.
  CYKChannel& operator=(const CYKChannel& other);

  // The name cut to 20 characters; the same right-trimmed.
  std::string GetChannelName() const;
  std::string GetTrimmedChannelName() const;

  // Finds the definition of this channel's name in the owning queue
  // manager's definition file (names padded with blanks or NULs match) and
  // copies every attribute in. 1 when found, else 0 (nothing changes).
  int32_t LoadYKAttributes();
  // Rewrites the definition with the shown attributes, keeping every field
  // it does not show (heartbeat, batch interval, the exits after the first
  // of each list). A changed exit or exit data replaces the first entry of
  // its list. Writes only a definition it found: when the definition is
  // gone or cannot be read, nothing is written and the result is 0. 1 when
  // the write succeeded.
  int32_t SaveYKAttributes();
  // The channel library's code of the last SaveYKAttributes: 0 after a
  // write, else the failing open, read or write (rrcE_BAD_PARAMETER when
  // the exit lists would grow past their room).
  uint32_t LastSaveCode() const { return last_save_code_; }

  // Starts a sender, server or requester through the channel library
  // (others, and one whose program runs already, count as started): cc 0
  // and status 2, or cc 2, the mapped reason, status 3 and user action 566.
  // Clears a restart the poll had planned for an earlier program.
  void Start(int32_t* cc, int32_t* reason);
  // Stops the channel: status 0 in every case; cc 2 and the mapped reason
  // when the library refused.
  void Stop(int32_t* cc, int32_t* reason);

  int32_t GetChannelType() const { return ChannelType; }
  void SetChannelType(int32_t type) { ChannelType = type; }
  CYKQueueManager* GetOwningQueueManager() const { return OwningQueueManager; }
  void SetOwningQueueManager(CYKQueueManager* qmgr) { OwningQueueManager = qmgr; }
  int32_t GetRestartEligible() const { return RestartEligible; }
  void SetRestartEligible(int32_t flag) { RestartEligible = flag; }
  time_t GetRestartTime() const { return RestartTime; }
  void SetRestartTime(time_t t) { RestartTime = t; }
  int32_t IsFound() const { return Found; }
  void SetFound(int32_t found) { Found = found; }
  int32_t IsInStatusTable() const { return InStatusTable; }
  void SetInStatusTable(int32_t flag) { InStatusTable = flag; }
  // Stores the marker; a marker (not null) sets status 3, user status 1071
  // and user action 564.
  void SetNotStarted(const void* marker);
  const void* GetNotStarted() const { return NotStarted; }

  // Bookkeeping.
  int32_t RestartEligible = 0;
  time_t RestartTime = 0;
  int32_t Found = 1;
  int32_t InStatusTable = 0;
  const void* NotStarted = nullptr;
  CYKQueueManager* OwningQueueManager = nullptr;
  int32_t ChannelType = 1;  // 1 sender, 2 server, 3 receiver, 4 requester

  // Definition attributes (texts up to their field width).
  std::string ConnectionName;      // CONNAME
  int32_t TransportType = 2;       // TRPTYPE, never loaded or saved
  std::string XmitQueue;           // XMITQ
  int32_t BatchSize = 0;           // BATCHSZ
  int32_t DiscInterval = 0;        // DISCINT
  int32_t MaxMsgLength = 0;        // MAXMSGL
  std::string McaUser;             // MCAUSER
  std::string MsgExitData;         // MSGDATA
  std::string MsgExit;             // MSGEXIT
  std::string QMgrName;
  int32_t PutAuthority = 1;        // PUTAUT
  std::string RcvExitData;         // RCVDATA
  std::string RcvExit;             // RCVEXIT
  std::string ScyExitData;         // SCYDATA
  std::string ScyExit;             // SCYEXIT
  std::string SendExitData;        // SENDDATA
  std::string SendExit;            // SENDEXIT
  int32_t SeqWrap = 0;             // SEQWRAP
  int32_t ShortRetryCount = 0;     // SHORTRTY
  int32_t ShortRetryInterval = 0;  // SHORTTMR
  int32_t LongRetryCount = 0;      // LONGRTY
  int32_t LongRetryInterval = 0;   // LONGTMR
  std::string ModeName;            // MODENAME
  std::string Password;            // PASSWORD
  std::string TpName;              // TPNAME
  std::string UserId;              // USERID
  int32_t DataConversion = 0;      // CONVERT
  std::string McaName;             // MCANAME
  int32_t McaType = 1;             // MCATYPE
  std::string ShortConnectionName;
  std::string Version2Field1;
  std::string Version2Field2;
  std::string MsgRetryExit;
  std::string MsgRetryExitData;
  int32_t MsgRetryCount = 0;
  int32_t MsgRetryInterval = 0;
  int32_t NonPersistentMsgSpeed = 1;  // NPMSPEED
  int32_t PendingResetSeq = 0;

  // Status attributes written by the status poll.
  time_t LastMessageTime = 0;
  int32_t MessageCount = 0;
  int32_t BytesSent = 0;
  int32_t BytesReceived = 0;
  int32_t BatchCount = 0;
  time_t ChannelStartTime = 0;
  int32_t BuffersSent = 0;
  int32_t BuffersReceived = 0;
  int32_t LongRetriesLeft = 0;
  int32_t ShortRetriesLeft = 0;
  std::string AgentStatusText;
  std::string StopRequestedText;
  int32_t FailedActive = 0;
  int32_t CurrentBatchSize = 0;
  std::string SyncConnectionName;
  int32_t SyncValue1 = 0;
  int32_t SyncValue2 = 0;
  std::string InDoubtText;
  int32_t LastSequenceNumber = 0;
  std::string LastLuwId;
  int32_t CurrentBatchMessages = 0;
  int32_t CurrentSequenceNumber = 0;
  std::string CurrentLuwId;
  int32_t SyncShortValue = 0;
  std::string StateText;
  int32_t AgentProcessId = 0;
  int32_t AgentThreadId = 0;
  int32_t IdCount = 0;
  std::vector<std::string> IdList;

 private:
  uint32_t last_save_code_ = 0;
};

// `name` as the channel library's 21-character name field: the trimmed
// name cut to 20 characters, blank-padded, then a NUL.
std::string ChannelNameField(const std::string& name);
// `name` cut to 20 characters with NULs as blanks, blank-padded: the form
// in which channel names are compared.
std::string ChannelCompareName(const std::string& name);

// Walks the channel definitions of the queue manager `qmgr` (its trimmed
// name) in name order and gives `visit` each one in the 1560-byte form,
// the first exit of each kind in its single exit field, until `visit`
// answers false. Each definition is read whole, so one with more exits
// than that form carries is visited like any other. The result is that of
// opening the definition file: 0, or the code when it could not be opened
// (nothing visited).
uint32_t ForEachChannelDefinition(const std::string& qmgr,
                                  const std::function<bool(const rrxOldChannelDef&)>& visit);

}  // namespace yk::panel
