// What the channel commands share about the channel library: the work
// area of one command, the definition file held open for it, the channel
// name patterns of the inquiries, and the answer to a library failure.
#pragma once

#include <cstdint>
#include <cstring>

#include "lib/yksc/channel_sets.h"
#include "lib/yksc/cmdsrv_internal.h"
#include "yk/ykmca.h"

namespace yk::cmdsrv {

// The channel work area of one command: prepared with the host's
// connection, its pool, the queue-manager name and the requester's user
// id; detached from the status table when the object goes.
class ChannelWork {
 public:
  explicit ChannelWork(const CommandContext* context);
  ~ChannelWork();
  ChannelWork(const ChannelWork&) = delete;
  ChannelWork& operator=(const ChannelWork&) = delete;
  rrxWorkArea* get() { return &work_; }

 private:
  rrxWorkArea work_;
};

// The queue manager's channel definition file, closed when the object goes
// unless Close was called.
class DefinitionFile {
 public:
  explicit DefinitionFile(rrxWorkArea* work) : work_(work) {}
  ~DefinitionFile() { Close(); }
  DefinitionFile(const DefinitionFile&) = delete;
  DefinitionFile& operator=(const DefinitionFile&) = delete;

  // Mode 1 for reading, 2 for update: 0 or the library's code.
  uint32_t Open(int32_t mode);
  uint32_t Close();
  // The caller form of the definition `name` (20 characters).
  uint32_t Read(const char* name, rrxOldChannelDef* form);
  // Stores the form: it replaces the definition of its name when that was
  // the last one read, else it is added.
  uint32_t Write(rrxOldChannelDef* form);
  uint32_t Delete(const char* name);
  // The first definition of the file, then the next ones.
  uint32_t First(rrxOldChannelDef* form);
  uint32_t Next(rrxOldChannelDef* form);

 private:
  rrxWorkArea* work_;
  rrxChannelDefHandle* handle_ = nullptr;
};

// The channel name of an inquiry: the name up to its first blank, or with
// a "*" the characters before it as a prefix.
struct ChannelPattern {
  char name[kChannelNameLength] = {};
  int32_t compared = 0;
  bool generic = false;

  // From a 20-character request field that passed pcmCheckValidNameYKM.
  static ChannelPattern From(const char* field);
  // Whether a stored name (20 characters, blank-padded) matches.
  bool Matches(const char* stored) const;
};

// The data responses of an inquiry that answers its matches one at a
// time: each is built in the reply area and put when the next one comes
// (control 0) or at the end (control 1).
class PendingResponses {
 public:
  PendingResponses(CommandContext* context, uint16_t function) : context_(context), function_(function) {}

  // Puts the pending response, then builds the next from `valueCount`
  // values packed by `widths`, keeping the `wanted` ids. False after a
  // failure (answered).
  bool Add(int32_t valueCount, const int32_t* ids, const int32_t* widths, int32_t wantedCount, const int32_t* wanted,
           const uint8_t* values);
  bool pending() const { return pending_; }
  // Puts the pending response with `control`. False after a failure
  // (answered).
  bool Put(int32_t control);

 private:
  CommandContext* context_;
  uint16_t function_;
  bool pending_ = false;
  int32_t length_ = 0;
};

// Reads the channel name an inquiry starts with (a trailing "*" allowed);
// a name that is not valid is answered 4044. False after any failure.
bool ReadChannelPattern(CommandContext* context, ParameterCursor* cursor, ChannelPattern* pattern, int32_t* compCode,
                        int32_t* reason);

// Answers a channel-library failure with the mapped reason (and, for a code
// the map does not know, parameter 1013 with the code).
void RespondChannelFailure(CommandContext* context, uint32_t code);

// Whether two 20-character channel name fields are the same.
inline bool SameName(const char* a, const char* b) { return std::memcmp(a, b, kChannelNameLength) == 0; }

}  // namespace yk::cmdsrv
