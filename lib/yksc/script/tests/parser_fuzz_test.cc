// Seeded mutations of well-formed commands through the file loop: no
// crash, one message per command, and counters that add up. The test
// program is built with AddressSanitizer and UndefinedBehaviorSanitizer.
// YK_FUZZ_SEED and YK_FUZZ_ROUNDS repeat or lengthen a run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "lib/yksc/script/tests/script_test_support.h"

namespace yk::script {
namespace {

using testing::RecordingExecutor;
using testing::RunScript;
using testing::kDone;
using testing::kRefused;

// Each entry is one line without its line end, and lines are drawn independently. The entry ending
// in "+" may therefore be followed by any other entry, or by the end of the script.
const char* const kSeeds[] = {
    "DEFINE QLOCAL(Q1) DESCR('it''s') MAXDEPTH(640000) SHARE DEFPSIST(YES) REPLACE",
    "DEF QR(R) RNAME(X) RQMNAME(QM2) XMITQ(QM2) SCOPE(QMGR)",
    "ALTER QMGR DESCR('desc') TRIGINT(5) INHIBTEV(ENABLED) FORCE",
    "DEFINE CHANNEL(TO.QM2) CHLTYPE(SDR) CONNAME('h(1)') XMITQ(QM2) PASSWORD('pw') +",
    "   BATCHSZ(50) NPMSPEED(FAST) * comment",
    "DIS Q(SYSTEM.*) TYPE(QLOCAL) CURDEPTH DESCR ALL",
    "DIS CHL(*) TYPE(RCVR) PUTAUT XMITQ",
    "STOP CHL(X) MODE(FORCE)",
    "RESOLVE CHANNEL(C) ACTION(COMMIT)",
    "DELETE QL(Q1) PURGE",
    "* just a comment",
    "",
};

// Applies one to six edits in turn, each to the result of the one before, so the line can grow
// quickly.
std::string Mutate(std::mt19937& random, std::string line) {
  // The NUL sits inside the array, so its length must come from sizeof, less one for the
  // terminator; strlen would stop at the NUL.
  const char kInteresting[] = "()',+*\t \r\0\xFFPASSWORD9";
  const int edits = 1 + static_cast<int>(random() % 6);
  for (int i = 0; i < edits; ++i) {
    // The position may equal the size: inserts then append, while the replace and erase cases must
    // skip it.
    const size_t at = line.empty() ? 0 : random() % (line.size() + 1);
    const char byte = random() % 3 == 0 ? static_cast<char>(random() % 256)
                                        : kInteresting[random() % (sizeof kInteresting - 1)];
    switch (random() % 5) {
      case 0: line.insert(at, 1, byte); break;
      case 1: if (at < line.size()) line[at] = byte; break;
      case 2: if (at < line.size()) line.erase(at, 1 + random() % 8); break;
      case 3: line.insert(at, std::string(1 + random() % 300, byte)); break;
      // Inserts a copy of the line's own prefix, from nothing up to the whole line, which can
      // double it.
      default: line.insert(at, line.substr(0, random() % (line.size() + 1))); break;
    }
  }
  return line;
}

TEST(ScriptParserFuzzTest, MutatedLinesGiveOneMessagePerCommand) {
  const char* seed_text = std::getenv("YK_FUZZ_SEED");
  const char* rounds_text = std::getenv("YK_FUZZ_ROUNDS");
  const unsigned seed = seed_text != nullptr ? static_cast<unsigned>(std::strtoul(seed_text, nullptr, 10)) : 20261214;
  const int rounds = rounds_text != nullptr ? std::atoi(rounds_text) : 3000;
  // One generator runs through all rounds, so repeating round 41 takes the same seed and at least
  // 42 rounds.
  std::mt19937 random(seed);
  for (int round = 0; round < rounds; ++round) {
    std::string script;
    const int lines = 1 + static_cast<int>(random() % 3);
    for (int i = 0; i < lines; ++i) {
      script += Mutate(random, kSeeds[random() % std::size(kSeeds)]);
      // About one line in eight gets no line end, so it fuses with the next or leaves the script
      // unterminated.
      if (random() % 8 != 0) script += random() % 4 == 0 ? "\r\n" : "\n";
    }
    SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round));
    SCOPED_TRACE(script);
    RecordingExecutor executor;
    // Fixed for the whole script, so the counters can be checked against a single expected
    // outcome.
    executor.succeed = random() % 2 == 0;
    const auto run = RunScript(script, executor);
    const auto& counters = run.counters;
    const long executed = static_cast<long>(executor.commands.size());
    // With three commands read, one a syntax error and two executed, success gives 3 = 1 + 0 + 2.
    // When the executor fails, those two are already in not_processed, so adding them again would
    // count them twice.
    ASSERT_EQ(counters.commands_read, counters.syntax_errors + counters.not_processed + (executor.succeed ? executed : 0));
    if (!executor.succeed) {
      ASSERT_EQ(counters.not_processed, executed);
    }
    ASSERT_EQ(run.exit_code, counters.syntax_errors + counters.not_processed > 0 ? 1 : 0);
    // Every write is an echo or one message line; a counted command has
    // exactly one message, an empty one a blank.
    long messages = 0;
    long blanks = 0;
    for (const std::string& write : run.writes) {
      if (write.rfind("Input: ", 0) == 0) continue;
      ASSERT_FALSE(write.empty());
      ASSERT_EQ(write.back(), '\n');
      // The first newline must also be the last byte, so script bytes quoted in a message cannot
      // split it.
      ASSERT_EQ(write.find('\n'), write.size() - 1) << write;
      if (write == " \n") {
        ++blanks;
      } else {
        ++messages;
        ASSERT_TRUE(write.rfind("ZYK", 0) == 0 || write == kDone + "\n" || write == kRefused + "\n") << write;
      }
    }
    ASSERT_EQ(messages, counters.commands_read);
  }
}

}  // namespace
}  // namespace yk::script
