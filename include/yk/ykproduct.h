// The product's name and version as the programs show them: the
// installation page, the About boxes and the trace log's header say the
// same. (The registry's product key keeps its own name: stored
// installations are found under it.)
#pragma once

namespace yk {

inline constexpr char kProductName[] = "Yarkon for Linux";
inline constexpr char kProductVersion[] = "2.1";
inline constexpr char kProductNameAndVersion[] = "Yarkon for Linux 2.1";

}  // namespace yk
