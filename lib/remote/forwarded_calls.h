// The channel library's way to the queue interface: the forwarding library
// (ykmcaapi), loaded by name on first use and kept for the life of the
// process, whose traced forwarders call the application library. Each call
// has the arguments of the queue-interface entry of the same name. When the
// forwarding library or its entry cannot be found, the call gives
// completion code 2 and reason 2059, as an unresolved forwarder does.
#pragma once

#include <cstdint>

#include "yk/ykqi.h"

namespace yk::mca::forwarded {

// Connects the calling thread to the queue manager (48 characters; blank:
// the default one); reason YKRC_ALREADY_CONNECTED gives the thread's
// existing connection. Disconnects a connection.
void Conn(const char* qmgr_name, YKHCONN* hconn, int32_t* completion, int32_t* reason);
void Disc(YKHCONN* hconn, int32_t* completion, int32_t* reason);

void Open(YKHCONN hconn, YKOD* od, int32_t options, YKHOBJ* hobj, int32_t* completion,
          int32_t* reason);
void Close(YKHCONN hconn, YKHOBJ* hobj, int32_t options, int32_t* completion, int32_t* reason);
void Get(YKHCONN hconn, YKHOBJ hobj, YKMD* md, YKGMO* gmo, int32_t buffer_length, void* buffer,
         int32_t* data_length, int32_t* completion, int32_t* reason);
void Put(YKHCONN hconn, YKHOBJ hobj, YKMD* md, YKPMO* pmo, int32_t buffer_length,
         const void* buffer, int32_t* completion, int32_t* reason);
void Put1(YKHCONN hconn, YKOD* od, YKMD* md, YKPMO* pmo, int32_t buffer_length, const void* buffer,
          int32_t* completion, int32_t* reason);
void Set(YKHCONN hconn, YKHOBJ hobj, int32_t selector_count, const int32_t* selectors, int32_t int_count,
         const int32_t* ints, int32_t char_length, const char* chars, int32_t* completion, int32_t* reason);
void Inq(YKHCONN hconn, YKHOBJ hobj, int32_t selector_count, const int32_t* selectors,
         int32_t int_count, int32_t* ints, int32_t char_length, char* chars, int32_t* completion,
         int32_t* reason);

// Commits and backs out the connection's unit of work.
void Cmit(YKHCONN hconn, int32_t* completion, int32_t* reason);
void Back(YKHCONN hconn, int32_t* completion, int32_t* reason);

}  // namespace yk::mca::forwarded
