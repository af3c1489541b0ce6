// The name list of a connection: a sorted list of the queue names that
// match a queue kind and a generic name, made by a define with selector kind
// 64, read by inquires and freed by a delete (or by the stop). An
// administrator enumerates the queues with it.
//
// Each function takes the queue-list mutex itself; `hconn` is 0 to 64 and
// `object` the validated selector (its name is the list's name).
#pragma once

#include <cstdint>

#include "lib/kernel/admin_common.h"
#include "lib/kernel/attributes.h"

namespace yk::kernel {

// Selectors of the name list.
inline constexpr int32_t kNameListKind = 1;      // integer: the queue kind listed
inline constexpr int32_t kNameListCount = 2;     // integer: the number of names
inline constexpr int32_t kNameListNames = 2001;  // characters: the names, 48 each

// Selectors 1 and 2001 exactly once each: the kind (1 all queues, or a
// queue selector kind; else 4005 in its error slot) and a 48-character
// generic name (its check's result in its error slot). 4001 when the
// connection has a list already.
Outcome DefineObjectList(YKHCONN hconn, const AdminObject& object, const AttributeArrays& arrays,
                         int32_t* errors);

// Every selector 1, 2 or 2001 (else 2067, nothing written); then in order:
// the kind and the count into the next integers (2022 when none is left)
// and the names into the start of the character buffer (2008 when it holds
// fewer than count × 48 bytes). 2085 without a list of that name.
Outcome InquireObjectList(YKHCONN hconn, const AdminObject& object, const AttributeArrays& arrays);

// Frees the list (2085 without a list of that name).
Outcome DeleteObjectList(YKHCONN hconn, const AdminObject& object);

}  // namespace yk::kernel
