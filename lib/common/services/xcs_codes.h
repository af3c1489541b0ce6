// Return codes of the common services (library ykcommon).
//
// Every service of ykcommon returns a 32-bit code: 0 is success, codes with
// 0x10000000 set are warnings (the outputs are valid), 0x20000000 errors.
// The name library gives each code its name for the trace. This header holds
// the codes that the control block, process services, shared mutex table and
// shared memory sets return; other units of ykcommon may include it.
#pragma once

#include <cstdint>

inline constexpr uint32_t xecOK = 0;

// General failures.
inline constexpr uint32_t xecF_E_FAIL = 0x20806003;
inline constexpr uint32_t xecF_E_UNEXPECTED_RC = 0x20006118;
inline constexpr uint32_t xecF_E_UNEXPECTED_SYSTEM_RC = 0x20006119;

// Shared mutexes.
inline constexpr uint32_t xecL_E_DUP_NAME = 0x20806008;
inline constexpr uint32_t xecL_E_INVALID_HANDLE = 0x20806010;
inline constexpr uint32_t xecL_E_NOT_OWNER = 0x20806013;
inline constexpr uint32_t xecL_E_SEM_NOT_FOUND = 0x20806014;
inline constexpr uint32_t xecL_E_TOO_MANY_HANDLES = 0x20806016;
inline constexpr uint32_t xecL_E_TOO_MANY_REQUESTS = 0x20806018;
inline constexpr uint32_t xecL_W_TIMEOUT = 0x10806020;
inline constexpr uint32_t xecL_E_SEM_NOT_OPEN = 0x20806077;
inline constexpr uint32_t xecL_E_SEM_NOT_RELEASED = 0x20806078;
inline constexpr uint32_t xecL_W_SEM_OWNER_DIED = 0x10806079;

// Memory.
inline constexpr uint32_t xecS_E_NONE = 0x20006037;
inline constexpr uint32_t xecS_E_INVALID_NAME = 0x20806031;
inline constexpr uint32_t xecS_E_MEM_SET_NOT_FOUND = 0x20806034;
inline constexpr uint32_t xecS_E_NO_MEM = 0x20006035;
inline constexpr uint32_t xecS_E_SET_EXISTS = 0x20806038;
inline constexpr uint32_t xecS_E_CONTROL_SIZE_BAD = 0x20806042;
inline constexpr uint32_t xecS_E_INVALID_HSMB = 0x20806062;
inline constexpr uint32_t xecS_E_INVALID_HSMS = 0x20806063;
inline constexpr uint32_t xecS_E_AMBIGUOUS_NAME = 0x20806069;
inline constexpr uint32_t xecS_W_ALREADY_CONNECTED = 0x10806085;
inline constexpr uint32_t xecS_E_MUST_BE_FINITE = 0x20806152;

// Processes, time and libraries.
inline constexpr uint32_t xecP_E_NOT_SUPPORTED = 0x20806059;
inline constexpr uint32_t xecU_E_INVALID_OPTION = 0x20806081;
inline constexpr uint32_t xecU_E_TIME_ERROR = 0x20806082;
inline constexpr uint32_t xecP_E_INVALID_PID = 0x20806105;
inline constexpr uint32_t xecP_E_SUBMISSION_ERROR = 0x20006103;
inline constexpr uint32_t xecU_S_LOAD_FAILED = 0x20006175;
inline constexpr uint32_t xecU_I_FUNCTION_NOT_FOUND = 0x00006174;

// Shared mutexes: a name too long for the system's object names.
inline constexpr uint32_t xecL_E_INVALID_NAME = 0x20806011;
