// How the creator of the CommBuffer decides the installation's code page.
// Private to ykipc; declared here so that its tests can run it directly.
#pragma once

#include <cstdint>
#include <string_view>

namespace yk::ipc {

// The machine's OEM code page. On this platform it is an installation
// setting: the registry value "OEMCP" (a decimal string, or a 32-bit value)
// under HKEY_LOCAL_MACHINE "SYSTEM\CurrentControlSet\Control\Nls\CodePage",
// where Windows keeps it; 437 when the value is missing or not a number.
inline constexpr std::string_view kOemCodePageKey = "SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage";
inline constexpr std::string_view kOemCodePageValue = "OEMCP";
inline constexpr uint32_t kDefaultOemCodePage = 437;
uint32_t OemCodePage();

// The substitution file in the data directory: pairs "from to" of decimal
// code-page numbers.
inline constexpr char kSubstitutionFileName[] = "zykcdpgw.chg";

// The code page a new CommBuffer gets: the OEM code page, replaced by the
// second number of the first pair in the substitution file whose first
// number equals it (no chaining); reading stops at the first text that is
// not a pair of numbers. The file is found through the product key's
// "DataDir" value (which ends with '/'); a missing key, value or file counts
// as "no file", and only then does 936 become 1386. A "DataDir" value too
// long for a 264-byte path (more than 251 characters) also counts as no file.
uint32_t DecideCodePage();

}  // namespace yk::ipc
