// Constant data of the trace name library: the names of the traced
// functions of five components, indexed by function id, and the return
// codes with their names in table order. Declared in name_tables.h.

#include "lib/common/names/name_tables.h"

namespace yk::names {

// Component 8, ids 0 to 135.
const char* const kCommunicationsFunctionNames[136] = {
    "ccxAllocMem",  // 0
    "ccxFreeMem",  // 1
    "ccxListenConv",  // 2
    "ccxAllocConv",  // 3
    "ccxAcceptConv",  // 4
    "ccxGiveConv",  // 5
    "ccxFreeConv",  // 6
    "ccxSend",  // 7
    "ccxReceive",  // 8
    "ccxGetUniversalAddress",  // 9
    "ccxSetBuffers",  // 10
    "ccxLu62Responder",  // 11
    "ccxTcpResponder",  // 12
    "ccxNetbResponder",  // 13
    "ccxSerResponder",  // 14
    "ccxListener",  // 15
    "ccxStartListener",  // 16
    "ccxNetWorkInit",  // 17
    "ccxNetWorkFree",  // 18
    "ccxResponder",  // 19
    "ccxCheckComms",  // 20
    "ccxCheckConfig",  // 21
    "ccxENDYKLSR",  // 22
    "ccxQueryListeners",  // 23
    "cciLu62AllocConv",  // 24
    "cciLu62AcceptConv",  // 25
    "cciLu62FreeConv",  // 26
    "cciLu62Send",  // 27
    "cciLu62Receive",  // 28
    "cciLu62AllocMem",  // 29
    "cciLu62FreeMem",  // 30
    "cciLu62GetUniversalAddress",  // 31
    "cciLu62SetBuffers",  // 32
    "cciLu62GetNameandAddress",  // 33
    "cciLu62ListenConv",  // 34
    "cciLu62StartListener",  // 35
    "cciLu62GiveConv",  // 36
    "cciLu62LoadDLLs",  // 37
    "cciLu62Retries",  // 38
    "cciLu62Convert",  // 39
    "cciLu62GetLuAlias",  // 40
    "cciLu62PadName",  // 41
    "cciLu62CheckAPPC",  // 42
    "cciLu62WaitforCM",  // 43
    "cciLu62GetPeerName",  // 44
    "cciLu62CheckComms",  // 45
    "cciLu62CheckConfig",  // 46
    "cciTcpAllocConv",  // 47
    "cciTcpAcceptConv",  // 48
    "cciTcpFreeConv",  // 49
    "cciTcpSend",  // 50
    "cciTcpReceive",  // 51
    "cciTcpGetUniversalAddress",  // 52
    "cciTcpSetBuffers",  // 53
    "cciTcpGetNameandAddress",  // 54
    "cciTcpListenConv",  // 55
    "cciTcpStartListener",  // 56
    "cciTcpGiveConv",  // 57
    "cciTcpAllocMem",  // 58
    "cciTcpFreeMem",  // 59
    "cciTcpLoadDLLs",  // 60
    "cciTcpCheckComms",  // 61
    "cciTcpCheckConfig",  // 62
    "cciNetbAllocConv",  // 63
    "cciNetbAcceptConv",  // 64
    "cciNetbFreeConv",  // 65
    "cciNetbSend",  // 66
    "cciNetbReceive",  // 67
    "cciNetbGetUniversalAddress",  // 68
    "cciNetbSetBuffers",  // 69
    "cciNetbStartListener",  // 70
    "cciNetbGetNameandAddress",  // 71
    "cciNetbListenConv",  // 72
    "cciNetbGiveConv",  // 73
    "cciNetbAllocMem",  // 74
    "cciNetbFreeMem",  // 75
    "cciNetbLoadDLLs",  // 76
    "cciNetbCheckComms",  // 77
    "cciNetbCheckConfig",  // 78
    "cciSerAllocConv",  // 79
    "cciSerAcceptConv",  // 80
    "cciSerFreeConv",  // 81
    "cciSerSend",  // 82
    "cciSerReceive",  // 83
    "cciSerAllocmem",  // 84
    "cciSerFreeMem",  // 85
    "cciSerGetUniversalAddress",  // 86
    "cciSerSetBuffers",  // 87
    "cciSerGetNameandAddress",  // 88
    "cciSerListenConv",  // 89
    "cciSerStartListener",  // 90
    "cciSerGiveConv",  // 91
    "cciSecondLevel",  // 92
    "cciTcpLoadLibrary",  // 93
    "cciTcpFreeLibrary",  // 94
    "ccxParseIni",  // 95
    "cciAllocMem",  // 96
    "cciFreeMem",  // 97
    "cciLoadLibrary",  // 98
    "cciFreeLibrary",  // 99
    "cciParseListenerParms",  // 100
    "ccxLoadDLL",  // 101
    "ccxFreeDLL",  // 102
    "ccxQueryProcAddr",  // 103
    "ccxInitVicYk",  // 104
    "ccxTermVicYk",  // 105
    "ccxInitVicRsp",  // 106
    "ccxTermVicMsp",  // 107
    "ccxAPPCReg",  // 108
    "ZYKXAACC",  // 109
    "ZYKXAALL",  // 110
    "ZYKXADEA",  // 111
    "ZYKXAEPL",  // 112
    "ZYKXAINI",  // 113
    "ZYKXARCV",  // 114
    "ZYKXASDT",  // 115
    "ZYKXARCV",  // 116
    "cciLu62GetLLU",  // 117
    "cciLu62GetPLU",  // 118
    "cciSpxAllocConv",  // 119
    "cciSpxAcceptConv",  // 120
    "cciSpxFreeConv",  // 121
    "cciSpxSend",  // 122
    "cciSpxReceive",  // 123
    "cciSpxGetUniversalAddress",  // 124
    "cciSpxSetBuffers",  // 125
    "cciSpxStartListener",  // 126
    "cciSpxGetNameandAddress",  // 127
    "cciSpxListenConv",  // 128
    "cciSpxGiveConv",  // 129
    "cciSpxAllocMem",  // 130
    "cciSpxFreeMem",  // 131
    "cciSpxLoadDLLs",  // 132
    "cciSpxCheckComms",  // 133
    "cciSpxCheckConfig",  // 134
    "ccxYklistener",  // 135
};

// Component 20, ids 0 to 140.
const char* const kRemoteFunctionNames[141] = {
    "rrxOpenChannelDef",  // 0
    "rrxCloseChannelDef",  // 1
    "rrxReadChannelDef",  // 2
    "rrxWriteChannelDef",  // 3
    "rrxGetNextChannelDef",  // 4
    "rrxDeleteChannel",  // 5
    "rrxStartChannel",  // 6
    "rrxStartChannelInitiator",  // 7
    "rrxStopChannel",  // 8
    "rrxAccessStatusTable",  // 9
    "rrxResponder",  // 10
    "rrxReleaseStatusTable",  // 11
    "rrxAccessStatusEntry",  // 12
    "rrxQueryStatusEntry",  // 13
    "rrxGetNextStatusEntry",  // 14
    "not used",  // 15
    "rrxReleaseStatusEntry",  // 16
    "rrxResolveChannel",  // 17
    "rrxResetChannel",  // 18
    "rrxPingChannel",  // 19
    "rrxOpenSync",  // 20
    "rrxCloseSync",  // 21
    "rrxWriteSync",  // 22
    "rrxReadSync",  // 23
    "rrxGetFirstChannelDef",  // 24
    "rrxReleaseRQMResource",  // 25
    "rrxRestoreChannelStatus",  // 26
    "rriAddStatusEntry",  // 27
    "rriDeleteStatusEntry",  // 28
    "rriCaller",  // 29
    "rriInitSess",  // 30
    "rriAcceptSess",  // 31
    "rriSendData",  // 32
    "rriReceiveData",  // 33
    "rriConfirm",  // 34
    "rriConfirmAccept",  // 35
    "rriCheckSync",  // 36
    "rriAddMessage",  // 37
    "rriAddDLQMessage",  // 38
    "rriConvert",  // 39
    "rriFreeSess",  // 40
    "rriDeleteSync",  // 41
    "rrxReportError",  // 42
    "rrxError",  // 43
    "rriCommsError",  // 44
    "rriDeleteChannelDef",  // 45
    "rriYKIServer",  // 46
    "rriSecondLevel",  // 47
    "rriInitExits",  // 48
    "rriTermExits",  // 49
    "rriInitSecurity",  // 50
    "rriAcceptSecurity",  // 51
    "rriCallSndExit",  // 52
    "rriCallRcvExit",  // 53
    "rriCallMsgExit",  // 54
    "riiInitiator",  // 55
    "riiTriggerMessage",  // 56
    "riiCompletionMessage",  // 57
    "riiCheckChannels",  // 58
    "rriResyncChannel",  // 59
    "rriWriteCompMsg",  // 60
    "rriReleaseQMResources",  // 61
    "rriStartChannel",  // 62
    "rriCallerEntry",  // 63
    "rriWriteChannelCommand",  // 64
    "rriReadChannelCommand",  // 65
    "rriCommit",  // 66
    "rriRollback",  // 67
    "cccJobStart",  // 68
    "cccJobEnd",  // 69
    "cccJobMonitor",  // 70
    "cccJobKill",  // 71
    "cccGetConfig",  // 72
    "YKCONN",  // 73
    "YKDISC",  // 74
    "YKOPEN",  // 75
    "YKCLOSE",  // 76
    "YKPUT",  // 77
    "YKGET",  // 78
    "YKPUT1",  // 79
    "YKCMIT",  // 80
    "YKBACK",  // 81
    "YKINQ",  // 82
    "YKSET",  // 83
    "raiSaveData",  // 84
    "raiRestoreData",  // 85
    "rriEvent",  // 86
    "rbdRebuildSync",  // 87
    "rbdGetSyncName",  // 88
    "rbdDeleteSyncFile",  // 89
    "rriControlChannel",  // 90
    "rriCsqxgcst",  // 91
    "rriCsqxgast",  // 92
    "rriCsqxnmch",  // 93
    "rriGetStatusAndType",  // 94
    "rriGetType",  // 95
    "rriDontDeleteChannelDef",  // 96
    "rriStopChannels",  // 97
    "rivCheckChannels",  // 98
    "rivTriggerMessage",  // 99
    "rivCompletionMessage",  // 100
    "rivStartChannel",  // 101
    "rriIsQtheDlq",  // 102
    "rrxCleanProcess",  // 103
    "rriCleanProcess",  // 104
    "rivGetHostByName",  // 105
    "rivGetHostByAddr",  // 106
    "rivGetServByName",  // 107
    "rivFreeMemory",  // 108
    "rriCheckActiveChannels",  // 109
    "rriWriteChannelCompMsg",  // 110
    "riiCheckStartingChannels",  // 111
    "rriCallMsgRetryExit",  // 112
    "not used",  // 113
    "rriCsqxcchc",  // 114
    "rriGetChannelDef",  // 115
    "rriSaveChannelStatus",  // 116
    "rriInitDistList",  // 117
    "rriAddDlqMessageList",  // 118
    "rriExpandMsgList",  // 119
    "rriAddMessageList",  // 120
    "rriAddMessageListErr",  // 121
    "rriConvertMsgHdrs",  // 122
    "rriSetMsgId",  // 123
    "MigrateSyncQMsg",  // 124
    "YKBEGIN",  // 125
    "rriAccessInitEntry",  // 126
    "rriCheckInitiators",  // 127
    "rriAccessSync",  // 128
    "rriInitCHadExit",  // 129
    "rriCallChadExit",  // 130
    "YKCONNX",  // 131
    "rrxYkchanrun",  // 132
    "rrxYkresponder",  // 133
    "rrxGetHwndFromClass",  // 134
    "rrxWinYKMessage",  // 135
    "rrxWinChannelStatus",  // 136
    "rrxGetChanErrStat",  // 137
    "rrxStopAllChannels",  // 138
    "rrxRestartChannel",  // 139
    "rrxInitStatusTable",  // 140
};

// Component 23, ids 0 to 289.
const char* const kCommonServicesXFunctionNames[290] = {
    "xcsTerminate",  // 0
    "xcsInitialize",  // 1
    "xcsBuildDumpPtr",  // 2
    "xcsPXRD",  // 3
    "xcsQueryCSStatus",  // 4
    "xcsGetMem",  // 5
    "xcsFreeMem",  // 6
    "xcsCreateSharedMemSet",  // 7
    "xcsDestroySharedMemSet",  // 8
    "xcsConnectSharedMem",  // 9
    "xcsDisconnectSharedMem",  // 10
    "xcsAllocateMemBlock",  // 11
    "xcsFreeMemBlock",  // 12
    "xcsAllocateQuickCellBlock",  // 13
    "xcsAllocateQuickCell",  // 14
    "xcsFreeQuickCell",  // 15
    "xcsFreeQuickCellBlock",  // 16
    "xcsQueryDateTime",  // 17
    "xcsGetUniqueTag",  // 18
    "xcsQueryValue",  // 19
    "xcsSleep",  // 20
    "xcsCheckPointer",  // 21
    "xcsDisplayMessage",  // 22
    "xcsConvertString",  // 23
    "xcsCreateMutexSem",  // 24
    "xcsOpenMutexSem",  // 25
    "xcsCloseMutexSem",  // 26
    "xcsRequestMutexSem",  // 27
    "xcsReleaseMutexSem",  // 28
    "xcsCreateEventSem",  // 29
    "xcsOpenEventSem",  // 30
    "xcsCloseEventSem",  // 31
    "xcsPostEventSem",  // 32
    "xcsResetEventSem",  // 33
    "xcsWaitEventSem",  // 34
    "xcsCreateThread",  // 35
    "xcsExitThread",  // 36
    "xcsExecProgram",  // 37
    "xcpInitMSems",  // 38
    "xcpTermMSems",  // 39
    "xcsQueryTime",  // 40
    "xcpInitStorage",  // 41
    "xcpTermStorage",  // 42
    "xcsQueryCCSIDType",  // 43
    "xstInitMaster",  // 44
    "xstFindOrCreateQueue",  // 45
    "xstFindOrCreateSpaces",  // 46
    "xstCreateTheSpaces",  // 47
    "xstFindOrCreateQCQueues",  // 48
    "xstCreateTheQueues",  // 49
    "xstInitProcess",  // 50
    "xstDeqPtr",  // 51
    "xstEnqPtr",  // 52
    "xstValidateHSMS",  // 53
    "xstValidateHSMB",  // 54
    "xstReason",  // 55
    "xstCacheJobPointers",  // 56
    "xstChangeOwner",  // 57
    "xstCreateAQueue",  // 58
    "xstTermMaster",  // 59
    "xstTermProcess",  // 60
    "xstTermProcessAbend",  // 61
    "xxxEnqPtr",  // 62
    "xxxDeqPtr",  // 63
    "xxxNameFromPointer",  // 64
    "xstExtendQCBlock",  // 65
    "xcsReallocMem",  // 66
    "xcsRelinquishMutexSems",  // 67
    "xcsQueryMutexSem",  // 68
    "xcsQuickPostEventSem",  // 69
    "xcpHouseKeeper",  // 70
    "xcpStartHouseKeeper",  // 71
    "xcsKeepHouse",  // 72
    "xtrInitTrace",  // 73
    "xtrTermTrace",  // 74
    "xcsDisplayCopyright",  // 75
    "xcsGetMessage",  // 76
    "xllRelinquishMutexSSSems",  // 77
    "xcpTermGlobal",  // 78
    "xcsVerifyVars",  // 79
    "xcsResetVars",  // 80
    "xstValidateHQCB",  // 81
    "xstGrabQCSpace",  // 82
    "xeeConvertInserts",  // 83
    "xllInitESems",  // 84
    "xllTermESems",  // 85
    "xllVerifyAndRecoverESem",  // 86
    "xllFindOrCreateQueue",  // 87
    "xcsQueryPutDateTime",  // 88
    "xcsKillProgram",  // 89
    "xtrOutputTrace",  // 90
    "xcsStringReplace",  // 91
    "xcsQueryMutexStorSem",  // 92
    "xcsCreateRcyQueues",  // 93
    "xcsFindOrCreateSetRcyQueues",  // 94
    "xstRecoverCrteSet",  // 95
    "xstRecoverDstrSet",  // 96
    "xstRecoverAlctBlock",  // 97
    "xstRecoverFreeBlock",  // 98
    "xstRecoverAlctQCB",  // 99
    "xstRecoverFreeQCB",  // 100
    "xstRecovery",  // 101
    "xstRecoverCnnCnt",  // 102
    "xstRecoverAlcSize",  // 103
    "xstRecoverCnctSet",  // 104
    "xstRecoverDiscSet",  // 105
    "xtrStartTrace",  // 106
    "xtrStopTrace",  // 107
    "xtrResetTrace",  // 108
    "xtrCheckWrap",  // 109
    "xcpReleaseAllLocks",  // 110
    "xiiSetSysVals",  // 111
    "xcsCCSIDCompatible",  // 112
    "xtrEntry",  // 113
    "xtrRetcode",  // 114
    "xcsQueryDateTime2",  // 115
    "xtrText",  // 116
    "xtrData",  // 117
    "xcsPXRDMain",  // 118
    "xcsInitMain",  // 119
    "xtrGetFunction",  // 120
    "xtrFormatRC",  // 121
    "xtrComm",  // 122
    "xcsTraceMain",  // 123
    "xstInsertChunk",  // 124
    "xstDeleteChunk",  // 125
    "xstPromoteChunk",  // 126
    "xstDemoteChunk",  // 127
    "xstAllocateChunk",  // 128
    "xstFreeChunk",  // 129
    "xehExceptionHandler",  // 130
    "xtrMessage",  // 131
    "xtrSetJobControlTable",  // 132
    "xllRelMutexSemRefBlk",  // 133
    "xihInitQMgrVars",  // 134
    "xihAgentConnect",  // 135
    "xihAgentDisconnect",  // 136
    "xihTermQMgrVars",  // 137
    "xstSharedMemInitPhase1",  // 138
    "xstSharedMemInitPhase2",  // 139
    "xstAgentSharedMemInit",  // 140
    "xstSharedMemTermPhase1",  // 141
    "xstSharedMemTermPhase2",  // 142
    "xstAgentSharedMemTerm",  // 143
    "xstCreateSegmentFile",  // 144
    "xstDeleteSegmentFile",  // 145
    "xstDeleteSegmentFromFile",  // 146
    "xstCreateSegment",  // 147
    "xstAllocatePrimaryExtent",  // 148
    "xstIncreaseSegment",  // 149
    "xstCreateSetReference",  // 150
    "xstCleanUpCreateSet",  // 151
    "xstDeleteSegment",  // 152
    "xstDeleteSegListEntry",  // 153
    "xstCleanUpDestroySet",  // 154
    "xstConnectToSegment",  // 155
    "xstCleanUpConnect",  // 156
    "xstAllocateExtent",  // 157
    "xstAllocateQuickCellExtent",  // 158
    "xstFreeCell",  // 159
    "xstAllocateCell",  // 160
    "xppInitialize",  // 161
    "xppTerminate",  // 162
    "xehInitialize",  // 163
    "xehTerminate",  // 164
    "xllSemsInit",  // 165
    "xllSemsTerm",  // 166
    "xllTidyUpSems",  // 167
    "xllCleanUpSems",  // 168
    "xllPurgeNames",  // 169
    "xllDeleteFile",  // 170
    "xllDeleteSemSet",  // 171
    "xllCSCloseMutex",  // 172
    "xllGetSemSet",  // 173
    "xllSemSetVal",  // 174
    "xllSemReq",  // 175
    "xllSignal",  // 176
    "xllSemRel",  // 177
    "xllAllocSemNum",  // 178
    "xllFindSem",  // 179
    "xllFreeSem",  // 180
    "xllBuildPCB",  // 181
    "xllFindPCB",  // 182
    "xllDeletePCB",  // 183
    "xllCloseAllMutex",  // 184
    "xclCSCreateMutex",  // 185
    "xclDeleteMutexMem",  // 186
    "xeeInitialize",  // 187
    "xstSpinOffServer",  // 188
    "xstInitialise",  // 189
    "xstServer",  // 190
    "xstCreateAndInitSharedMem",  // 191
    "xstDestroySharedMemory",  // 192
    "xstLoopReadingServer",  // 193
    "xstConnect_Process",  // 194
    "xstDisconnect_Process",  // 195
    "xstCreate_Set_Case",  // 196
    "xstClose_Set_Case",  // 197
    "xstCreate_Mtx_Case",  // 198
    "xstClose_Mtx_Case",  // 199
    "xstKillTheServer",  // 200
    "xstTerminate",  // 201
    "xcsGetCopyright",  // 202
    "xstUtilityFunction",  // 203
    "xstIPCFunction",  // 204
    "xehErrorHandler",  // 205
    "xcsEndJobMain",  // 206
    "xxxInitialize",  // 207
    "xuuGetPrefix",  // 208
    "xxxCCSIDSubRs",  // 209
    "xstCleanUpFileTree",  // 210
    "xstConnectSegmentViaFile",  // 211
    "xstConnectSegmentViaId",  // 212
    "xstDisconnectSegment",  // 213
    "xstDestroySegment",  // 214
    "xstGetMemInSegment",  // 215
    "xstFreeMemInSegment",  // 216
    "xstPerProcessInitialise",  // 217
    "xstPerProcessTerminate",  // 218
    "xcsKillThread",  // 219
    "xugGetOpt",  // 220
    "xcsGetExecutablePath",  // 221
    "xrxMain",  // 222
    "xrxMainWndProc",  // 223
    "xrxMainCommand",  // 224
    "xrxMessageBox",  // 225
    "xrxExitDlgProc",  // 226
    "xrxInvalidMsgDlgProc",  // 227
    "xrxFindDlgProc",  // 228
    "xrxFindFailedDlgProc",  // 229
    "xrxDetailsDlgProc",  // 230
    "xrxOptionsDlgProc",  // 231
    "xrxNotifyOffDlgProc",  // 232
    "xrxNewMessagesDlgProc",  // 233
    "xrxProdInfoDlgProc",  // 234
    "xrxCentreWindow",  // 235
    "xrxInit",  // 236
    "xrxInitMainWindow",  // 237
    "xrxExitProc",  // 238
    "xrxRefreshMLE",  // 239
    "xrxNewWndProcMLE",  // 240
    "xrxEditCopy",  // 241
    "xrxEditFind",  // 242
    "xrxRefreshBuffer",  // 243
    "xrxRefreshDetailsBuffer",  // 244
    "xrxCopyLogFile",  // 245
    "xrxUserWndProc",  // 246
    "xrxUserCommand",  // 247
    "xrxEnableMenuItem",  // 248
    "xrxInitHelp",  // 249
    "xrxHelpUsingHelp",  // 250
    "xrxHelpGeneral",  // 251
    "xrxHelpIndex",  // 252
    "xrxHelpProdInfo",  // 253
    "xrxDisplayHelpPanel",  // 254
    "xrxDestroyHelpInstance",  // 255
    "xcsCleanupPush",  // 256
    "xcsCleanupPop",  // 257
    "xcsRegisterDestructor",  // 258
    "xcsUnregisterDestructor",  // 259
    "xppInitialiseDestructorRegistrations",  // 260
    "xppCleanupDestructorRegistrations",  // 261
    "xcsWaitThread",  // 262
    "xllSemReqCleanup",  // 263
    "xllSemReqDoSemop",  // 264
    "xllSemReqDoTimerCleanup",  // 265
    "xcsThreadSelf",  // 266
    "xehAsySignalMonitor",  // 267
    "xehHandleAsySignal",  // 268
    "xcsUnregisterSIGCHLDhandler",  // 269
    "xcsRegisterSIGCHLDhandler",  // 270
    "xehStopAsySignalMonitor",  // 271
    "xehStartAsySignalMonitor",  // 272
    "xcsThreadRaise",  // 273
    "xcsGetNTUserName",  // 274
    "xtrCallServiceTrace",  // 275
    "xcsUnregisterSIGHUPhandler",  // 276
    "xcsRegisterSIGHUPhandler",  // 277
    "xcsUnregisterSIGINThandler",  // 278
    "xcsRegisterSIGINThandler",  // 279
    "xcsUnregisterSIGTERMhandler",  // 280
    "xcsRegisterSIGTERMhandler",  // 281
    "xcsUnregisterSIGQUIThandler",  // 282
    "xcsRegisterSIGQUIThandler",  // 283
    "xppRunDestructors",  // 284
    "xehInitialiseAsySignalHandling",  // 285
    "xehTerminateAsySignalHandling",  // 286
    "xstAllocateMemBlock",  // 287
    "xstFreeMemBlock",  // 288
    "xllHousekeepSubpool",  // 289
};

// Component 24, ids 0 to 294.
const char* const kCommonServicesYFunctionNames[295] = {
    "xstCreate_Replacement_Mtx_Case",  // 0
    "xstDestroyReplacementMutexes",  // 1
    "xllUseReplacementMutex",  // 2
    "xllMapReturnCode",  // 3
    "xrxInitialRefreshThread",  // 4
    "xrxRefreshThread",  // 5
    "xrxMonitorThread",  // 6
    "xrxMonitorWndProc",  // 7
    "xcsGetQMCCSID",  // 8
    "xcsBrowseIniCallback",  // 9
    "xcsAddStanza",  // 10
    "xusReadSingleStanza",  // 11
    "xusWriteSingleStanza",  // 12
    "xusGetLineType",  // 13
    "xusGetMemory",  // 14
    "xusAddStanzaLineList",  // 15
    "xusDelStanzaLineList",  // 16
    "xufOpenIniRead",  // 17
    "xufCloseIniRead",  // 18
    "xufOpenIniEdit",  // 19
    "xufCloseIniEdit",  // 20
    "xufGetStanzaPath",  // 21
    "xufTruncateFile",  // 22
    "xufRecover",  // 23
    "xufCopyPerm",  // 24
    "xufHasAccessToStanzaFile",  // 25
    "xufSetStanzaAccess",  // 26
    "xufRemoveFile",  // 27
    "xcsGetIniFilename",  // 28
    "xllOurSocket",  // 29
    "xllListenSelectAcceptAndClose",  // 30
    "xllSelectAcceptAndClose",  // 31
    "xllRequestSocketMutex",  // 32
    "xllReleaseSocketMutex",  // 33
    "xllSpinLockRequest",  // 34
    "xllSpinLockRelease",  // 35
    "xllResetSocketEvent",  // 36
    "xllWaitSocketEvent",  // 37
    "xllPostSocketEvent",  // 38
    "xcsAddNewIniAttribute",  // 39
    "xcsDeleteIniAttribute",  // 40
    "xcsCheckProcess",  // 41
    "xllCompareAndSwap",  // 42
    "xllSemGetVal",  // 43
    "xllSemGetPID",  // 44
    "xeeTerminate",  // 45
    "xstCreate_event_case",  // 46
    "xstClose_event_case",  // 47
    "xeeConnect",  // 48
    "xeeDisconnect",  // 49
    "xcsGetProcessListForSubpool",  // 50
    "xcsInitTermPriv",  // 51
    "xs_handle_reflnk_addition",  // 52
    "xs_create_refblk",  // 53
    "xs_server_create_set",  // 54
    "xs_cleanup_CreateMemSet",  // 55
    "xs_destroy_refblk",  // 56
    "xs_remove_refblk_from_dllist",  // 57
    "xs_server_close_mutexes",  // 58
    "xs_remove_reflnk_from_list",  // 59
    "xs_create_mtxlnk",  // 60
    "xs_cleanup_AllocateMemBlk",  // 61
    "xs_refblk_from_name",  // 62
    "xs_reconnect",  // 63
    "xs_initial_connect",  // 64
    "xs_connect_to_set",  // 65
    "xs_open_mtx",  // 66
    "xs_request_mtx",  // 67
    "xs_release_mtx",  // 68
    "xs_close_mtx",  // 69
    "xs_server_create_mtx",  // 70
    "xs_server_destroy_mtx",  // 71
    "xs_server_create_rep_mtx",  // 72
    "xs_server_destroy_set",  // 73
    "xllTidyUpSockets",  // 74
    "xxxTerminate",  // 75
    "xllRecoverSocketEvent",  // 76
    "xtrGetTraceLock",  // 77
    "xtrReleaseTraceLock",  // 78
    "xtrAccessCtlMem",  // 79
    "xtrReleaseCtlMem",  // 80
    "xtrAccessTraceControl",  // 81
    "xtrOpenTraceFile",  // 82
    "xllSpinLockInit",  // 83
    "xllOSSpinLockInit",  // 84
    "xllOSSpinLockTry",  // 85
    "xllOSSpinLockWaitLock",  // 86
    "xllOSSpinLockUnlock",  // 87
    "xllOSSpinLockLock",  // 88
    "xcsHSHMEMBtoPTR",  // 89
    "xcsTerminateThread",  // 90
    "xstInitialiseBlock",  // 91
    "xstCreateConnExtentList",  // 92
    "xstDestroyConnExtentList",  // 93
    "xstAddConnExtentToList",  // 94
    "xstGetConnExtentDetails",  // 95
    "xstRemoveConnExtentFromList",  // 96
    "xstCreateConnExtent",  // 97
    "xstDeleteConnExtent",  // 98
    "xstGetExtentDetails",  // 99
    "xihCompareConnExtent",  // 100
    "xihAddSPConnToList",  // 101
    "xihGetConnSPDetailsFromList",  // 102
    "xihGetConnSPDetailsFromListByName",  // 103
    "xihRemoveSPConnFromList",  // 104
    "xihHANDLEtoSUBPOOLFn",  // 105
    "xihIsSubpoolConn",  // 106
    "xihGetConnSPDetails",  // 107
    "xihCompareConnSubpool",  // 108
    "xstAddConnProcessToList",  // 109
    "xstDeleteAllConnProcsFromList",  // 110
    "xstDeleteConnProcessFromList",  // 111
    "xstIsConnProcessListInUse",  // 112
    "xstCreateConnProcess",  // 113
    "xstDeleteConnProcess",  // 114
    "xihCompareConnProcess",  // 115
    "xihAddSetConnToList",  // 116
    "xihGetSetConnDetailsFromListByBH",  // 117
    "xihGetSetConnDetailsFromListByName",  // 118
    "xihGetSetConnDetailsFromListBySH",  // 119
    "xihGetSetConnDetailsFromListByID",  // 120
    "xihRemoveSetConnFromList",  // 121
    "xihGetNextSetConnDetailsFromList",  // 122
    "xstCreateConnSet",  // 123
    "xstDeleteConnSet",  // 124
    "xstDiscFromConnSet",  // 125
    "xstGetConnSetDetails",  // 126
    "xihCompareConnSet",  // 127
    "xstAllocBlockInExtent",  // 128
    "xstConnectExtent",  // 129
    "xstExtractBlockHdrAddrFromBH",  // 130
    "xstCvtBHToAddrInExtent",  // 131
    "xstCreateExtent",  // 132
    "xstDestroyExtentBySHMID",  // 133
    "xstDisconnectExtent",  // 134
    "xstFreeBlockInExtent",  // 135
    "xstCreateExtentFile",  // 136
    "xstDeleteExtentFile",  // 137
    "xstSerialiseExtent",  // 138
    "xstReleaseSerialisationOnExtent",  // 139
    "xstConnectExtentViaFile",  // 140
    "xstConnSetInSPbyHandle",  // 141
    "xstConnSetInSPbyName",  // 142
    "xstCreateSetInSP",  // 143
    "xstDestroySetInSP",  // 144
    "xstDestroySemsForBlocksInSet",  // 145
    "xstDestroySetInSPIfUnused",  // 146
    "xstDisconnectFromSetInSP",  // 147
    "ConnectToSubpoolSharedMem",  // 148
    "DisconnectFromSubpoolSharedMem",  // 149
    "xstAddSetToSPList",  // 150
    "xstGetNextSetDetailsFromSP",  // 151
    "xstGetSetDetailsFromSPByHandle",  // 152
    "xstGetSetDetailsFromSPByName",  // 153
    "xstReleaseSPListSerialisation",  // 154
    "xstRemoveSetFromSPList",  // 155
    "xstSerialiseSPList",  // 156
    "xstGetSetDetailsFromSPSetRef",  // 157
    "xihCompareSubpoolSetRef",  // 158
    "xstAddExtentToList",  // 159
    "xstAllocBlockInAnExtentOnList",  // 160
    "xstConnectToAllExtents",  // 161
    "xstDestroyAllExtentsOnList",  // 162
    "xstDisconnectFromAllExtentsOnList",  // 163
    "xstSerialiseExtentList",  // 164
    "xstInitExtentList",  // 165
    "xstSizeofExtentList",  // 166
    "xstAllocBlockInSharedMemSet",  // 167
    "xstFreeBlockFromSharedMemSet",  // 168
    "xstConnSharedMemSet",  // 169
    "xstCreateSet",  // 170
    "xstDestroySet",  // 171
    "xstDestroySetIfUnused",  // 172
    "xstDisconnectFromSet",  // 173
    "xstConnSharedMemSetByName",  // 174
    "xstReleaseSerialisationOnExtentLis",  // 175
    "xcsLoadFunction",  // 176
    "xcsCreateThreadMutexSem",  // 177
    "xcsDestroyThreadMutexSem",  // 178
    "xcsRequestThreadMutexSem",  // 179
    "xcsReleaseThreadMutexSem",  // 180
    "xcsRelinquishThreadMutexSems",  // 181
    "xstDeleteQXS_YZQueues",  // 182
    "xstDeleteUnUsedQueues",  // 183
    "",  // 184
    "",  // 185
    "",  // 186
    "",  // 187
    "",  // 188
    "",  // 189
    "xllOSSpinLockLockForFix",  // 190
    "xllOSSpinLockReleaseForFix",  // 191
    "xcsReportError",  // 192
    "xllAccessHandle",  // 193
    "xllDropHandle",  // 194
    "xstSemaphoreRequest",  // 195
    "xstStorageRequest",  // 196
    "xstServerRequest",  // 197
    "xcsGetWorkPath",  // 198
    "xgmCheckMsgSource",  // 199
    "xgmWriteNTEventLog",  // 200
    "xgmDetermineMsgCatLanguage",  // 201
    "xgmNTGetMessage",  // 202
    "xllDropSubpoolHandles",  // 203
    "xcsCreateNTSecurityAtts",  // 204
    "xstConnectionRequest",  // 205
    "xcsCheckHandle",  // 206
    "xgmCheckMsgRequired",  // 207
    "xstAddSetTConnToList",  // 208
    "xstRemoveSetTConnFromList",  // 209
    "xllDropSetHandles",  // 210
    "xcsCheckAuthorization",  // 211
    "xihRemoveCurrentSetConnFromList",  // 212
    "xstCreateTConnSet",  // 213
    "xstDeleteTConnSet",  // 214
    "xcsCheckMemory",  // 215
    "xstCheckSetExtents",  // 216
    "xstHousekeepExtent",  // 217
    "xstRemoveExtentFromList",  // 218
    "xllSpinLockTransfer",  // 219
    "xllSpinLockSlowRequest",  // 220
    "xllMakeFifo",  // 221
    "CheckPctlAndSubpoolNumber",  // 222
    "xllCloseAllBufferedFifos",  // 223
    "xllCloseFifos",  // 224
    "xllTidyUpFifos",  // 225
    "xllRecoverFifoEvent",  // 226
    "xllReleaseFifoMutex",  // 227
    "xllRequestFifoMutex",  // 228
    "xllWaitOnFifo",  // 229
    "xcsUnloadFunction",  // 230
    "xcsQueryProcAddr",  // 231
    "trchkgt",  // 232
    "xxxGetTypeEncode",  // 233
    "xcsReaddir",  // 234
    "xcsSetgrent",  // 235
    "xcsEndgrent",  // 236
    "xcsGetgrgid",  // 237
    "xcsGetgrnam",  // 238
    "xcsSetpwent",  // 239
    "xcsEndpwent",  // 240
    "xcsGetpwuid",  // 241
    "xcsGetpwnam",  // 242
    "xcsStrerror",  // 243
    "xcsCtime",  // 244
    "xcsGmtime",  // 245
    "xcsLocaltime",  // 246
    "xcsSetlocale",  // 247
    "xcsOpenlog",  // 248
    "xcsSyslog",  // 249
    "xcsDisplayYesNoMessage",  // 250
    "xcsGetFilePath",  // 251
    "xcsGetNTGroupSID",  // 252
    "xcsGetNTUserSID",  // 253
    "xcsGetgrent",  // 254
    "xcsReadQMini",  // 255
    "xcsReadYKSini",  // 256
    "xgrValidateGroupId",  // 257
    "xgrGetQMIniRestrictedMode",  // 258
    "xppExitListRoutine",  // 259
    "DLL_InitTerm",  // 260
    "xppMonitorThread",  // 261
    "xppStartMonitorThread",  // 262
    "xppStopMonitorThread",  // 263
    "xppThreadDied",  // 264
    "xgrValidateUser",  // 265
    "zsqYKCONN",  // 266
    "zsqYKDISC",  // 267
    "zsqYKOPEN",  // 268
    "zsqYKCLOSE",  // 269
    "zsqYKPUT",  // 270
    "zsqYKPUT1",  // 271
    "zsqYKGET",  // 272
    "zsqYKINQ",  // 273
    "zsqYKSET",  // 274
    "zsqVerObjDescForOpen",  // 275
    "zsqVerMsgDescForPut",  // 276
    "zsqVerOptForOpen",  // 277
    "zsqVerOptForClose",  // 278
    "zsqVerOptForGet",  // 279
    "zsqVerOptForPut",  // 280
    "zsqVerOptForPut1",  // 281
    "xcsCheckUserAuthorization",  // 282
    "xcsIsDomainController",  // 283
    "xcsIsAdministrator",  // 284
    "zsqVerOptForPutPut1",  // 285
    "zsqXChkOptAndDescForOpen",  // 286
    "zsqSetKernelPutParams",  // 287
    "zsqUpdateApplMsgDesc",  // 288
    "xcsGetUserQualification",  // 289
    "xcsCheckCurrentUserAuthorization",  // 290
    "xcsIsCurrentUser",  // 291
    "xcsCheckUserMemberships",  // 292
    "xcsInitGlobalSecurityData",  // 293
    "xllRemoveWaiterBlock",  // 294
};

// Component 19, ids 0 to 76.
const char* const kCommandServerFunctionNames[77] = {
    "pcmMain",  // 0
    "pcmHandleReasonCodeError",  // 1
    "pcmHandlePutError",  // 2
    "pcmProcessMessage",  // 3
    "pcmPutNonDataReplyMsg",  // 4
    "pcmUnpackMsgParms",  // 5
    "pcmBuildMsgParms",  // 6
    "pcmChangeQueueManager",  // 7
    "pcmInquireQueueManager",  // 8
    "pcmChangeProcess",  // 9
    "pcmCopyProcess",  // 10
    "pcmCreateProcess",  // 11
    "pcmDeleteProcess",  // 12
    "pcmInquireProcess",  // 13
    "pcmChangeQ",  // 14
    "pcmClearQ",  // 15
    "pcmCopyQ",  // 16
    "pcmCreateQ",  // 17
    "pcmDeleteQ",  // 18
    "pcmInquireQ",  // 19
    "pcmGrantObjectAut",  // 20
    "pcmRevokeObjectAut",  // 21
    "pcmInquireObjectAut",  // 22
    "pcmResetQStats",  // 23
    "pcmInquireQNames",  // 24
    "pcmInquireProcessNames",  // 25
    "pcmInquireChannelNames",  // 26
    "pcmChangeChannel",  // 27
    "pcmCopyChannel",  // 28
    "pcmCreateChannel",  // 29
    "pcmDeleteChannel",  // 30
    "pcmInquireChannel",  // 31
    "pcmPingQueueManager",  // 32
    "pcmResetChannel",  // 33
    "pcmStartChannel",  // 34
    "pcmStopChannel",  // 35
    "pcmStartChannelInit",  // 36
    "pcmStartListener",  // 37
    "pcmUnpackIntList",  // 38
    "pcmCheckValidName400",  // 39
    "pcmSendNonDataReplyMsg",  // 40
    "pcmPingChannel",  // 41
    "pcmProcessChannelCommand",  // 42
    "pcmChlDefUpd",  // 43
    "pcmMapChannelReason",  // 44
    "pcmCheckChannelCmdAut",  // 45
    "pcmResolveChannel",  // 46
    "pcmCheckQualifiedName",  // 47
    "pcmSendReplyMsg",  // 48
    "pcmEscape",  // 49
    "pcmCreateDefaultObjects",  // 50
    "pcmInquireCommandSupport",  // 51
    "pcmInquireChannelStatus",  // 52
    "pcmCreateCommandQueue",  // 53
    "pcmStartCommandServer",  // 54
    "pcmSPIStrCmdSvr",  // 55
    "pcmSendNonDataReplyMsgString",  // 56
    "pcmInquireChannelExits",  // 57
    "ykscMAIN",  // 58
    "uscRunScript",  // 59
    "uscParsrInit",  // 60
    "uscRunCommand",  // 61
    "uscRunIT",  // 62
    "uscReply",  // 63
    "uscPostReply",  // 64
    "uscSendEscape",  // 65
    "uscGetCommand",  // 66
    "uscReadData",  // 67
    "uscReturnSyntaxText",  // 68
    "uscConvertBadReturn",  // 69
    "uscOpenEsc",  // 70
    "uscCloseEsc",  // 71
    "uscReprtEscapeReply",  // 72
    "uscSendEscapeReply",  // 73
    "uscWriteReport",  // 74
    "pcmValidateQ",  // 75
    "pcmValidateQManager",  // 76
};

// Not sorted; a few codes have two rows, and the first one counts.
const ReturnCodeName kReturnCodeRows[861] = {
    {0x00000000U, "OK"},  // 1
    {0x000007D1U, "YKRC_ALIAS_BASE_Q_TYPE_ERROR"},  // 2
    {0x000007D2U, "YKRC_ALREADY_CONNECTED"},  // 3
    {0x000007D3U, "YKRC_BACKED_OUT"},  // 4
    {0x000007D4U, "YKRC_BUFFER_ERROR"},  // 5
    {0x000007D5U, "YKRC_BUFFER_LENGTH_ERROR"},  // 6
    {0x000007D6U, "YKRC_CHAR_ATTR_LENGTH_ERROR"},  // 7
    {0x000007D7U, "YKRC_CHAR_ATTRS_ERROR"},  // 8
    {0x000007D8U, "YKRC_CHAR_ATTRS_TOO_SHORT"},  // 9
    {0x000007D9U, "YKRC_CONNECTION_BROKEN"},  // 10
    {0x000007DAU, "YKRC_DATA_LENGTH_ERROR"},  // 11
    {0x000007DBU, "YKRC_DYNAMIC_Q_NAME_ERROR"},  // 12
    {0x000007DDU, "YKRC_EXPIRY_ERROR"},  // 13
    {0x000007DEU, "YKRC_FEEDBACK_ERROR"},  // 14
    {0x000007E0U, "YKRC_GET_INHIBITED"},  // 15
    {0x000007E1U, "YKRC_HANDLE_NOT_AVAILABLE"},  // 16
    {0x000007E2U, "YKRC_HCONN_ERROR"},  // 17
    {0x000007E3U, "YKRC_HOBJ_ERROR"},  // 18
    {0x000007E4U, "YKRC_INHIBIT_VALUE_ERROR"},  // 19
    {0x000007E5U, "YKRC_INT_ATTR_COUNT_ERROR"},  // 20
    {0x000007E6U, "YKRC_INT_ATTR_COUNT_TOO_SMALL"},  // 21
    {0x000007E7U, "YKRC_INT_ATTRS_ARRAY_ERROR"},  // 22
    {0x000007E8U, "YKRC_SYNCPOINT_LIMIT_REACHED"},  // 23
    {0x000007E9U, "YKRC_MAX_CONNS_LIMIT_REACHED"},  // 24
    {0x000007EAU, "YKRC_MD_ERROR"},  // 25
    {0x000007EBU, "YKRC_MISSING_REPLY_TO_Q"},  // 26
    {0x000007EDU, "YKRC_MSG_TYPE_ERROR"},  // 27
    {0x000007EEU, "YKRC_MSG_TOO_BIG_FOR_Q"},  // 28
    {0x000007EFU, "YKRC_MSG_TOO_BIG_FOR_Q_MGR"},  // 29
    {0x00000849U, "YKRC_NO_EXTERNAL_PARTICIPANTS"},  // 30
    {0x000007F1U, "YKRC_NO_MSG_AVAILABLE"},  // 31
    {0x000007F2U, "YKRC_NO_MSG_UNDER_CURSOR"},  // 32
    {0x000007F3U, "YKRC_NOT_AUTHORIZED"},  // 33
    {0x000007F4U, "YKRC_NOT_OPEN_FOR_BROWSE"},  // 34
    {0x000007F5U, "YKRC_NOT_OPEN_FOR_INPUT"},  // 35
    {0x000007F6U, "YKRC_NOT_OPEN_FOR_INQUIRE"},  // 36
    {0x000007F7U, "YKRC_NOT_OPEN_FOR_OUTPUT"},  // 37
    {0x000007F8U, "YKRC_NOT_OPEN_FOR_SET"},  // 38
    {0x000007F9U, "YKRC_OBJECT_CHANGED"},  // 39
    {0x000007FAU, "YKRC_OBJECT_IN_USE"},  // 40
    {0x000007FBU, "YKRC_OBJECT_TYPE_ERROR"},  // 41
    {0x000007FCU, "YKRC_OD_ERROR"},  // 42
    {0x000007FDU, "YKRC_OPTION_NOT_VALID_FOR_TYPE"},  // 43
    {0x000007FEU, "YKRC_OPTIONS_ERROR"},  // 44
    {0x0000084BU, "YKRC_OUTCOME_MIXED"},  // 45
    {0x0000084CU, "YKRC_OUTCOME_PENDING"},  // 46
    {0x0000084AU, "YKRC_PARTICIPANT_NOT_AVAILABLE"},  // 47
    {0x000007FFU, "YKRC_PERSISTENCE_ERROR"},  // 48
    {0x00000800U, "YKRC_PERSISTENT_NOT_ALLOWED"},  // 49
    {0x00000802U, "YKRC_PRIORITY_ERROR"},  // 50
    {0x00000803U, "YKRC_PUT_INHIBITED"},  // 51
    {0x00000804U, "YKRC_Q_DELETED"},  // 52
    {0x00000805U, "YKRC_Q_FULL"},  // 53
    {0x00000807U, "YKRC_Q_NOT_EMPTY"},  // 54
    {0x00000808U, "YKRC_Q_SPACE_NOT_AVAILABLE"},  // 55
    {0x00000809U, "YKRC_Q_TYPE_ERROR"},  // 56
    {0x0000080AU, "YKRC_Q_MGR_NAME_ERROR"},  // 57
    {0x0000080BU, "YKRC_Q_MGR_NOT_AVAILABLE"},  // 58
    {0x0000080DU, "YKRC_REPORT_OPTIONS_ERROR"},  // 59
    {0x0000080EU, "YKRC_SECOND_MARK_NOT_ALLOWED"},  // 60
    {0x0000080FU, "YKRC_SECURITY_ERROR"},  // 61
    {0x00000811U, "YKRC_SELECTOR_COUNT_ERROR"},  // 62
    {0x00000812U, "YKRC_SELECTOR_LIMIT_EXCEEDED"},  // 63
    {0x00000813U, "YKRC_SELECTOR_ERROR"},  // 64
    {0x00000814U, "YKRC_SELECTOR_NOT_FOR_TYPE"},  // 65
    {0x00000817U, "YKRC_STORAGE_NOT_AVAILABLE"},  // 66
    {0x00000818U, "YKRC_SYNCPOINT_NOT_AVAILABLE"},  // 67
    {0x0000081BU, "YKRC_TRIGGER_CONTROL_ERROR"},  // 68
    {0x0000081CU, "YKRC_TRIGGER_DEPTH_ERROR"},  // 69
    {0x0000081DU, "YKRC_TRIGGER_MSG_PRIORITY_ERR"},  // 70
    {0x0000081EU, "YKRC_TRIGGER_TYPE_ERROR"},  // 71
    {0x0000081FU, "YKRC_TRUNCATED_MSG_ACCEPTED"},  // 72
    {0x00000820U, "YKRC_TRUNCATED_MSG_FAILED"},  // 73
    {0x00000821U, "YKRC_UNEXPECTED_CONNECT_ERROR"},  // 74
    {0x00000822U, "YKRC_UNKNOWN_ALIAS_BASE_Q"},  // 75
    {0x00000825U, "YKRC_UNKNOWN_OBJECT_NAME"},  // 76
    {0x00000826U, "YKRC_UNKNOWN_OBJECT_Q_MGR"},  // 77
    {0x00000827U, "YKRC_UNKNOWN_REMOTE_Q_MGR"},  // 78
    {0x00000850U, "YKRC_UOW_IN_PROGRESS"},  // 79
    {0x0000082AU, "YKRC_WAIT_INTERVAL_ERROR"},  // 80
    {0x0000082BU, "YKRC_XMIT_Q_TYPE_ERROR"},  // 81
    {0x0000082CU, "YKRC_XMIT_Q_USAGE_ERROR"},  // 82
    {0x0000082DU, "YKRC_NOT_OPEN_FOR_PASS_ALL"},  // 83
    {0x0000082EU, "YKRC_NOT_OPEN_FOR_PASS_IDENT"},  // 84
    {0x0000082FU, "YKRC_NOT_OPEN_FOR_SET_ALL"},  // 85
    {0x00000830U, "YKRC_NOT_OPEN_FOR_SET_IDENT"},  // 86
    {0x00000831U, "YKRC_CONTEXT_HANDLE_ERROR"},  // 87
    {0x00000832U, "YKRC_CONTEXT_NOT_AVAILABLE"},  // 88
    {0x00000834U, "YKRC_OBJECT_ALREADY_EXISTS"},  // 89
    {0x0000083DU, "YKRC_SUPPRESSED_BY_EXIT"},  // 90
    {0x0000083EU, "YKRC_FORMAT_ERROR"},  // 91
    {0x0000083FU, "YKRC_SOURCE_CCSID_ERROR"},  // 92
    {0x00000840U, "YKRC_SOURCE_INTEGER_ENC_ERROR"},  // 93
    {0x00000841U, "YKRC_SOURCE_DECIMAL_ENC_ERROR"},  // 94
    {0x00000842U, "YKRC_SOURCE_FLOAT_ENC_ERROR"},  // 95
    {0x00000843U, "YKRC_TARGET_CCSID_ERROR"},  // 96
    {0x00000844U, "YKRC_TARGET_INTEGER_ENC_ERROR"},  // 97
    {0x00000845U, "YKRC_TARGET_DECIMAL_ENC_ERROR"},  // 98
    {0x00000846U, "YKRC_TARGET_FLOAT_ENC_ERROR"},  // 99
    {0x00000847U, "YKRC_NOT_CONVERTED"},  // 100
    {0x0000084FU, "YKRC_ADAPTER_STORAGE_SHORTAGE"},  // 101
    {0x00000851U, "YKRC_ADAPTER_CONN_LOAD_ERROR"},  // 102
    {0x00000852U, "YKRC_ADAPTER_SERV_LOAD_ERROR"},  // 103
    {0x00000853U, "YKRC_ADAPTER_DEFS_ERROR"},  // 104
    {0x00000854U, "YKRC_ADAPTER_DEFS_LOAD_ERROR"},  // 105
    {0x00000856U, "YKRC_BO_ERROR"},  // 106
    {0x0000085AU, "YKRC_ADAPTER_DISC_LOAD_ERROR"},  // 107
    {0x0000085CU, "YKRC_KORV_WAIT_FAILED"},  // 108
    {0x0000086DU, "YKRC_ASID_MISMATCH"},  // 109
    {0x00000870U, "YKRC_CONN_ID_IN_USE"},  // 110
    {0x00000871U, "YKRC_Q_MGR_QUIESCING"},  // 111
    {0x00000872U, "YKRC_Q_MGR_STOPPING"},  // 112
    {0x0000087DU, "YKRC_PMO_ERROR"},  // 113
    {0x00000886U, "YKRC_API_EXIT_NOT_FOUND"},  // 114
    {0x00000887U, "YKRC_API_EXIT_LOAD_ERROR"},  // 115
    {0x00000888U, "YKRC_REMOTE_Q_NAME_ERROR"},  // 116
    {0x0000088AU, "YKRC_GMO_ERROR"},  // 117
    {0x00000892U, "YKRC_NAME_NOT_VALID_FOR_TYPE"},  // 118
    {0x00000835U, "YKRC_OBJECT_DAMAGED"},  // 119
    {0x00000893U, "YKRC_UNEXPECTED_ERROR"},  // 120
    {0x00000836U, "YKRC_RESOURCE_PROBLEM"},  // 121
    {0x00000894U, "YKRC_UNKNOWN_XMIT_Q"},  // 122
    {0x00000895U, "YKRC_UNKNOWN_DEF_XMIT_Q"},  // 123
    {0x00000897U, "YKRC_DEF_XMIT_Q_USAGE_ERROR"},  // 124
    {0x00000896U, "YKRC_DEF_XMIT_Q_TYPE_ERROR"},  // 125
    {0x00000801U, "YKRC_PRIORITY_EXCEEDS_MAXIMUM"},  // 126
    {0x000008A1U, "YKRC_NO_MSG_LOCKED"},  // 127
    {0x00000838U, "YKRC_UNKNOWN_REPORT_OPTION"},  // 128
    {0x00000FA1U, "YKRCCF_OBJECT_ALREADY_EXISTS"},  // 129
    {0x00000FA2U, "YKRCCF_OBJECT_WRONG_TYPE"},  // 130
    {0x00000FA3U, "YKRCCF_LIKE_OBJECT_WRONG_TYPE"},  // 131
    {0x00000FA4U, "YKRCCF_OBJECT_OPEN"},  // 132
    {0x00000FA5U, "YKRCCF_ATTR_VALUE_ERROR"},  // 133
    {0x00000FA6U, "YKRCCF_UNKNOWN_Q_MGR"},  // 134
    {0x00000FA7U, "YKRCCF_Q_WRONG_TYPE"},  // 135
    {0x00000FA8U, "YKRCCF_OBJECT_NAME_ERROR"},  // 136
    {0x00800000U, "lrcI_NONE"},  // 137
    {0x108007D2U, "lrcW_ALREADY_CONNECTED"},  // 138
    {0x10800886U, "lrcW_API_EXIT_NOT_FOUND"},  // 139
    {0x108007D3U, "lrcW_BACKED_OUT"},  // 140
    {0x108007D8U, "lrcW_CHAR_ATTRS_TOO_SHORT"},  // 141
    {0x108007E6U, "lrcW_INT_ATTR_COUNT_TOO_SMALL"},  // 142
    {0x10800849U, "lrcW_NO_EXTERNAL_PARTICIPANTS"},  // 143
    {0x1080084CU, "lrcW_OUTCOME_PENDING"},  // 144
    {0x1080084AU, "lrcW_PARTICIPANT_NOT_AVAILABLE"},  // 145
    {0x10800814U, "lrcW_SELECTOR_NOT_FOR_TYPE"},  // 146
    {0x1080081FU, "lrcW_TRUNCATED_MSG_ACCEPTED"},  // 147
    {0x10800820U, "lrcW_TRUNCATED_MSG_FAILED"},  // 148
    {0x108008A1U, "lrcW_NO_MSG_LOCKED"},  // 149
    {0x10800838U, "lrcW_UNKNOWN_REPORT_OPTION"},  // 150
    {0x208007D1U, "lrcE_ALIAS_BASE_Q_TYPE_ERROR"},  // 151
    {0x20800887U, "lrcE_API_EXIT_LOAD_ERROR"},  // 152
    {0x208007D3U, "lrcE_BACKED_OUT"},  // 153
    {0x208007D4U, "lrcE_BUFFER_ERROR"},  // 154
    {0x208007D5U, "lrcE_BUFFER_LENGTH_ERROR"},  // 155
    {0x208007D6U, "lrcE_CHAR_ATTR_LENGTH_ERROR"},  // 156
    {0x208007D7U, "lrcE_CHAR_ATTRS_ERROR"},  // 157
    {0x208007D9U, "lrcE_CONNECTION_BROKEN"},  // 158
    {0x20800831U, "lrcE_CONTEXT_HANDLE_ERROR"},  // 159
    {0x20800832U, "lrcE_CONTEXT_NOT_AVAILABLE"},  // 160
    {0x208007DAU, "lrcE_DATA_LENGTH_ERROR"},  // 161
    {0x208007DBU, "lrcE_DYNAMIC_Q_NAME_ERROR"},  // 162
    {0x208007DDU, "lrcE_EXPIRY_ERROR"},  // 163
    {0x208007DEU, "lrcE_FEEDBACK_ERROR"},  // 164
    {0x208007E0U, "lrcE_GET_INHIBITED"},  // 165
    {0x2080088AU, "lrcE_GMO_ERROR"},  // 166
    {0x208007E1U, "lrcE_HANDLE_NOT_AVAILABLE"},  // 167
    {0x208007E2U, "lrcE_HCONN_ERROR"},  // 168
    {0x208007E3U, "lrcE_HOBJ_ERROR"},  // 169
    {0x208007E4U, "lrcE_INHIBIT_VALUE_ERROR"},  // 170
    {0x208007E5U, "lrcE_INT_ATTR_COUNT_ERROR"},  // 171
    {0x208007E7U, "lrcE_INT_ATTRS_ARRAY_ERROR"},  // 172
    {0x208007E9U, "lrcE_MAX_CONNS_LIMIT_REACHED"},  // 173
    {0x208007EAU, "lrcE_MD_ERROR"},  // 174
    {0x208007EBU, "lrcE_MISSING_REPLY_TO_Q"},  // 175
    {0x208007EDU, "lrcE_MSG_TYPE_ERROR"},  // 176
    {0x208007EEU, "lrcE_MSG_TOO_BIG_FOR_Q"},  // 177
    {0x208007EFU, "lrcE_MSG_TOO_BIG_FOR_Q_MGR"},  // 178
    {0x20800892U, "lrcE_NAME_NOT_VALID_FOR_TYPE"},  // 179
    {0x208007F1U, "lrcE_NO_MSG_AVAILABLE"},  // 180
    {0x208007F2U, "lrcE_NO_MSG_UNDER_CURSOR"},  // 181
    {0x208007F3U, "lrcE_NOT_AUTHORIZED"},  // 182
    {0x208007F4U, "lrcE_NOT_OPEN_FOR_BROWSE"},  // 183
    {0x208007F5U, "lrcE_NOT_OPEN_FOR_INPUT"},  // 184
    {0x208007F6U, "lrcE_NOT_OPEN_FOR_INQUIRE"},  // 185
    {0x208007F7U, "lrcE_NOT_OPEN_FOR_OUTPUT"},  // 186
    {0x2080082DU, "lrcE_NOT_OPEN_FOR_PASS_ALL"},  // 187
    {0x2080082EU, "lrcE_NOT_OPEN_FOR_PASS_IDENT"},  // 188
    {0x208007F8U, "lrcE_NOT_OPEN_FOR_SET"},  // 189
    {0x2080082FU, "lrcE_NOT_OPEN_FOR_SET_ALL"},  // 190
    {0x20800830U, "lrcE_NOT_OPEN_FOR_SET_IDENT"},  // 191
    {0x20800834U, "lrcE_OBJECT_ALREADY_EXISTS"},  // 192
    {0x208007F9U, "lrcE_OBJECT_CHANGED"},  // 193
    {0x208007FAU, "lrcE_OBJECT_IN_USE"},  // 194
    {0x208007FBU, "lrcE_OBJECT_TYPE_ERROR"},  // 195
    {0x208007FCU, "lrcE_OD_ERROR"},  // 196
    {0x208007FDU, "lrcE_OPTION_NOT_VALID_FOR_TYPE"},  // 197
    {0x208007FEU, "lrcE_OPTIONS_ERROR"},  // 198
    {0x2080084BU, "lrcE_OUTCOME_MIXED"},  // 199
    {0x208007FFU, "lrcE_PERSISTENCE_ERROR"},  // 200
    {0x20800800U, "lrcE_PERSISTENT_NOT_ALLOWED"},  // 201
    {0x20800856U, "lrcE_BO_ERROR"},  // 202
    {0x2080087DU, "lrcE_PMO_ERROR"},  // 203
    {0x20800802U, "lrcE_PRIORITY_ERROR"},  // 204
    {0x20800803U, "lrcE_PUT_INHIBITED"},  // 205
    {0x20800804U, "lrcE_Q_DELETED"},  // 206
    {0x20800805U, "lrcE_Q_FULL"},  // 207
    {0x2080080AU, "lrcE_Q_MGR_NAME_ERROR"},  // 208
    {0x2080080BU, "lrcE_Q_MGR_NOT_AVAILABLE"},  // 209
    {0x20800871U, "lrcE_Q_MGR_QUIESCING"},  // 210
    {0x20800872U, "lrcE_Q_MGR_STOPPING"},  // 211
    {0x20800807U, "lrcE_Q_NOT_EMPTY"},  // 212
    {0x20800808U, "lrcE_Q_SPACE_NOT_AVAILABLE"},  // 213
    {0x20800809U, "lrcE_Q_TYPE_ERROR"},  // 214
    {0x20800888U, "lrcE_REMOTE_Q_NAME_ERROR"},  // 215
    {0x2080080DU, "lrcE_REPORT_OPTIONS_ERROR"},  // 216
    {0x2080080EU, "lrcE_SECOND_MARK_NOT_ALLOWED"},  // 217
    {0x2080080FU, "lrcE_SECURITY_ERROR"},  // 218
    {0x20800811U, "lrcE_SELECTOR_COUNT_ERROR"},  // 219
    {0x20800813U, "lrcE_SELECTOR_ERROR"},  // 220
    {0x20800812U, "lrcE_SELECTOR_LIMIT_EXCEEDED"},  // 221
    {0x20800814U, "lrcE_SELECTOR_NOT_FOR_TYPE"},  // 222
    {0x20800817U, "lrcE_STORAGE_NOT_AVAILABLE"},  // 223
    {0x2080083DU, "lrcE_SUPPRESSED_BY_EXIT"},  // 224
    {0x208007E8U, "lrcE_SYNCPOINT_LIMIT_REACHED"},  // 225
    {0x20800818U, "lrcE_SYNCPOINT_NOT_AVAILABLE"},  // 226
    {0x2080081BU, "lrcE_TRIGGER_CONTROL_ERROR"},  // 227
    {0x2080081CU, "lrcE_TRIGGER_DEPTH_ERROR"},  // 228
    {0x2080081DU, "lrcE_TRIGGER_MSG_PRIORITY_ERR"},  // 229
    {0x2080081EU, "lrcE_TRIGGER_TYPE_ERROR"},  // 230
    {0x20800821U, "lrcE_UNEXPECTED_CONNECT_ERROR"},  // 231
    {0x20800822U, "lrcE_UNKNOWN_ALIAS_BASE_Q"},  // 232
    {0x20800825U, "lrcE_UNKNOWN_OBJECT_NAME"},  // 233
    {0x20800826U, "lrcE_UNKNOWN_OBJECT_Q_MGR"},  // 234
    {0x20800827U, "lrcE_UNKNOWN_REMOTE_Q_MGR"},  // 235
    {0x20800850U, "lrcE_UOW_IN_PROGRESS"},  // 236
    {0x2080082AU, "lrcE_WAIT_INTERVAL_ERROR"},  // 237
    {0x2080082BU, "lrcE_XMIT_Q_TYPE_ERROR"},  // 238
    {0x2080082CU, "lrcE_XMIT_Q_USAGE_ERROR"},  // 239
    {0x10800801U, "lrcW_PRIORITY_EXCEEDS_MAXIMUM"},  // 240
    {0x20800896U, "lrcE_DEF_XMIT_Q_TYPE_ERROR"},  // 241
    {0x20800897U, "lrcE_DEF_XMIT_Q_USAGE_ERROR"},  // 242
    {0x20800FA8U, "lrcE_S_OBJECT_NAME_ERROR"},  // 243
    {0x20800835U, "lrcE_OBJECT_DAMAGED"},  // 244
    {0x20800893U, "lrcE_UNEXPECTED_ERROR"},  // 245
    {0x20800836U, "lrcE_RESOURCE_PROBLEM"},  // 246
    {0x20800895U, "lrcE_UNKNOWN_DEF_XMIT_Q"},  // 247
    {0x20800894U, "lrcE_UNKNOWN_XMIT_Q"},  // 248
    {0x20800FE3U, "lrcE_DYNAMIC_Q_SCOPE_ERROR"},  // 249
    {0x20800FE4U, "lrcE_CELL_DIR_NOT_AVAILABLE"},  // 250
    {0x20800BCDU, "lrcE_Q_ALREADY_IN_CELL"},  // 251
    {0x00007030U, "lrcI_I_QUIESCE_ACCEPTED_OK"},  // 252
    {0x10807071U, "lrcW_OWNER_NOT_SET"},  // 253
    {0x10807033U, "lrcW_S_FIELD_TOO_SHORT"},  // 254
    {0x10007082U, "lrcW_S_NEVER_BEEN_BETTER"},  // 255
    {0x20807009U, "lrcE_S_ANOTHER_Q_MGR_EXISTS"},  // 256
    {0x2080702AU, "lrcE_S_ATTR_ERROR_ARRAY_ERROR"},  // 257
    {0x20800FA5U, "lrcE_S_ATTR_VALUE_ERROR"},  // 258
    {0x20007013U, "lrcE_S_DEAD_LETTER_Q_NAME_ERROR"},  // 259
    {0x20007014U, "lrcE_S_DEF_XMIT_Q_NAME_ERROR"},  // 260
    {0x20807102U, "lrcE_S_DEFINITION_INCOMPLETE"},  // 261
    {0x20007002U, "lrcE_S_FILE_ERROR"},  // 262
    {0x20800FA3U, "lrcE_S_LIKE_OBJECT_WRONG_TYPE"},  // 263
    {0x20007017U, "lrcE_S_LOG_NOT_AVAILABLE"},  // 264
    {0x20007015U, "lrcE_S_MAX_HANDLES_ERROR"},  // 265
    {0x20007016U, "lrcE_S_MAX_U_MSGS_ERROR"},  // 266
    {0x20800FA6U, "lrcE_S_UNKNOWN_Q_MGR"},  // 267
    {0x20800FA1U, "lrcE_S_OBJECT_ALREADY_EXISTS"},  // 268
    {0x20800FA4U, "lrcE_S_OBJECT_OPEN"},  // 269
    {0x20807103U, "lrcE_S_OBJECT_SELECTOR_ERROR"},  // 270
    {0x20800FA2U, "lrcE_S_OBJECT_WRONG_TYPE"},  // 271
    {0x20807029U, "lrcE_S_OPTIONS_ERROR"},  // 272
    {0x20807011U, "lrcE_S_PARTIAL_REMOVAL"},  // 273
    {0x20007008U, "lrcE_S_Q_MGR_ALREADY_EXISTS"},  // 274
    {0x20807003U, "lrcE_S_Q_MGR_BEING_CREATED"},  // 275
    {0x20807007U, "lrcE_S_Q_MGR_BEING_REMOVED"},  // 276
    {0x20007010U, "lrcE_S_Q_MGR_DOES_NOT_EXIST"},  // 277
    {0x20007001U, "lrcE_S_Q_MGR_LOCATION_INVALID"},  // 278
    {0x20007064U, "lrcE_S_LOG_LOCATION_INVALID"},  // 279
    {0x20007005U, "lrcE_S_Q_MGR_RUNNING"},  // 280
    {0x20807004U, "lrcE_S_Q_MGR_STARTING"},  // 281
    {0x20007018U, "lrcE_S_Q_MGR_STOPPED"},  // 282
    {0x2080709AU, "lrcE_S_STILL_ACTIVE"},  // 283
    {0x20007012U, "lrcE_S_TRIGGER_INTERVAL_ERROR"},  // 284
    {0x20800FA7U, "lrcE_S_Q_WRONG_TYPE"},  // 285
    {0x20807032U, "lrcE_S_LIST_TOO_BIG"},  // 286
    {0x20807034U, "lrcE_S_PERF_DATA_ERROR"},  // 287
    {0x20807035U, "lrcE_S_UNKNOWN_REF_OBJ"},  // 288
    {0x20807037U, "lrcE_S_REF_OBJ_NAME_ERROR"},  // 289
    {0x20807038U, "lrcE_S_USER_NAME_ERROR"},  // 290
    {0x20807039U, "lrcE_S_AUTL_NAME_ERROR"},  // 291
    {0x00807040U, "lrcI_S_DAMAGED_OBJECT_DELETED"},  // 292
    {0x20007041U, "lrcE_S_OS_OBJECT_EXISTS"},  // 293
    {0x20007042U, "lrcE_S_IMAGE_NOT_AVAILABLE"},  // 294
    {0x20807043U, "lrcE_S_NOT_SECURED_BY_AUTL"},  // 295
    {0x20007044U, "lrcE_S_MEDIA_REC_DISALLOWED"},  // 296
    {0x10807058U, "lrcW_S_END_OF_LIST"},  // 297
    {0x20007055U, "lrcE_S_TRAN_NOT_KNOWN"},  // 298
    {0x20807057U, "lrcE_S_TRAN_BAD_STATE"},  // 299
    {0x20007065U, "lrcE_S_DISK_FULL"},  // 300
    {0x20007059U, "lrcE_INI_FILE_ERROR"},  // 301
    {0x20007060U, "lrcW_COULDNT_LOCK_INI_FILE"},  // 302
    {0x20007061U, "lrcW_KEY_NOT_FOUND"},  // 303
    {0x20007062U, "lrcW_INI_ACCESS_DENIED"},  // 304
    {0x20007063U, "lrcW_INI_FILE_NOT_FOUND"},  // 305
    {0x20807067U, "lrcE_INVALID_DEFQM_STANZA"},  // 306
    {0x20007068U, "lrcE_INVALID_AUTH_STANZA"},  // 307
    {0x20007069U, "lrcE_QMCREATE_BUT_NOT_DEF"},  // 308
    {0x20807070U, "lrcE_QMDELETE_BUT_NOT_DEF"},  // 309
    {0x40007072U, "lrcE_INVALID_QM_STANZA"},  // 310
    {0x10007074U, "lrcW_INI_UNKNOWN_STANZA"},  // 311
    {0x10007075U, "lrcW_INI_UNKNOWN_ATTRIBUTE"},  // 312
    {0x10007076U, "lrcW_INI_INVALID_VALUE"},  // 313
    {0x20007077U, "lrcE_USER_NOT_AUTHORISED"},  // 314
    {0x20807078U, "lrcE_INVALID_ALLQM_STANZA"},  // 315
    {0x20807079U, "lrcE_INVALID_PATH_STANZA"},  // 316
    {0x20007087U, "lrcE_S_TEMPORARY_OBJECT"},  // 317
    {0x20007089U, "lrcE_S_MEDIA_REC_IN_PROGRESS"},  // 318
    {0x20007090U, "lrcE_S_QM_CCSID_ERROR"},  // 319
    {0x20007024U, "lrcE_CSPRC_INVALID_ARGUMENTS"},  // 320
    {0x20007027U, "lrcE_CSPRC_BAD_ARGUMENT"},  // 321
    {0x10007080U, "lrcW_CSPRC_NO_OBJECTS_PROCESSED"},  // 322
    {0x00007081U, "lrcI_CSPRC_OBJECT_RECREATED"},  // 323
    {0x00007086U, "lrcI_CSPRC_IMAGE_RECORDED"},  // 324
    {0x40806002U, "xecE_S_INVALID_DESTINATION"},  // 325
    {0x20806003U, "xecF_E_FAIL"},  // 326
    {0x40006004U, "xecI_S_FAIL"},  // 327
    {0x40006005U, "xecI_S_NO_HKEEPER"},  // 328
    {0x40806006U, "xecI_S_INVALID_SCOPE"},  // 329
    {0x40806007U, "xecI_S_NOT_INIT"},  // 330
    {0x20806008U, "xecL_E_DUP_NAME"},  // 331
    {0x20806009U, "xecL_E_INTERRUPT"},  // 332
    {0x20806010U, "xecL_E_INVALID_HANDLE"},  // 333
    {0x20806011U, "xecL_E_INVALID_NAME"},  // 334
    {0x20806012U, "xecL_E_INVALID_PARAM"},  // 335
    {0x20806013U, "xecL_E_NOT_OWNER"},  // 336
    {0x20806014U, "xecL_E_SEM_NOT_FOUND"},  // 337
    {0x20806016U, "xecL_E_TOO_MANY_HANDLES"},  // 338
    {0x20806017U, "xecL_E_TOO_MANY_OPENS"},  // 339
    {0x20806018U, "xecL_E_TOO_MANY_REQUESTS"},  // 340
    {0x00806019U, "xecL_I_ALREADY_POSTED"},  // 341
    {0x10806020U, "xecL_W_TIMEOUT"},  // 342
    {0x20806021U, "xecP_E_ACCESS_DENIED"},  // 343
    {0x20806022U, "xecP_E_INVALID_ATTR"},  // 344
    {0x20806023U, "xecP_E_INVALID_EXECFLAG"},  // 345
    {0x20806024U, "xecP_E_NO_RESOURCE"},  // 346
    {0x20006025U, "xecP_E_PGM_NOT_FOUND"},  // 347
    {0x20006026U, "xecP_E_PROC_LIMIT"},  // 348
    {0x20806027U, "xecP_E_USER_TERM"},  // 349
    {0x20806028U, "xecS_E_INVALID_HANDLE"},  // 350
    {0x20806030U, "xecS_E_INVALID_MEM_BLK"},  // 351
    {0x20806031U, "xecS_E_INVALID_NAME"},  // 352
    {0x20806032U, "xecS_E_INVALID_PARAM"},  // 353
    {0x20806033U, "xecS_E_INVALID_POINTER"},  // 354
    {0x20806034U, "xecS_E_MEM_SET_NOT_FOUND"},  // 355
    {0x20006035U, "xecS_E_NO_MEM"},  // 356
    {0x20806036U, "xecS_E_NO_SEG"},  // 357
    {0x20006037U, "xecS_E_NONE"},  // 358
    {0x20806038U, "xecS_E_SET_EXISTS"},  // 359
    {0x20806039U, "xecS_E_TOO_BIG"},  // 360
    {0x00806041U, "xecS_I_ACCESS_DENIED"},  // 361
    {0x20806042U, "xecS_E_CONTROL_SIZE_BAD"},  // 362
    {0x00806043U, "xecS_I_NO_OTHER_CONNS"},  // 363
    {0x20806044U, "xecS_E_SEG_IN_USE"},  // 364
    {0x10806045U, "xecU_E_ATTR_NOT_FOUND"},  // 365
    {0x10806046U, "xecU_W_TRUNCATED"},  // 366
    {0x20006047U, "xecX_E_CONV_NOT_SUP"},  // 367
    {0x20006048U, "xecX_E_DBCS_ERR"},  // 368
    {0x20006049U, "xecX_E_DBCS_ONLY"},  // 369
    {0x20006050U, "xecX_E_FROM_CCSID"},  // 370
    {0x20006051U, "xecX_E_IN_TOO_LONG"},  // 371
    {0x20006052U, "xecX_E_OUT_TOO_LONG"},  // 372
    {0x20006053U, "xecX_E_TO_CCSID"},  // 373
    {0x10806054U, "xecX_W_CHAR_SUB"},  // 374
    {0x10806055U, "xecX_W_INVALID_LEN"},  // 375
    {0x40806056U, "xecS_S_INVALID_COMPONENT"},  // 376
    {0x40806057U, "xecS_S_INVALID_OPTIONS"},  // 377
    {0x20806058U, "xecC_E_NOT_INIT"},  // 378
    {0x20806059U, "xecP_E_NOT_SUPPORTED"},  // 379
    {0x20806060U, "xecS_E_INVALID_HQCB"},  // 380
    {0x20806061U, "xecS_E_INVALID_HQC"},  // 381
    {0x20806062U, "xecS_E_INVALID_HSMB"},  // 382
    {0x20806063U, "xecS_E_INVALID_HSMS"},  // 383
    {0x40006064U, "xecI_S_INVALID_SOURCE"},  // 384
    {0x40806065U, "xecE_S_INVALID_MTYPE"},  // 385
    {0x00806066U, "xecI_I_ALREADY_INIT"},  // 386
    {0x20806067U, "xecS_E_INVALID_SIZE"},  // 387
    {0x20806068U, "xecS_E_BLOCKSIZEZERO"},  // 388
    {0x20806069U, "xecS_E_AMBIGUOUS_NAME"},  // 389
    {0x20806070U, "xecS_E_NOT_CONNECTED"},  // 390
    {0x20806071U, "xecS_E_BLOCK_NOT_FREE"},  // 391
    {0x20806072U, "xecS_E_HSMS_HSMB_MISMATCH"},  // 392
    {0x20806073U, "xecS_E_UNABLE_TO_EXTEND"},  // 393
    {0x20806074U, "xecT_E_INVALID_FUNCTION"},  // 394
    {0x10806116U, "xecT_W_ALREADY_STARTED"},  // 395
    {0x10806126U, "xecT_W_NOT_STARTED"},  // 396
    {0x20806075U, "xecE_E_NO_DISP_MSG"},  // 397
    {0x20806076U, "xecL_E_AMBIGUOUS_ID"},  // 398
    {0x20806077U, "xecL_E_SEM_NOT_OPEN"},  // 399
    {0x20806078U, "xecL_E_SEM_NOT_RELEASED"},  // 400
    {0x10806079U, "xecL_W_SEM_OWNER_DIED"},  // 401
    {0x20806080U, "xecL_E_INVALID_OPTIONS"},  // 402
    {0x20806081U, "xecU_E_INVALID_OPTION"},  // 403
    {0x20806082U, "xecU_E_TIME_ERROR"},  // 404
    {0x20806083U, "xecS_E_MEM_NOT_ALLOC"},  // 405
    {0x00806084U, "xecU_I_NOT_A_POINTER"},  // 406
    {0x10806085U, "xecS_W_ALREADY_CONNECTED"},  // 407
    {0x20806086U, "xecS_E_NO_CNTLBLKPTR"},  // 408
    {0x20806087U, "xecS_E_INIT_ALLOCATION_ZERO"},  // 409
    {0x00006088U, "xecU_I_API_ERROR_MESSAGE"},  // 410
    {0x00006089U, "xecF_I_DISPLAY_MESSAGE_FAILED"},  // 411
    {0x00006090U, "xecF_I_DISPLAY_NOT_A_MESSAGE"},  // 412
    {0x00006091U, "xecS_I_PRIVATE_MEMORY_ERROR"},  // 413
    {0x00006092U, "xecI_I_SYSTEM_INIT_DONE"},  // 414
    {0x20006093U, "xecI_E_INVALID_ACTION"},  // 415
    {0x40806094U, "xecI_S_HKEEPER_IS_ENDING"},  // 416
    {0x20806095U, "xecE_E_RECOVERY_STACK_FULL"},  // 417
    {0x20806096U, "xecE_E_RECOVERY_STACK_EMPTY"},  // 418
    {0x20806127U, "xecE_E_INVALID_BUFFLEN"},  // 419
    {0x20806128U, "xecE_E_INVALID_CONTROL"},  // 420
    {0x20806129U, "xecE_E_MSG_FILE_CORRUPTED"},  // 421
    {0x20806130U, "xecE_E_MSG_FILE_NOT_LOADED"},  // 422
    {0x20806131U, "xecE_E_MSG_NOT_FOUND"},  // 423
    {0x10806132U, "xecE_W_DEFAULT_TEXT_SUBSTITUTED"},  // 424
    {0x10806133U, "xecE_W_TEXT_TRUNCATED"},  // 425
    {0x20806097U, "xecS_E_BLOCK_ALREADY_FREE"},  // 426
    {0x20806098U, "xecS_E_SET_ALREADY_FREE"},  // 427
    {0x20806099U, "xecS_E_HQCB_HQC_MISMATCH"},  // 428
    {0x00806101U, "xecI_I_VARS_RESTORED"},  // 429
    {0x20806102U, "xecU_E_INVALID_LENGTH"},  // 430
    {0x20006103U, "xecP_E_SUBMISSION_ERROR"},  // 431
    {0x20806104U, "xecP_E_ENDJOB_ERROR"},  // 432
    {0x40806106U, "xecX_S_REQUEST_FAILED"},  // 433
    {0x40006107U, "xecX_E_INVALID_CCSID"},  // 434
    {0x20806117U, "xecF_E_INVALID_PARAMETER"},  // 435
    {0x20006121U, "xecF_E_INVALID_PARAMETER_COUNT"},  // 436
    {0x20006122U, "xecF_E_INVALID_PARAMETER_VALUE"},  // 437
    {0x20006118U, "xecF_E_UNEXPECTED_RC"},  // 438
    {0x20006120U, "xecF_E_UNEXPECTED_SWITCH"},  // 439
    {0x20006119U, "xecF_E_UNEXPECTED_SYSTEM_RC"},  // 440
    {0x20006125U, "xecF_I_PXRD_TAG_NOT_MSG"},  // 441
    {0x10006114U, "xecF_W_DATA_NOT_DUMPED"},  // 442
    {0x10006115U, "xecF_W_PXRD"},  // 443
    {0x10806113U, "xecF_W_TOO_MANY_TRIPLETS"},  // 444
    {0x10806149U, "xecI_W_NOT_FINAL_TERMINATE"},  // 445
    {0x20806123U, "xecP_E_INVALID_PGMNAME"},  // 446
    {0x20806105U, "xecP_E_INVALID_PID"},  // 447
    {0x20806124U, "xecP_E_INVALID_ROUTINE"},  // 448
    {0x20806108U, "xecP_E_TOO_MANY_ARGS"},  // 449
    {0x20806155U, "xecS_E_MULT_Q_CONN"},  // 450
    {0x40406109U, "xecSTOP"},  // 451
    {0x40406110U, "xecSTOP_ALL"},  // 452
    {0x10006112U, "xecX_W_CCSID_FROM_CP"},  // 453
    {0x10806111U, "xecX_W_INCOMPATIBLE_CCSIDS"},  // 454
    {0x10006150U, "xecL_W_LONG_LOCK_WAIT"},  // 455
    {0x00006151U, "xecL_I_LONG_LOCK_WAIT_END"},  // 456
    {0x20806152U, "xecS_E_MUST_BE_FINITE"},  // 457
    {0x10806159U, "xecL_W_ALREADY_DONE"},  // 458
    {0x20806168U, "xecS_E_NEED_TO_BE_OWNER"},  // 459
    {0x10806176U, "xecL_W_PERFORMANCE_BOTTLENECK"},  // 460
    {0x20006175U, "xecU_S_LOAD_FAILED"},  // 461
    {0x00006174U, "xecU_I_FUNCTION_NOT_FOUND"},  // 462
    {0x20006177U, "xecF_E_PXRD_LOCATION"},  // 463
    {0x20006162U, "xecU_E_INI_FILE_ERROR"},  // 464
    {0x10006163U, "xecU_W_COULDNT_LOCK_INI_FILE"},  // 465
    {0x10006164U, "xecU_W_KEY_NOT_FOUND"},  // 466
    {0x10006165U, "xecU_W_INI_ACCESS_DENIED"},  // 467
    {0x20006166U, "xecU_E_INI_FILE_NOT_FOUND"},  // 468
    {0x20806169U, "xecI_E_NO_SUCH_SUBPOOL"},  // 469
    {0x20006170U, "xecI_E_SUBPOOL_ALREADY_CONNECTED"},  // 470
    {0x40806178U, "xecI_S_NOT_AUTHORIZED"},  // 471
    {0x00006179U, "xecI_S_DLOPEN_FAILURE"},  // 472
    {0x20006180U, "xecX_E_DEFAULT_CONV_NOT_SUP"},  // 473
    {0x00806181U, "xecX_I_CODESETS_IDENTICAL"},  // 474
    {0x10006183U, "xecF_W_PXRD_OCCURRED"},  // 475
    {0x10006184U, "xecF_W_PXRD_OCCURRED_ON_QM"},  // 476
    {0x00007001U, "lpiRC_Q_MGR_LOCATION_INVALID"},  // 477
    {0x00007002U, "lpiRC_FILE_ERROR"},  // 478
    {0x00007003U, "lpiRC_Q_MGR_BEING_CREATED"},  // 479
    {0x00007004U, "lpiRC_Q_MGR_STARTING"},  // 480
    {0x00007005U, "lpiRC_Q_MGR_RUNNING"},  // 481
    {0x00007007U, "lpiRC_Q_MGR_BEING_REMOVED"},  // 482
    {0x00007008U, "lpiRC_Q_MGR_ALREADY_EXISTS"},  // 483
    {0x00007009U, "lpiRC_ANOTHER_Q_MGR_EXISTS"},  // 484
    {0x00007010U, "lpiRC_Q_MGR_DOES_NOT_EXIST"},  // 485
    {0x00007011U, "lpiRC_PARTIAL_REMOVAL"},  // 486
    {0x00007012U, "lpiRC_TRIGGER_INTERVAL_ERROR"},  // 487
    {0x00007013U, "lpiRC_DEAD_LETTER_Q_NAME_ERROR"},  // 488
    {0x00007014U, "lpiRC_DEF_XMIT_Q_NAME_ERROR"},  // 489
    {0x00007015U, "lpiRC_MAX_HANDLES_ERROR"},  // 490
    {0x00007016U, "lpiRC_MAX_U_MSGS_ERROR"},  // 491
    {0x00007017U, "lpiRC_LOG_NOT_AVAILABLE"},  // 492
    {0x00007018U, "lpiRC_Q_MGR_STOPPED"},  // 493
    {0x00007019U, "lpiRC_FILE_TREE_CREATION_ERROR"},  // 494
    {0x00007101U, "lpiRC_IPCC_DOES_NOT_EXIST"},  // 495
    {0x00007021U, "lpiRC_FILE_TREE_DELETION_ERROR"},  // 496
    {0x00007102U, "lpiRC_DEFINITION_INCOMPLETE"},  // 497
    {0x00007103U, "lpiRC_OBJECT_SELECTOR_ERROR"},  // 498
    {0x00007024U, "lpiRC_CSPRC_INVALID_ARGUMENTS"},  // 499
    {0x00007027U, "lpiRC_CSPRC_BAD_ARGUMENT"},  // 500
    {0x00007025U, "lpiRC_CSPRC_DESCRIPTION_ERROR"},  // 501
    {0x0000702AU, "lpiRC_ATTR_ERROR_ARRAY_ERROR"},  // 502
    {0x00007028U, "lpiRC_CSPRC_Q_MGR_NOT_AVAILABLE"},  // 503
    {0x00007029U, "lpiRC_OPTIONS_ERROR"},  // 504
    {0x00007030U, "lpiRC_QUIESCE_STARTED_OK"},  // 505
    {0x00007031U, "lpiRC_CSPRC_Q_MGR_STOPPING"},  // 506
    {0x00007032U, "lpiRC_LIST_TOO_BIG"},  // 507
    {0x00007033U, "lpiRC_FIELD_TOO_SHORT"},  // 508
    {0x00007034U, "lpiRC_PERF_DATA_ERROR"},  // 509
    {0x00007035U, "lpiRC_UNKNOWN_REF_OBJ"},  // 510
    {0x00007036U, "lpiRC_BUFFER_TOO_SMALL"},  // 511
    {0x00007037U, "lpiRC_REF_OBJ_NAME_ERROR"},  // 512
    {0x00007038U, "lpiRC_USER_NAME_ERROR"},  // 513
    {0x00007039U, "lpiRC_AUTL_NAME_ERROR"},  // 514
    {0x00007040U, "lpiRC_DAMAGED_OBJECT_DELETED"},  // 515
    {0x00007041U, "lpiRC_OS_OBJECT_EXISTS"},  // 516
    {0x00007042U, "lpiRC_IMAGE_NOT_AVAILABLE"},  // 517
    {0x00007043U, "lpiRC_NOT_SECURED_BY_AUTL"},  // 518
    {0x00007044U, "lpiRC_MEDIA_REC_DISALLOWED"},  // 519
    {0x00007045U, "lpiRC_CSPRC_STORAGE_NOT_AVAILABLE"},  // 520
    {0x00007046U, "lpiRC_CSPRC_Q_SPACE_NOT_AVAILABLE"},  // 521
    {0x00007047U, "lpiRC_CSPRC_UNEXPECTED_ERROR"},  // 522
    {0x00007048U, "lpiRC_CSPRC_Q_MGR_NAME_ERROR"},  // 523
    {0x00007049U, "lpiRC_CSPRC_Q_MGR_CREATED"},  // 524
    {0x00007050U, "lpiRC_CSPRC_Q_MGR_DELETED"},  // 525
    {0x00007051U, "lpiRC_CSPRC_Q_MGR_STARTED"},  // 526
    {0x00007052U, "lpiRC_CSPRC_Q_MGR_ENDED"},  // 527
    {0x00007053U, "lpiRC_CSPRC_COMMITTED"},  // 528
    {0x00007054U, "lpiRC_CSPRC_BACKED_OUT"},  // 529
    {0x00007055U, "lpiRC_TRAN_NOT_KNOWN"},  // 530
    {0x00007056U, "lpiRC_CSPRC_TRAN_DETAILS_HEADER"},  // 531
    {0x00007057U, "lpiRC_TRAN_BAD_STATE"},  // 532
    {0x00007058U, "lpiRC_END_OF_LIST"},  // 533
    {0x00007059U, "lpiRC_INI_FILE_ERROR"},  // 534
    {0x00007060U, "lpiRC_COULDNT_LOCK_INI_FILE"},  // 535
    {0x00007061U, "lpiRC_KEY_NOT_FOUND"},  // 536
    {0x00007062U, "lpiRC_INI_ACCESS_DENIED"},  // 537
    {0x00007063U, "lpiRC_INI_FILE_NOT_FOUND"},  // 538
    {0x00007064U, "lpiRC_LOG_LOCATION_INVALID"},  // 539
    {0x00007065U, "lpiRC_DISK_FULL"},  // 540
    {0x00007066U, "lpiRC_CSPRC_NO_TRANSACTIONS"},  // 541
    {0x00007067U, "lpiRC_INVALID_DEFQM_STANZA"},  // 542
    {0x00007068U, "lpiRC_INVALID_AUTH_STANZA"},  // 543
    {0x00007069U, "lpiRC_QMCREATE_BUT_NOT_DEF"},  // 544
    {0x00007070U, "lpiRC_QMDELETE_BUT_NOT_DEF"},  // 545
    {0x00007071U, "lpiRC_OWNER_NOT_SET"},  // 546
    {0x00007072U, "lpiRC_INVALID_QM_STANZA"},  // 547
    {0x00007073U, "lpiRC_CSPRC_INVALID_LOG_SIZE"},  // 548
    {0x00007074U, "lpiRC_INI_UNKNOWN_STANZA"},  // 549
    {0x00007075U, "lpiRC_INI_UNKNOWN_ATTRIBUTE"},  // 550
    {0x00007076U, "lpiRC_INI_INVALID_VALUE"},  // 551
    {0x00007077U, "lpiRC_USER_NOT_AUTHORISED"},  // 552
    {0x00007078U, "lpiRC_INVALID_ALLQM_STANZA"},  // 553
    {0x00007079U, "lpiRC_INVALID_PATH_STANZA"},  // 554
    {0x00007080U, "lpiRC_CSPRC_NO_OBJECTS_PROCESSED"},  // 555
    {0x00007081U, "lpiRC_CSPRC_OBJECT_RECREATED"},  // 556
    {0x00007082U, "lpiRC_NEVER_BEEN_BETTER"},  // 557
    {0x00007083U, "lpiRC_CSPRC_RESOURCE_PROBLEM"},  // 558
    {0x00007084U, "lpiRC_CSPRC_OBJECT_DAMAGED"},  // 559
    {0x00007085U, "lpiRC_CSPRC_UNKNOWN_OBJECT_NAME"},  // 560
    {0x00007086U, "lpiRC_CSPRC_IMAGE_RECORDED"},  // 561
    {0x00007087U, "lpiRC_TEMPORARY_OBJECT"},  // 562
    {0x00007088U, "lpiRC_CSPRC_OBJECT_IN_USE"},  // 563
    {0x00007089U, "lpiRC_MEDIA_REC_IN_PROGRESS"},  // 564
    {0x00007090U, "lpiRC_QM_CCSID_ERROR"},  // 565
    {0x00007104U, "lpiRC_CSPRC_RM_PREPARED"},  // 566
    {0x00007105U, "lpiRC_CSPRC_RM_COMMITTED"},  // 567
    {0x00007106U, "lpiRC_CSPRC_RM_ROLLED_BACK"},  // 568
    {0x00007107U, "lpiRC_CSPRC_RM_NAME"},  // 569
    {0x00007111U, "lpiRC_CSPRC_RM_PARTICIPATED"},  // 570
    {0x00007112U, "lpiRC_CSPRC_TRAN_DETAILS_HEAD_ERR"},  // 571
    {0x0000709BU, "lpiRC_UNKNOWN_GROUPID_ERROR"},  // 572
    {0x0000709CU, "lpiRC_GROUPID_UNIXONLY"},  // 573
    {0x0000709DU, "lpiRC_YKM_GROUPID_ERROR"},  // 574
    {0x40406109U, "STOP"},  // 575
    {0x40406110U, "STOP_ALL"},  // 576
    {0x00009001U, "rrcI_NORMAL_CHANNEL_END"},  // 577
    {0x00009002U, "rrcI_CHANNEL_START"},  // 578
    {0x20009999U, "rrcE_ABNORMAL_CHANNEL_END"},  // 579
    {0x20009201U, "rrcE_ALLOCATE_FAILED"},  // 580
    {0x20009202U, "rrcE_HOST_NOT_AVAILABLE"},  // 581
    {0x20009203U, "rrcE_INVALID_CONFIGURATION"},  // 582
    {0x20009204U, "rrcE_CONNECTION_REFUSED"},  // 583
    {0x20009205U, "rrcE_INVALID_ENTRY"},  // 584
    {0x20009206U, "rrcE_SEND_FAILED"},  // 585
    {0x20009207U, "rrcE_BAD_DATA_RECEIVED"},  // 586
    {0x20009208U, "rrcE_RECEIVE_FAILED"},  // 587
    {0x20009209U, "rrcE_CONNECTION_CLOSED"},  // 588
    {0x20009210U, "rrcE_INCOMING_ATTACH_FAILED"},  // 589
    {0x20009211U, "rrcE_NO_STORAGE"},  // 590
    {0x20009212U, "rrcE_SOCKET_ERROR"},  // 591
    {0x20009213U, "rrcE_COMMUNICATIONS_ERROR"},  // 592
    {0x20009214U, "rrcE_BAD_PROTOCOL_TYPE"},  // 593
    {0x20009215U, "rrcE_NO_COMMS_MANAGER"},  // 594
    {0x10009216U, "rrcW_BAD_RECEIVER_PARM_FORMAT"},  // 595
    {0x20009217U, "rrcE_LISTENER_NOT_STARTED"},  // 596
    {0x20009218U, "rrcE_LISTENER_BIND_FAILURE"},  // 597
    {0x20009219U, "rrcE_LISTENER_ACCEPT_FAILED"},  // 598
    {0x20009220U, "rrcE_NO_COMMS_LIBRARY"},  // 599
    {0x20009221U, "rrcE_UNRECOGNISED_PROTOCOL"},  // 600
    {0x10009222U, "rrcI_INI_FILE_NOT_FOUND"},  // 601
    {0x20009223U, "rrcE_NO_PROTOCOL_SPECIFIED"},  // 602
    {0x20009224U, "rrcE_UNEXPECTED_TOKEN"},  // 603
    {0x20009225U, "rrcE_INI_SYNTAX_ERROR"},  // 604
    {0x10009226U, "rrcW_BAD_LISTENER_PARM_FORMAT"},  // 605
    {0x20009227U, "rrcE_NO_LISTENER_NAME"},  // 606
    {0x10009501U, "rrcW_BAD_CALLER_PARM_FORMAT"},  // 607
    {0x20009502U, "rrcE_BAD_CHANNEL_TYPE"},  // 608
    {0x20009503U, "rrcE_BIND_FAILED"},  // 609
    {0x20009504U, "rrcE_PROTOCOL_ERROR"},  // 610
    {0x20009505U, "rrcE_MSGWRAP_DIFFERENT"},  // 611
    {0x20009506U, "rrcE_NOT_CONFIRMED"},  // 612
    {0x20009507U, "rrcE_CHANNEL_INDOUBT"},  // 613
    {0x20009508U, "rrcE_YKCONN_FAILED"},  // 614
    {0x20009509U, "rrcE_YKOPEN_FAILED"},  // 615
    {0x20009510U, "rrcE_YKGET_FAILED"},  // 616
    {0x20009511U, "rrcE_YKPUT_FAILED"},  // 617
    {0x20009512U, "rrcE_PING_INVALID"},  // 618
    {0x20009513U, "rrcE_STATUS_TABLE_FULL"},  // 619
    {0x20009514U, "rrcE_CHANNEL_IN_USE"},  // 620
    {0x10009515U, "rrcW_CHANNEL_CHANGED"},  // 621
    {0x20009516U, "rrcE_FILE_ERROR"},  // 622
    {0x20009517U, "rrcE_FILE_CORRUPT"},  // 623
    {0x20009518U, "rrcE_FILE_NOT_FOUND"},  // 624
    {0x20009519U, "rrcE_CHANNEL_NOT_FOUND"},  // 625
    {0x20009520U, "rrcE_REMOTE_CHANNEL_NOT_FOUND"},  // 626
    {0x20009521U, "rrcE_INVALID_PARTNER"},  // 627
    {0x20009522U, "rrcE_STATUS_TABLE_ERROR"},  // 628
    {0x20009523U, "rrcE_REMOTE_PROTOCOL_ERROR"},  // 629
    {0x20009524U, "rrcE_REMOTE_QM_UNAVAILABLE"},  // 630
    {0x20009525U, "rrcE_REMOTE_QM_TERMINATING"},  // 631
    {0x20009526U, "rrcE_MSG_SEQUENCE_ERROR"},  // 632
    {0x20009527U, "rrcE_MSG_NOT_RECEIVED"},  // 633
    {0x10009528U, "rrcI_CHANNEL_CLOSED"},  // 634
    {0x20009529U, "rrcE_REMOTE_Q_UNKNOWN"},  // 635
    {0x20009530U, "rrcE_YKINC_FAILED"},  // 636
    {0x20009531U, "rrcE_NOT_TRANSMISSION_Q"},  // 637
    {0x20009532U, "rrcE_YKSET_FAILED"},  // 638
    {0x10009533U, "rrcW_CHANNEL_NOT_ACTIVE"},  // 639
    {0x20009534U, "rrcE_CHANNEL_DISABLED"},  // 640
    {0x20009535U, "rrcE_USER_EXIT_INVALID"},  // 641
    {0x20009536U, "rrcE_TERMINATED_BY_EXIT"},  // 642
    {0x10009537U, "rrcW_BAD_INIT_PARM_FORMAT"},  // 643
    {0x20009538U, "rrcE_COMMIT_CONTROL_ERROR"},  // 644
    {0x20009539U, "rrcE_CHANNEL_NOT_AVAILABLE"},  // 645
    {0x20009540U, "rrcE_COMMIT_FAILED"},  // 646
    {0x20009541U, "rrcE_INVALID_CCSID"},  // 647
    {0x10009542U, "rrcI_QM_TERMINATING"},  // 648
    {0x20009543U, "rrcE_STATUS_TABLE_CORRUPT"},  // 649
    {0x10009544U, "rrcI_MSGS_PUT_TO_DLQ"},  // 650
    {0x00009545U, "rrcI_DISCINTERVAL_EXPIRED"},  // 651
    {0x20009546U, "rrcE_UNEXPECTED_RETURN_CODE"},  // 652
    {0x20009547U, "rrcE_BAD_REMOTE_CHANNEL_TYPE"},  // 653
    {0x10009548U, "rrcI_MSG_PUT_TO_DLQ"},  // 654
    {0x20009549U, "rrcE_TRANS_Q_INHIBITED"},  // 655
    {0x20009550U, "rrcE_STOP_NOT_AVAILABLE"},  // 656
    {0x20009551U, "rrcE_PROTOCOL_NOT_SUPPORTED"},  // 657
    {0x20009552U, "rrcE_SECURITY_NOT_RECEIVED"},  // 658
    {0x20009553U, "rrcE_NOT_SUPPORTED"},  // 659
    {0x20809700U, "rrcE_BAD_PARAMETER"},  // 660
    {0x20809801U, "rrcE_INVALID_TYPE"},  // 661
    {0x20809802U, "rrcE_BUFFER_INVALID"},  // 662
    {0x20809803U, "rrcE_TRANSMISSION_INVALID"},  // 663
    {0x20809804U, "rrcE_RECEIVE_INVALID"},  // 664
    {0x20809805U, "rrcE_DEALLOCATION_ERROR"},  // 665
    {0x20809806U, "rrcE_NO_SOCKET_AVAILABLE"},  // 666
    {0x20809807U, "rrcE_ALLOCATION_ERROR_RETRY"},  // 667
    {0x20009235U, "rrcE_INVALID_LOCAL_NAME"},  // 668
    {0x20009236U, "rrcE_INVALID_PARTNER_NAME"},  // 669
    {0x20809810U, "rrcE_LU62_MODENAME_INVALID"},  // 670
    {0x20809811U, "rrcE_LU62_TP_NOT_AVAIL_RETRY"},  // 671
    {0x20809901U, "rrcE_NOT_FOUND"},  // 672
    {0x10809902U, "rrcW_TRUNCATED"},  // 673
    {0x20809903U, "rrcE_ALREADY_EXISTS"},  // 674
    {0x10809904U, "rrcW_DATA_TOO_LARGE"},  // 675
    {0x10809905U, "rrcW_BIND_COMPLETE"},  // 676
    {0x20809906U, "rrcE_PROCEDURE_NOT_FOUND"},  // 677
    {0x00000000U, "YKRC_NONE"},  // 678
    {0x000007DCU, "YKRC_ENVIRONMENT_ERROR"},  // 679
    {0x00000815U, "YKRC_SIGNAL_OUTSTANDING"},  // 680
    {0x00000816U, "YKRC_SIGNAL_REQUEST_ACCEPTED"},  // 681
    {0x00000833U, "YKRC_SIGNAL1_ERROR"},  // 682
    {0x00000837U, "YKRC_ANOTHER_Q_MGR_CONNECTED"},  // 683
    {0x00000848U, "YKRC_CONVERTED_MSG_TOO_BIG"},  // 684
    {0x0000085FU, "YKRC_SOURCE_LENGTH_ERROR"},  // 685
    {0x00000860U, "YKRC_TARGET_LENGTH_ERROR"},  // 686
    {0x00000861U, "YKRC_SOURCE_BUFFER_ERROR"},  // 687
    {0x00000862U, "YKRC_TARGET_BUFFER_ERROR"},  // 688
    {0x00000866U, "YKRC_DBCS_ERROR"},  // 689
    {0x00000873U, "YKRC_DUPLICATE_RECOV_COORD"},  // 690
    {0x00000890U, "YKRC_PAGESET_FULL"},  // 691
    {0x00000891U, "YKRC_PAGESET_ERROR"},  // 692
    {0x00000899U, "YKRC_NAME_IN_USE"},  // 693
    {0x0000089AU, "YKRC_CONNECTION_QUIESCING"},  // 694
    {0x0000089BU, "YKRC_CONNECTION_STOPPING"},  // 695
    {0x0000089CU, "YKRC_ADAPTER_NOT_AVAILABLE"},  // 696
    {0x0000089EU, "YKRC_MSG_ID_ERROR"},  // 697
    {0x0000089FU, "YKRC_CORREL_ID_ERROR"},  // 698
    {0x000008A0U, "YKRC_FILE_SYSTEM_ERROR"},  // 699
    {0x000008A8U, "YKRC_FILE_NOT_AUDITED"},  // 700
    {0x000008A9U, "YKRC_CONNECTION_NOT_AUTHORIZED"},  // 701
    {0x000008AAU, "YKRC_MSG_TOO_BIG_FOR_CHANNEL"},  // 702
    {0x000008ABU, "YKRC_CALL_IN_PROGRESS"},  // 703
    {0x000008AEU, "YKRC_Q_MGR_ACTIVE"},  // 704
    {0x000008AFU, "YKRC_Q_MGR_NOT_ACTIVE"},  // 705
    {0x000008B0U, "YKRC_Q_DEPTH_HIGH"},  // 706
    {0x000008B1U, "YKRC_Q_DEPTH_LOW"},  // 707
    {0x000008B2U, "YKRC_Q_SERVICE_INTERVAL_HIGH"},  // 708
    {0x000008B3U, "YKRC_Q_SERVICE_INTERVAL_OK"},  // 709
    {0x000008B9U, "YKRC_CHANNEL_AUTO_DEF_OK"},  // 710
    {0x000008BAU, "YKRC_CHANNEL_AUTO_DEF_ERROR"},  // 711
    {0x000008E8U, "YKRC_HCONFIG_ERROR"},  // 712
    {0x000008E9U, "YKRC_FUNCTION_ERROR"},  // 713
    {0x000008EAU, "YKRC_CHANNEL_STARTED"},  // 714
    {0x000008EBU, "YKRC_CHANNEL_STOPPED"},  // 715
    {0x000008ECU, "YKRC_CHANNEL_CONV_ERROR"},  // 716
    {0x000008EDU, "YKRC_SERVICE_NOT_AVAILABLE"},  // 717
    {0x000008EEU, "YKRC_INITIALIZATION_FAILED"},  // 718
    {0x000008EFU, "YKRC_TERMINATION_FAILED"},  // 719
    {0x000008F0U, "YKRC_UNKNOWN_Q_NAME"},  // 720
    {0x000008F1U, "YKRC_SERVICE_ERROR"},  // 721
    {0x000008F2U, "YKRC_Q_ALREADY_EXISTS"},  // 722
    {0x000008F3U, "YKRC_USER_ID_NOT_AVAILABLE"},  // 723
    {0x000008F4U, "YKRC_UNKNOWN_ENTITY"},  // 724
    {0x000008F5U, "YKRC_UNKNOWN_AUTH_ENTITY"},  // 725
    {0x000008F6U, "YKRC_UNKNOWN_REF_OBJECT"},  // 726
    {0x000008F7U, "YKRC_CHANNEL_ACTIVATED"},  // 727
    {0x000008F8U, "YKRC_CHANNEL_NOT_ACTIVATED"},  // 728
    {0x00000858U, "YKRC_MULTIPLE_REASONS"},  // 729
    {0x00000859U, "YKRC_OPEN_FAILED"},  // 730
    {0x00000868U, "YKRC_OBJECT_NAME_ERROR"},  // 731
    {0x00000869U, "YKRC_OBJECT_Q_MGR_NAME_ERROR"},  // 732
    {0x0000086AU, "YKRC_RECS_PRESENT_ERROR"},  // 733
    {0x0000086BU, "YKRC_OBJECT_RECORDS_ERROR"},  // 734
    {0x0000086CU, "YKRC_RESPONSE_RECORDS_ERROR"},  // 735
    {0x0000086FU, "YKRC_PUT_MSG_RECORDS_ERROR"},  // 736
    {0x00000857U, "YKRC_DH_ERROR"},  // 737
    {0x0000086EU, "YKRC_PMO_RECORD_FLAGS_ERROR"},  // 738
    {0x000008C1U, "YKRC_INCOMPLETE_GROUP"},  // 739
    {0x000008C2U, "YKRC_INCOMPLETE_MSG"},  // 740
    {0x000008C3U, "YKRC_INCONSISTENT_CCSIDS"},  // 741
    {0x000008D3U, "YKRC_INCONSISTENT_BROWSE"},  // 742
    {0x000008C4U, "YKRC_INCONSISTENT_ENCODINGS"},  // 743
    {0x000008C5U, "YKRC_INCONSISTENT_UOW"},  // 744
    {0x00000889U, "YKRC_INCONSISTENT_PERSISTENCE"},  // 745
    {0x000008C6U, "YKRC_INVALID_MSG_UNDER_CURSOR"},  // 746
    {0x000008C7U, "YKRC_MATCH_OPTIONS_ERROR"},  // 747
    {0x000008C8U, "YKRC_MDE_ERROR"},  // 748
    {0x000008C9U, "YKRC_MSG_FLAGS_ERROR"},  // 749
    {0x000008CAU, "YKRC_MSG_SEQ_NUMBER_ERROR"},  // 750
    {0x000008CBU, "YKRC_OFFSET_ERROR"},  // 751
    {0x000008CCU, "YKRC_ORIGINAL_LENGTH_ERROR"},  // 752
    {0x000008CDU, "YKRC_SEGMENT_LENGTH_ZERO"},  // 753
    {0x000007D3U, "YKRC_BACKED_OUT"},  // 754
    {0x000008CFU, "YKRC_UOW_NOT_AVAILABLE"},  // 755
    {0x000008D0U, "YKRC_WRONG_GMO_VERSION"},  // 756
    {0x000008D1U, "YKRC_WRONG_MD_VERSION"},  // 757
    {0x000008D5U, "YKRC_SRC_ENV_ERROR"},  // 758
    {0x000008D6U, "YKRC_SRC_NAME_ERROR"},  // 759
    {0x000008D7U, "YKRC_DEST_ENV_ERROR"},  // 760
    {0x000008D8U, "YKRC_DEST_NAME_ERROR"},  // 761
    {0x000008BBU, "YKRC_CFH_ERROR"},  // 762
    {0x000008BCU, "YKRC_CFIL_ERROR"},  // 763
    {0x000008BDU, "YKRC_CFIN_ERROR"},  // 764
    {0x000008BEU, "YKRC_CFSL_ERROR"},  // 765
    {0x000008BFU, "YKRC_CFST_ERROR"},  // 766
    {0x0000085DU, "YKRC_DLH_ERROR"},  // 767
    {0x00000864U, "YKRC_IIH_ERROR"},  // 768
    {0x00000865U, "YKRC_PCF_ERROR"},  // 769
    {0x000008ACU, "YKRC_RMH_ERROR"},  // 770
    {0x000008D9U, "YKRC_TM_ERROR"},  // 771
    {0x0000088FU, "YKRC_TMC_ERROR"},  // 772
    {0x000008D4U, "YKRC_XQH_ERROR"},  // 773
    {0x0000085EU, "YKRC_HEADER_ERROR"},  // 774
    {0x000008D2U, "YKRC_GROUP_ID_ERROR"},  // 775
    {0x20007018U, "lrcI_Q_MGR_STOPPED"},  // 776
    {0x00007099U, "lrcI_CSPRC_ENTITY_AUTHORIZATIONS"},  // 777
    {0x10800858U, "lrcW_MULTIPLE_REASONS"},  // 778
    {0x108008C2U, "lrcW_INCOMPLETE_MSG"},  // 779
    {0x108008C1U, "lrcW_INCOMPLETE_GROUP"},  // 780
    {0x10007020U, "lrcW_S_INDOUBTS_REMAIN"},  // 781
    {0x108008C3U, "lrcW_INCONSISTENT_CCSIDS"},  // 782
    {0x108008C4U, "lrcW_INCONSISTENT_ENCODINGS"},  // 783
    {0x108008C5U, "lrcW_INCONSISTENT_UOW"},  // 784
    {0x10800889U, "lrcW_INCONSISTENT_PERSISTENCE"},  // 785
    {0x20800857U, "lrcE_DIST_HEADER_ERROR"},  // 786
    {0x20800858U, "lrcE_MULTIPLE_REASONS"},  // 787
    {0x20800868U, "lrcE_OBJECT_NAME_ERROR"},  // 788
    {0x20800869U, "lrcE_OBJECT_Q_MGR_NAME_ERROR"},  // 789
    {0x2080086BU, "lrcE_OBJECT_RECORDS_ERROR"},  // 790
    {0x20800859U, "lrcE_OPEN_FAILED"},  // 791
    {0x2080086EU, "lrcE_PMO_RECORD_FLAGS_ERROR"},  // 792
    {0x2080086FU, "lrcE_PUT_MSG_RECORDS_ERROR"},  // 793
    {0x2080086AU, "lrcE_RECS_PRESENT_ERROR"},  // 794
    {0x2080086CU, "lrcE_RESPONSE_RECORDS_ERROR"},  // 795
    {0x208008F4U, "lrcE_UNKNOWN_ENTITY"},  // 796
    {0x208008C1U, "lrcE_INCOMPLETE_GROUP"},  // 797
    {0x208008C2U, "lrcE_INCOMPLETE_MSG"},  // 798
    {0x208008C9U, "lrcE_MSG_FLAGS_ERROR"},  // 799
    {0x208008CAU, "lrcE_MSG_SEQ_NUMBER_ERROR"},  // 800
    {0x208008CBU, "lrcE_OFFSET_ERROR"},  // 801
    {0x208008CDU, "lrcE_SEGMENT_LENGTH_ZERO"},  // 802
    {0x208008CCU, "lrcE_ORIGINAL_LENGTH_ERROR"},  // 803
    {0x208008C5U, "lrcE_INCONSISTENT_UOW"},  // 804
    {0x20800889U, "lrcE_INCONSISTENT_PERSISTENCE"},  // 805
    {0x208008CFU, "lrcE_UOW_NOT_AVAILABLE"},  // 806
    {0x208008D1U, "lrcE_WRONG_MD_VERSION"},  // 807
    {0x208008C6U, "lrcE_INVALID_MSG_UNDER_CURSOR"},  // 808
    {0x208008C7U, "lrcE_MATCH_OPTIONS_ERROR"},  // 809
    {0x208008C8U, "lrcE_MDE_ERROR"},  // 810
    {0x20800FA5U, "lrcE_S_ATTRIBUTE_VALUE_INVALID"},  // 811
    {0x20800FA6U, "lrcE_S_OBJ_SEL_UNKNOWN_Q_MGR"},  // 812
    {0x20800FA7U, "lrcE_S_Q_TYPE_ERROR"},  // 813
    {0x20007006U, "lrcE_INI_MISSING_ATTRIBUTE"},  // 814
    {0x20007091U, "lrcE_CSPRC_DONT_GIVE_OBJECT_NAME"},  // 815
    {0x20007092U, "lrcE_CSPRC_OBJECT_NAME_MISSING"},  // 816
    {0x20007093U, "lrcE_CSPRC_OBJECT_TYPE_MISSING"},  // 817
    {0x20007094U, "lrcE_CSPRC_INVALID_OBJECT_TYPE"},  // 818
    {0x20007095U, "lrcE_CSPRC_ENTITY_NAME_MISSING"},  // 819
    {0x20007096U, "lrcE_CSPRC_AUTHORIZATION_MISSING"},  // 820
    {0x20007097U, "lrcE_CSPRC_INVALID_AUTHORIZATION"},  // 821
    {0x20007098U, "lrcE_CSPRC_TOO_MANY_ENTITIES"},  // 822
    {0x20007022U, "lrcE_S_RM_NOT_KNOWN"},  // 823
    {0x20007023U, "lrcE_S_RM_BAD_STATE"},  // 824
    {0x20007206U, "lrcE_GROUP_TRUNCATED"},  // 825
    {0x20007207U, "lrcE_USERID_TRUNCATED"},  // 826
    {0x208008D3U, "lrcE_INCONSISTENT_BROWSE"},  // 827
    {0x208008BBU, "lrcE_CFH_ERROR"},  // 828
    {0x208008BCU, "lrcE_CFIL_ERROR"},  // 829
    {0x208008BDU, "lrcE_CFIN_ERROR"},  // 830
    {0x208008BEU, "lrcE_CFSL_ERROR"},  // 831
    {0x208008BFU, "lrcE_CFST_ERROR"},  // 832
    {0x2080085DU, "lrcE_DLH_ERROR"},  // 833
    {0x20800864U, "lrcE_IIH_ERROR"},  // 834
    {0x20800865U, "lrcE_PCF_ERROR"},  // 835
    {0x208008ACU, "lrcE_RMH_ERROR"},  // 836
    {0x208008D9U, "lrcE_TM_ERROR"},  // 837
    {0x2080088FU, "lrcE_TMC_ERROR"},  // 838
    {0x208008D4U, "lrcE_XQH_ERROR"},  // 839
    {0x2080085EU, "lrcE_HEADER_ERROR"},  // 840
    {0x208008D2U, "lrcE_GROUP_ID_ERROR"},  // 841
    {0x00007006U, "lpiRC_INI_MISSING_ATTRIBUTE"},  // 842
    {0x00007020U, "lpiRC_INDOUBTS_REMAIN"},  // 843
    {0x00007022U, "lpiRC_RM_NOT_KNOWN"},  // 844
    {0x00007023U, "lpiRC_RM_BAD_STATE"},  // 845
    {0x00007026U, "lpiRC_CSPRC_UNKNOWN_ENTITY"},  // 846
    {0x00007091U, "lpiRC_CSPRC_DONT_GIVE_OBJECT_NAME"},  // 847
    {0x00007092U, "lpiRC_CSPRC_OBJECT_NAME_MISSING"},  // 848
    {0x00007093U, "lpiRC_CSPRC_OBJECT_TYPE_MISSING"},  // 849
    {0x00007094U, "lpiRC_CSPRC_INVALID_OBJECT_TYPE"},  // 850
    {0x00007095U, "lpiRC_CSPRC_ENTITY_NAME_MISSING"},  // 851
    {0x00007096U, "lpiRC_CSPRC_AUTHORIZATION_MISSING"},  // 852
    {0x00007097U, "lpiRC_CSPRC_INVALID_AUTHORIZATION"},  // 853
    {0x00007098U, "lpiRC_CSPRC_TOO_MANY_ENTITIES"},  // 854
    {0x00007099U, "lpiRC_CSPRC_ENTITY_AUTHORIZATIONS"},  // 855
    {0x0000709AU, "lpiRC_STILL_ACTIVE"},  // 856
    {0x00007108U, "lpiRC_CSPRC_ALL_RESOLVED"},  // 857
    {0x00007109U, "lpiRC_CSPRC_DELIVERED"},  // 858
    {0x00007110U, "lpiRC_CSPRC_SYNCFILE_RECORDED"},  // 859
    {0x00007206U, "lpiRC_GROUP_TRUNCATED"},  // 860
    {0x00007207U, "lpiRC_USERID_TRUNCATED"},  // 861
};

}  // namespace yk::names
