// The attribute arrays that define a local queue without a like queue: every
// one of its 30 attributes, for lpiSPIDefine. Shared by the tests and the
// benchmark of the queue interface (header only, no test framework).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "yk/ykapi.h"

namespace yk::testing {

struct LocalQueueAttributes {
  std::vector<int32_t> selectors;
  std::vector<int32_t> integers;
  std::string characters;

  // `max_depth` at most 640000.
  explicit LocalQueueAttributes(int32_t max_depth = 100000) {
    Text(sel::QDESCR, 64);
    Number(sel::DEFPSIST, 0);
    Number(sel::DEFPRTY, 0);
    Number(sel::PUT, 0);
    Number(sel::SCOPE, 1);
    Number(sel::GET, 0);
    Text(sel::PROCESS, 48);
    Number(sel::MAXDEPTH, max_depth);
    Number(sel::MAXMSGL, YK_MAX_MSG_LENGTH);
    Number(sel::BOTHRESH, 0);
    Text(sel::BOQNAME, 48);
    Number(sel::SHARE, 1);
    Number(sel::DEFSOPT, 2);
    Number(sel::HARDENBO, 0);
    Number(sel::MSGDLVSQ, 0);
    Number(sel::RETINTVL, 999999999);
    Number(sel::USAGE, 0);
    Text(sel::INITQ, 48);
    Number(sel::TRIGGER, 0);
    Number(sel::TRIGTYPE, 1);
    Number(sel::TRIGMPRI, 0);
    Number(sel::TRIGDPTH, 1);
    Text(sel::TRIGDATA, 64);
    Number(sel::QDEPTHHI, 80);
    Number(sel::QDEPTHLO, 20);
    Number(sel::QDPMAXEV, 0);
    Number(sel::QDPHIEV, 0);
    Number(sel::QDPLOEV, 0);
    Number(sel::QSVCINT, 999999999);
    Number(sel::QSVCIEV, 0);
  }

  // Defines `queue` (replacing one of that name) on the calling thread's
  // connection `hconn`; the reason, 0 on success.
  int32_t Define(YKHCONN hconn, const char* queue) const {
    LpiObjectSelector selector{};
    YKSetField(selector.eyeCatcher, "LOS ");
    selector.version = 1;
    selector.kind = kSelectorKindLocal;
    YKSetField(selector.name, queue);
    selector.reserved[0] = ' ';
    std::vector<int32_t> errors(selectors.size());
    const std::string like(48, ' ');
    int32_t cc = -1, rc = -1;
    lpiSPIDefine(hconn, 1, &selector, like.c_str(), static_cast<int32_t>(selectors.size()), selectors.data(),
                 static_cast<int32_t>(integers.size()), integers.data(), static_cast<int32_t>(characters.size()),
                 characters.data(), errors.data(), &cc, &rc);
    return cc == YKCC_OK ? 0 : rc;
  }

 private:
  void Number(int32_t selector, int32_t value) {
    selectors.push_back(selector);
    integers.push_back(value);
  }
  void Text(int32_t selector, size_t width) {
    selectors.push_back(selector);
    characters.append(width, ' ');
  }
};

}  // namespace yk::testing
