// The fields of a channel definition that script attributes set, by
// selector: where each lies in the caller form (rrxOldChannelDef) and how
// wide it is. The parser writes values into its copy of the built-in
// definition through them; DEFINE and ALTER copy the fields given from that
// copy into the definition read from the file.
#pragma once

#include <cstdint>
#include <string_view>

#include "yk/ykmca.h"

namespace yk::script {

// Sets the integer field of `selector`; false when it names none.
bool SetChannelInteger(int32_t selector, int32_t value, rrxChannelDef* definition);
// Sets the text field(s) of `selector`, blank-padded (CONNAME fills the
// short and the full connection name); false when it names none.
bool SetChannelText(int32_t selector, std::string_view value, rrxChannelDef* definition);
// Copies the field(s) of `selector` from `from` to `to`; false when it
// names none.
bool CopyChannelField(int32_t selector, const rrxChannelDef& from, rrxChannelDef* to);

}  // namespace yk::script
