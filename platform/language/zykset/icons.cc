// The administration program's own icon: a stack of messages on a queue.
#include "yk/ykresources.h"

namespace {

constexpr const char* kApplicationIcon = R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 32 32">
  <rect x="1" y="1" width="30" height="30" rx="5" fill="#1f5f9f" stroke="#0f3050" stroke-width="1"/>
  <rect x="6" y="7" width="20" height="5" rx="1.5" fill="#ffffff"/>
  <rect x="6" y="14" width="20" height="5" rx="1.5" fill="#cfe3f7"/>
  <rect x="6" y="21" width="13" height="5" rx="1.5" fill="#9cc4ec"/>
  <path d="M21 21.5 L27 23.5 L21 25.5 Z" fill="#ffd24a"/>
</svg>)svg";

}  // namespace

YK_RESOURCE_ICON(114, kApplicationIcon);
