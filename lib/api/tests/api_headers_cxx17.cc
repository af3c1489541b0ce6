// The application interface headers as a C++17 program sees them; built with
// -Werror, so a construct of a later standard or a warning fails the build.
// (C11 programs see them through first_program.c.)
#include "yk/ykapi.h"

namespace {

[[maybe_unused]] YKMD AsAProgramStartsFromIt() {
  YKMD md = MakeDefaultYKMD();
  YKSetField(md.replyToQ, "REPLY.QUEUE");
  md.priority = yk::sel::DEFPRTY == 6 ? YKPRI_MAX : 0;
  return md;
}

}  // namespace
