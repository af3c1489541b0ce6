/* A first program against the application library, in C: connects to a
 * queue manager, opens a queue, puts a message on it, gets it back and
 * disconnects. README's "Writing a program" shows it and how to build it.
 *
 *   first_program QMGR QUEUE
 *
 * Exit code 0 when the message came back; 1 when a call failed (the call,
 * its completion code and its reason code on standard error); 2 for a
 * wrong command line. */
#include <stdio.h>
#include <string.h>

#include "yk/ykapi.h"

/* Says which call failed and why; the reason codes are the YKRC_* of
 * yk/ykqi.h. */
static int Failed(const char* call, int32_t compcode, int32_t reason) {
  const char* hint = "";
  switch (reason) {
    case YKRC_Q_MGR_NOT_AVAILABLE:
      hint = " (the queue manager does not run)";
      break;
    case YKRC_UNKNOWN_OBJECT_NAME:
      hint = " (no such queue)";
      break;
    case YKRC_NO_MSG_AVAILABLE:
      hint = " (no message came)";
      break;
  }
  fprintf(stderr, "%s failed: completion code %d, reason %d%s\n", call, (int)compcode, (int)reason, hint);
  return 1;
}

int main(int argc, char** argv) {
  YKHCONN hconn;
  YKHOBJ hobj;
  int32_t compcode, reason;
  if (argc != 3) {
    fprintf(stderr, "usage: first_program QMGR QUEUE\n");
    return 2;
  }

  YKCONN(argv[1], &hconn, &compcode, &reason);
  if (compcode == YKCC_FAILED) return Failed("YKCONN", compcode, reason);

  YKOD od = MakeDefaultYKOD();
  YK_SET_FIELD(od.objectName, argv[2]);
  YKOPEN(hconn, &od, YKOO_OUTPUT | YKOO_INPUT_SHARED, &hobj, &compcode, &reason);
  if (compcode == YKCC_FAILED) {
    Failed("YKOPEN", compcode, reason);
    YKDISC(&hconn, &compcode, &reason);
    return 1;
  }

  const char text[] = "hello from C";
  YKMD md = MakeDefaultYKMD();
  YKPMO pmo = MakeDefaultYKPMO();
  pmo.options = YKPMO_NO_SYNCPOINT;
  YKPUT(hconn, hobj, &md, &pmo, (int32_t)strlen(text), text, &compcode, &reason);
  int failed = compcode == YKCC_FAILED ? Failed("YKPUT", compcode, reason) : 0;

  if (!failed) {
    /* A fresh descriptor: its zero message and correlation ids match any
     * message. The get waits up to 5 seconds. */
    char buffer[100];
    int32_t length = 0;
    YKMD got = MakeDefaultYKMD();
    YKGMO gmo = MakeDefaultYKGMO();
    gmo.options = YKGMO_WAIT | YKGMO_NO_SYNCPOINT;
    gmo.waitInterval = 5000;
    YKGET(hconn, hobj, &got, &gmo, (int32_t)sizeof buffer, buffer, &length, &compcode, &reason);
    if (compcode == YKCC_FAILED) {
      failed = Failed("YKGET", compcode, reason);
    } else {
      printf("got \"%.*s\" from %s\n", (int)length, buffer, argv[2]);
    }
  }

  YKCLOSE(hconn, &hobj, YKCO_NONE, &compcode, &reason);
  YKDISC(&hconn, &compcode, &reason);
  return failed;
}
