// The transport contract: how the channel library talks to the transport
// libraries (yktcpcomm and the others) and the listener libraries, and the
// calls those libraries make back into the channel library.
//
// For every conversation the channel library loads the transport library of
// the channel's transport type by name, resolves its entry points (the
// protocol's prefix, such as "cciTcp", followed by a fixed suffix) into a
// conversation record `ccxConv`, and from then on moves whole segments
// through them. A listener conversation also resolves the three entries of
// the protocol's listener library. The conversation parameters
// `ccxConvParms` (yk/ykmca.h) say what to connect to or what was accepted.
//
// A conversation record never leaves its process: it holds native pointers
// (the error block, the entry points, the cached segment buffer) and keeps
// the field names and order of its 504-byte original. It belongs to the one
// thread that runs its agent; nothing in it is locked.
//
// Ownership: the record is made by ccxNetworkInit and freed by ccxFreeConv.
// A segment buffer handed out by ccxAllocMem is given back with ccxFreeMem
// on the same conversation. A transport records its errors with
// cciReportError in the record's error block (the caller's), which keeps the
// first error of the work.
#pragma once

#include <cstdint>

#include "yk/ykmca.h"

struct ccxConv;

// ---- Transport entry points (named by suffix) ---------------------------------

extern "C" {
// Opens a conversation to parms->ConnectionName; on success sets
// MaxSegmentSize and PartnerAddress. On failure records the error through
// cciReportError and returns its code.
using cciAllocConvEntry = uint32_t (*)(ccxConvParms* parms, ccxConv* conv, uint32_t* transportWord);
// Takes over the inbound conversation the parameters describe (TCP: the
// socket in TcpSocket); results as AllocConv.
using cciAcceptConvEntry = uint32_t (*)(ccxConvParms* parms, ccxConv* conv);
// Transmits exactly `length` bytes of a segment whose length field is
// already big-endian.
using cciSendEntry = uint32_t (*)(ccxConv* conv, uint32_t length, void* segment, uint32_t* transportWord);
// Returns one whole segment in a buffer from ccxAllocMem and its length; the
// caller gives the buffer back with ccxFreeMem.
using cciReceiveEntry = uint32_t (*)(ccxConv* conv, uint32_t* length, void** segment, uint32_t* transportWord);
// Ends the conversation.
using cciFreeConvEntry = uint32_t (*)(ccxConv* conv, uint32_t* transportWord);
// TCP only, once the session is negotiated: 1 when this end sends first.
using cciSetBuffersEntry = uint32_t (*)(ccxConv* conv, uint32_t sending);
// Called once, right after every entry was resolved: 0 or an error code.
using cciLoadDLLsEntry = uint32_t (*)(ccxConvParms* parms, ccxConv* conv);
// The entries the channel library resolves but never calls (AllocMem,
// FreeMem, GetUniversalAddress, GetNameandAddress, CheckComms,
// CheckConfig): they must exist; their arguments are the transport's own.
using cciUncalledEntry = uint32_t (*)();
// The listener library's ListenConv, StartListener and GiveConv: 0 or an
// error code.
using cciListenerEntry = uint32_t (*)(ccxConv* conv, ccxConvParms* parms);
}

// ---- The conversation record ------------------------------------------------------

inline constexpr uint32_t ccxPARTNER_ADDRESS_LENGTH = 264;

struct ccxConv {
  char EyeCatcher[4];                 // "CONV"; '?' first once freed
  uint32_t TransportType;             // 1 LU 6.2, 2 TCP/IP, 3 NetBIOS, 4 SPX, 5 serial
  rrxErrorBlock* ErrorBlock;          // the caller's; transport errors are recorded here
  uint32_t MaxSegmentSize;            // set by the transport at allocate or accept
  char PartnerAddress[ccxPARTNER_ADDRESS_LENGTH];  // NUL-terminated, as the transport reports it
  uint32_t TransportWord1;            // transport-owned
  uint32_t SpareBufferFree;           // 1 while the cached segment buffer is free
  void* SpareBuffer;                  // the cached buffer, MaxSegmentSize bytes, made on first use
  uint32_t TransportWord2;            // transport-owned
  uint32_t FirstListen;               // the listener program's first-listen flag
  cciAllocConvEntry AllocConv;
  cciAcceptConvEntry AcceptConv;
  cciSendEntry Send;
  cciReceiveEntry Receive;
  cciFreeConvEntry FreeConv;
  cciSetBuffersEntry SetBuffers;
  cciUncalledEntry GetNameandAddress;
  cciUncalledEntry AllocMem;
  cciUncalledEntry FreeMem;
  cciUncalledEntry GetUniversalAddress;
  cciListenerEntry ListenConv;        // listener conversations only
  cciListenerEntry StartListener;
  cciListenerEntry GiveConv;
  cciUncalledEntry CheckComms;
  cciUncalledEntry CheckConfig;
  int32_t Socket;                     // TCP: the conversation's socket, -1 when none
  unsigned char TransportArea[128];   // transport-owned
  uint32_t Lu62ConfirmFlag;           // read by the LU 6.2 transport
  uint32_t Library;                   // the loaded transport library (xcsLibraryHandle)
};

// ---- Codes of the binding and the transports --------------------------------------

inline constexpr uint32_t rrcE_ALLOCATE_FAILED = 0x20009201;      // a connect that failed otherwise
inline constexpr uint32_t rrcE_HOST_NOT_AVAILABLE = 0x20009202;   // unknown host
inline constexpr uint32_t rrcE_INVALID_CONFIGURATION = 0x20009203;  // a CONNAME of the wrong form
inline constexpr uint32_t rrcE_CONNECTION_REFUSED = 0x20009204;
inline constexpr uint32_t rrcE_SEND_FAILED = 0x20009206;
inline constexpr uint32_t rrcE_RECEIVE_FAILED = 0x20009208;
inline constexpr uint32_t rrcE_CONNECTION_CLOSED = 0x20009209;    // the partner ended at a segment boundary
inline constexpr uint32_t rrcE_BAD_SEGMENT_LENGTH = 0x20009207;   // a received length out of bounds
inline constexpr uint32_t rrcE_BAD_PROTOCOL_TYPE = 0x20009214;
inline constexpr uint32_t rrcE_NO_COMMS_MANAGER = 0x20009215;     // the transport is not available
inline constexpr uint32_t rrcE_NO_COMMS_LIBRARY = 0x20009220;

// ---- Exports of the channel library ---------------------------------------------

extern "C" {

// Reads the transport's qm.ini stanza into `parms` and loads the transport
// library of parms->TransportType (and, with `listener` non-zero, the
// listener library). Returns 0 and a new record in `*conv`, or the code of
// the failing step (recorded in `errorBlock`) with `*conv` null.
uint32_t ccxNetworkInit(ccxConvParms* parms, ccxConv** conv, rrxErrorBlock* errorBlock, uint32_t listener);

// Runs the responding side of one accepted conversation on the calling
// thread: loads the transport of parms->TransportType, takes the inbound
// conversation over (TCP: parms->TcpSocket) and runs the responding agent
// rrxResponder for the queue manager parms->QMgrName. Returns the agent's
// result (0 for a normal end, rrcE_ABNORMAL_CHANNEL_END or
// rrcE_RESPONDER_FAILED); when the transport could not take the
// conversation over, shows the error and returns its code.
uint32_t ccxResponder(ccxConvParms* parms);
// Thread procedure for a listener library that serves each conversation on
// a thread of its own: takes ownership of `parms` (made with xcsGetMem for
// component 8), runs ccxResponder on it, frees it and ends the thread.
uint32_t cciResponderThread(void* parms);
// The responding agent for the accepted conversation `conv` (whose record
// it owns from now on and frees) and the queue manager `qmgrName` (48
// characters, blank-padded): negotiates the session, finds the channel the
// partner names and runs its loop. 0 for a normal end; else
// rrcE_ABNORMAL_CHANNEL_END, or rrcE_RESPONDER_FAILED when it failed before
// it knew the channel.
uint32_t rrxResponder(const char* qmgrName, ccxConv* conv);

// Waits for the next inbound conversation (the listener library's
// ListenConv) and returns its code.
uint32_t ccxListenConv(ccxConvParms* parms, ccxConv* conv);
// Hands the accepted conversation to a responder (GiveConv).
uint32_t ccxGiveConv(ccxConvParms* parms, ccxConv* conv);
// Starts the protocol's listener for the work area's queue manager,
// connecting to it for the call when the work area has no connection.
uint32_t ccxStartListener(ccxConvParms* parms, rrxWorkArea* workArea);

// A segment buffer of at least `length` bytes (1 to MaxSegmentSize): the
// conversation's cached buffer when it is free, else a new one of at least
// 4000 bytes. `*buffer` is null on failure.
uint32_t ccxAllocMem(ccxConv* conv, uint32_t ignored, uint32_t length, void** buffer);
// Gives a buffer from ccxAllocMem back. Returns 0 (or the handle error).
uint32_t ccxFreeMem(ccxConv* conv, void* buffer);

// Records a transport error in the conversation's error block: the texts are
// NUL-terminated or null. Records nothing while the block's TakenOver is set.
void cciReportError(ccxConv* conv, uint32_t code, uint32_t insert1, uint32_t insert2, const char* text1,
                    const char* text2, const char* text3);

// Stubs for the transport libraries: do nothing, return 0.
uint32_t cciAllocMem();
uint32_t cciFreeMem();

// Upper- or lower-cases the letters a-z / A-Z of `length` bytes in place;
// every other byte stays. Return 0.
uint32_t cccUpper(char* buffer, uint32_t length);
uint32_t cccLower(char* buffer, uint32_t length);

}  // extern "C"
