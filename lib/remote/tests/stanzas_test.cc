// qm.ini: the tokens, the CHANNELS stanza and the transport stanzas.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lib/remote/qm_ini.h"
#include "tools/qmgr_setup.h"
#include "lib/remote/stanzas.h"
#include "lib/remote/tests/mca_test_support.h"

namespace {

using yk::mca::QmIniTokens;
using yk::mca::testing::ChannelLibraryTest;
using yk::mca::testing::Name20;
using yk::mca::testing::PaddedTextOf;
using yk::mca::testing::TextOf;

// Collects tokens until Next() returns an empty string, which is how the tokenizer reports the end
// of the text.
std::vector<std::string> AllTokens(const std::string& text) {
  QmIniTokens tokens = QmIniTokens::FromText(text);
  std::vector<std::string> all;
  for (std::string token = tokens.Next(); !token.empty(); token = tokens.Next()) all.push_back(token);
  return all;
}

TEST(QmIniTokensTest, TokensOfAText) {
  using Tokens = std::vector<std::string>;
  // The colon stays part of the stanza name, while "=" is a token of its own even between blanks.
  // Blanks and the carriage return before the line end belong to no token.
  EXPECT_EQ(AllTokens("CHANNELS:\n  MAXCHANNELS = 20 \r\n"),
            (Tokens{"CHANNELS:", "MAXCHANNELS", "=", "20"}));
  EXPECT_EQ(AllTokens("A=1;comment = x\n# whole line\nB\t=2"), (Tokens{"A", "=", "1", "B", "=", "2"}));
  // Behind "=" a blank does not end the token: the value runs on across blanks. The case of two
  // keys on one line in RefusedTokens follows from this.
  EXPECT_EQ(AllTokens("KEY=two words here"), (Tokens{"KEY", "=", "two words here"}));
  // At most 20 characters: the rest of the word is the next token.
  EXPECT_EQ(AllTokens("abcdefghijklmnopqrstuvwxyz"), (Tokens{"abcdefghijklmnopqrst", "uvwxyz"}));
  EXPECT_EQ(AllTokens(""), Tokens{});
  EXPECT_EQ(AllTokens("\n\n;only comments\n"), Tokens{});
}

TEST(QmIniTokensTest, LinesAreCountedFromOne) {
  QmIniTokens tokens = QmIniTokens::FromText("A\n\n; comment\nB");
  EXPECT_EQ(tokens.Next(), "A");
  EXPECT_EQ(tokens.line(), 1);
  EXPECT_EQ(tokens.Next(), "B");
  EXPECT_EQ(tokens.line(), 4);
}

TEST(QmIniTokensTest, NumbersSaturate) {
  // The number ends at the first character that is no digit, so a value token that ran on into the
  // next key still gives 20. Text without leading digits gives 0, which cannot be told from a
  // written 0.
  EXPECT_EQ(yk::mca::DecimalValue("20 MAXTRIES"), 20);
  EXPECT_EQ(yk::mca::DecimalValue("-5"), -5);
  EXPECT_EQ(yk::mca::DecimalValue("x"), 0);
  EXPECT_EQ(yk::mca::DecimalValue("99999999999999999999"), INT32_MAX);
  EXPECT_EQ(yk::mca::DecimalValue("-99999999999999999999"), INT32_MIN);
  EXPECT_EQ(yk::mca::HexadecimalValue("5E86"), 0x5E86u);
  EXPECT_EQ(yk::mca::HexadecimalValue("0x1f"), 0x1Fu);
  EXPECT_EQ(yk::mca::HexadecimalValue("FFFFFFFFFFFF"), 0xFFFFFFFFu);
}

class ChannelsStanzaTest : public ChannelLibraryTest {
 protected:
  // Reads for the queue manager named in the work area. A blank name is replaced there in place,
  // as ABlankNameBecomesTheDefaultQueueManagersName checks.
  uint32_t Read() {
    return cccGetConfig(work_.QMgrName, &work_.ChannelsConfig, &work_.Error);
  }
};

struct ChannelsCase {
  const char* name;
  std::string ini;
  int32_t max_channels;
  int32_t retry_all;
  int32_t max_active;
  // Tells a MAXACTIVECHANNELS written in the stanza from the default of 8, which leaves this at 0.
  int32_t max_active_given;
};

TEST_F(ChannelsStanzaTest, ValuesAndDefaults) {
  // With nothing given the values are 16, 1, 8 and 0. The 8 does not follow MAXCHANNELS: it stays
  // with 20, 4 and even 0. Stanza names and keys match in either case, and RETRYALL is turned off
  // by NO while "maybe" leaves it on. BOGUS under TCP is not refused because that stanza is not
  // read here.
  const ChannelsCase cases[] = {
      {"first occurrence wins", "CHANNELS:\nMAXCHANNELS = 20\nMAXCHANNELS=30\n", 20, 1, 8, 0},
      {"negative gives the default", "CHANNELS:\nMAXCHANNELS=-5\n", 16, 1, 8, 0},
      {"zero stays", "CHANNELS:\nMAXCHANNELS=0\n", 0, 1, 8, 0},
      {"RETRYALL NO", "channels:\nRETRYALL=NO\n", 16, 0, 8, 0},
      {"RETRYALL maybe", "CHANNELS:\nretryall=maybe\n", 16, 1, 8, 0},
      {"MAXACTIVECHANNELS given", "CHANNELS:\nMAXACTIVECHANNELS=2\n", 16, 1, 2, 1},
      {"YKIBINDTYPE standard", "CHANNELS:\nYKIBINDTYPE=standard\n", 16, 1, 8, 0},
      {"no stanza", "TCP:\nPORT=1414\n", 16, 1, 8, 0},
      {"no file", "", 16, 1, 8, 0},
      {"the stanza ends at the next name", "CHANNELS:\nMAXCHANNELS=4\nTCP:\nBOGUS=1\n", 4, 1, 8, 0},
      {"huge value saturates", "CHANNELS:\nMAXCHANNELS=99999999999\n", INT32_MAX, 1, 8, 0},
  };
  for (const ChannelsCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row needs a fresh work area: a configuration already marked Parsed is not read again,
    // so later rows would see the first row's values.
    rrxPrepareWorkArea(&work_, -1);
    WriteQmIni(c.ini);
    ASSERT_EQ(Read(), 0u);
    const cccChannelsConfig& config = work_.ChannelsConfig;
    EXPECT_EQ(config.Parsed, 1);
    EXPECT_EQ(config.MaxChannels, c.max_channels);
    EXPECT_EQ(config.RetryAll, c.retry_all);
    EXPECT_EQ(config.MaxActiveChannels, c.max_active);
    EXPECT_EQ(config.MaxActiveGiven, c.max_active_given);
    EXPECT_EQ(config.MaxTries, 2);
    EXPECT_EQ(config.MaxTriesInterval, 1);
    EXPECT_EQ(config.ChinitDiscInterval, 600);
    EXPECT_EQ(config.Convert, 1);
    EXPECT_EQ(config.MaxInitiators, 1);
    EXPECT_EQ(config.BindType, 0);
    EXPECT_EQ(work_.Error.ReturnCode, 0u);
  }
}

struct RefusedCase {
  const char* name;
  std::string ini;
  uint32_t line;
  std::string token;
};

TEST_F(ChannelsStanzaTest, RefusedTokens) {
  // Insert1 counts blank lines too, hence 3 for MaxWidgets, and the token is reported as spelled
  // in the file. In the last row the value token is "20 MAXTRIES", so the next token, where a key
  // is due, is "=".
  const RefusedCase cases[] = {
      {"bind type SHARED", "CHANNELS:\nMAXCHANNELS=20\nYKIBINDTYPE = SHARED\n", 3, "SHARED"},
      {"unknown key", "CHANNELS:\n\nMaxWidgets=3\n", 3, "MaxWidgets"},
      {"two keys on one line", "CHANNELS:\nMAXCHANNELS=20 MAXTRIES=3\n", 2, "="},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    rrxPrepareWorkArea(&work_, -1);
    WriteQmIni(c.ini);
    EXPECT_EQ(Read(), rrcE_UNEXPECTED_TOKEN);
    EXPECT_EQ(work_.Error.ReturnCode, rrcE_UNEXPECTED_TOKEN);
    EXPECT_EQ(work_.Error.Insert1, c.line);
    EXPECT_EQ(std::string(work_.Error.Text1), c.token);
    EXPECT_EQ(work_.ChannelsConfig.Parsed, 0);
    EXPECT_EQ(work_.ChannelsConfig.MaxTries, -1);  // no defaults applied
  }
  // Two keys on one line: the value token ran on, MAXCHANNELS took 20.
  EXPECT_EQ(work_.ChannelsConfig.MaxChannels, 20);
}

TEST_F(ChannelsStanzaTest, AFailedReadIsReadAgainAndASuccessfulOneIsNot) {
  WriteQmIni("CHANNELS:\nYKIBINDTYPE=SHARED\n");
  EXPECT_EQ(Read(), rrcE_UNEXPECTED_TOKEN);
  rrxReportError(0, &work_.Error, 0);

  WriteQmIni("CHANNELS:\nMAXCHANNELS=5\n");
  EXPECT_EQ(Read(), 0u);
  EXPECT_EQ(work_.ChannelsConfig.MaxChannels, 5);

  // BOGUS would be refused if the file were parsed again, so the return of 0 together with the old
  // 5 shows that the earlier result answers the call.
  WriteQmIni("CHANNELS:\nMAXCHANNELS=7\nBOGUS=1\n");
  EXPECT_EQ(Read(), 0u);
  EXPECT_EQ(work_.ChannelsConfig.MaxChannels, 5);
  EXPECT_EQ(work_.Error.ReturnCode, 0u);
}

TEST_F(ChannelsStanzaTest, TheFirstPathLocatedStaysInUse) {
  std::string other = home() + "/general";
  std::filesystem::create_directories(other);
  std::ofstream(other + "/qm.ini") << "CHANNELS:\nMAXCHANNELS=3\n";
  // The cut at the first blank also means that home() itself must contain no blank for this test
  // to find its file.
  ASSERT_EQ(setenv("YKGDATA", (other + " trailing words").c_str(), 1), 0);

  // "*" names YKGDATA's directory, cut at its first blank.
  char star[48];
  std::memset(star, ' ', sizeof star);
  star[0] = '*';
  std::memcpy(work_.QMgrName, star, 48);
  ASSERT_EQ(Read(), 0u);
  EXPECT_EQ(work_.ChannelsConfig.MaxChannels, 3);

  // Later reads use the same file whatever the name.
  WriteQmIni("CHANNELS:\nMAXCHANNELS=9\n");
  // The new work area has nothing parsed, so the file is read again. Getting 3 and not 9 shows
  // that the located path is kept outside the work area.
  rrxPrepareWorkArea(&work_, -1, "QM1");
  ASSERT_EQ(Read(), 0u);
  EXPECT_EQ(work_.ChannelsConfig.MaxChannels, 3);
  unsetenv("YKGDATA");
}

TEST_F(ChannelsStanzaTest, ABlankNameBecomesTheDefaultQueueManagersName) {
  uint16_t index = 0;
  bool added = false;
  ASSERT_EQ(yk::qmsetup::RegisterQueueManager("QM.DEFAULT", &index, &added), 0);
  WriteQmIni("CHANNELS:\nMAXCHANNELS=6\n");
  ASSERT_EQ(Read(), 0u);
  EXPECT_EQ(std::string(work_.QMgrName, 48), Name20("QM.DEFAULT") + std::string(28, ' '));
  EXPECT_EQ(work_.ChannelsConfig.MaxChannels, 6);
}

class TransportStanzaTest : public ChannelLibraryTest {
 protected:
  // Each parse needs parameters prepared afresh, because a value already present can win over the
  // stanza, as TcpPort does in TcpStanza.
  ccxConvParms Parms(uint16_t transport) {
    ccxConvParms parms;
    ccxPrepareConvParms(&parms, transport);
    return parms;
  }
  uint32_t Parse(ccxConvParms* parms) { return ccxParseIni(parms, &work_.Error); }
};

TEST_F(TransportStanzaTest, TcpStanza) {
  WriteQmIni("TCP:\nPORT=1500\n");
  ccxConvParms parms = Parms(rrxTT_TCP);
  ASSERT_EQ(Parse(&parms), 0u);
  EXPECT_EQ(parms.TcpPort, 1500);
  EXPECT_EQ(TextOf(parms.Library1, 16), "wsock32");
  EXPECT_EQ(parms.TcpConfirmWait, rriDEFAULT_CONFIRM_WAIT_SECONDS);

  // Keep-alive is on unless the stanza switches it off; the stanza alone
  // decides it, whatever the builder set.
  const struct {
    const char* stanza;
    int32_t builder;
    int32_t keepAlive;
  } keepAlives[] = {
      {"TCP:\nPORT=1500\n", 0, 1},       {"", 0, 1},
      {"TCP:\nKEEPALIVE=NO\n", 1, 0},    {"TCP:\nKEEPALIVE=no\n", -1, 0},
      {"TCP:\nKEEPALIVE=Yes\n", 0, 1},   {"TCP:\nKEEPALIVE=maybe\n", 1, 0},
  };
  // Each row's builder value differs from the expected one, so a parse that left the field alone
  // would fail. Here "maybe" switches off, the opposite of RETRYALL in the CHANNELS stanza.
  for (const auto& c : keepAlives) {
    SCOPED_TRACE(c.stanza);
    WriteQmIni(c.stanza);
    parms = Parms(rrxTT_TCP);
    parms.TcpKeepAlive = c.builder;
    ASSERT_EQ(Parse(&parms), 0u);
    EXPECT_EQ(parms.TcpKeepAlive, c.keepAlive);
  }

  WriteQmIni("TCP:\nCONFIRMWAIT=7\n");
  parms = Parms(rrxTT_TCP);
  ASSERT_EQ(Parse(&parms), 0u);
  EXPECT_EQ(parms.TcpConfirmWait, 7);

  WriteQmIni("TCP:\nPORT=1500\nKEEPALIVE=yes\nLIBRARY1=mysock\n");
  parms = Parms(rrxTT_TCP);
  parms.TcpPort = 2000;  // the builder's value wins
  ASSERT_EQ(Parse(&parms), 0u);
  EXPECT_EQ(parms.TcpPort, 2000);
  EXPECT_EQ(parms.TcpKeepAlive, 1);
  EXPECT_EQ(TextOf(parms.Library1, 16), "mysock");

  WriteQmIni("");
  parms = Parms(rrxTT_TCP);
  ASSERT_EQ(Parse(&parms), 0u);
  // The parse fills in no default port: with none from the builder or the stanza, -1 stays as the
  // mark for not given.
  EXPECT_EQ(parms.TcpPort, -1);
}

TEST_F(TransportStanzaTest, ALongLibraryNameFailsTheStanza) {
  WriteQmIni("TCP:\nLIBRARY1=abcdefghijklmnopqrstuvwxyz\n");
  ccxConvParms parms = Parms(rrxTT_TCP);
  // The token limit of 20 splits the 26 letters: the first 20 become the value, and the remaining
  // "uvwxyz" comes up as the next key, which is unknown.
  EXPECT_EQ(Parse(&parms), rrcE_UNEXPECTED_TOKEN);
  EXPECT_EQ(work_.Error.Insert1, 2u);
  EXPECT_STREQ(work_.Error.Text1, "uvwxyz");
  EXPECT_EQ(TextOf(parms.Library1, 16), "abcdefghijklmno");  // cut to 15
}

TEST_F(TransportStanzaTest, SerialKeysMustBeUpperCase) {
  WriteQmIni("serial:\nbaud=9600\n");
  ccxConvParms parms = Parms(rrxTT_SERIAL);
  EXPECT_EQ(Parse(&parms), rrcE_UNEXPECTED_TOKEN);
  EXPECT_STREQ(work_.Error.Text1, "baud");
  EXPECT_EQ(parms.SerialBaud, -1);  // no defaults after a failure

  rrxPrepareWorkArea(&work_, -1);
  WriteQmIni("SERIAL:\nBAUD=9600\n");
  parms = Parms(rrxTT_SERIAL);
  ASSERT_EQ(Parse(&parms), 0u);
  EXPECT_EQ(parms.SerialBaud, 9600);
  EXPECT_EQ(std::string(parms.SerialDevice, 5), "COM1 ");
}

TEST_F(TransportStanzaTest, NetbiosLocalName) {
  WriteQmIni("");
  // The sources of the name are tried one at a time: first only YKNAME, then only LOCALNAME, then
  // neither.
  ASSERT_EQ(setenv("YKNAME", "MYNAME", 1), 0);
  ccxConvParms parms = Parms(rrxTT_NETBIOS);
  ASSERT_EQ(Parse(&parms), 0u);
  EXPECT_EQ(PaddedTextOf(parms.NetbiosLocalName, 264), "MYNAME");
  EXPECT_EQ(parms.NetbiosLocalName[263], ' ');
  EXPECT_EQ(parms.NetbiosAdapter, 0);
  EXPECT_EQ(parms.NetbiosNames, 1);
  EXPECT_EQ(parms.NetbiosSessions, 3);
  EXPECT_EQ(parms.NetbiosCommands, 3);
  EXPECT_EQ(TextOf(parms.Library1, 16), "netapi32");

  unsetenv("YKNAME");
  WriteQmIni("NETBIOS:\nLOCALNAME=FROMINI\nNUMSESS=9\n");
  parms = Parms(rrxTT_NETBIOS);
  ASSERT_EQ(Parse(&parms), 0u);
  EXPECT_EQ(PaddedTextOf(parms.NetbiosLocalName, 264), "FROMINI");
  EXPECT_EQ(parms.NetbiosSessions, 9);

  WriteQmIni("NETBIOS:\nNUMSESS=9\n");
  parms = Parms(rrxTT_NETBIOS);
  // The local name has no default, so without it the parse fails, and as after a refused token the
  // remaining defaults are left out.
  EXPECT_EQ(Parse(&parms), rrcE_NO_LISTENER_NAME);
  EXPECT_STREQ(work_.Error.Text1, "NETBIOS");
  EXPECT_EQ(parms.NetbiosCommands, -1);
}

TEST_F(TransportStanzaTest, Lu62AndSpxStanzas) {
  WriteQmIni("LU6.2:\nTPNAME=MYTP\nLOCALLU=LU1\n");
  ccxConvParms parms = Parms(rrxTT_LU62);
  ASSERT_EQ(Parse(&parms), 0u);
  EXPECT_EQ(PaddedTextOf(parms.TpName, 64), "MYTP");
  EXPECT_EQ(PaddedTextOf(parms.LocalLu, 264), "LU1");
  EXPECT_EQ(TextOf(parms.Library1, 16), "wcpic32");
  // LIBRARY2 gets no default name; 0xFF in the first byte marks it as not given. The cast is
  // needed because a signed char would compare as -1.
  EXPECT_EQ(static_cast<uint8_t>(parms.Library2[0]), 0xFF);

  // A failing LU 6.2 stanza still gets its LIBRARY1 default.
  WriteQmIni("LU62:\nBOGUS=1\n");
  parms = Parms(rrxTT_LU62);
  // "LU62:" is accepted beside "LU6.2:", or BOGUS would not have been reached and refused.
  EXPECT_EQ(Parse(&parms), rrcE_UNEXPECTED_TOKEN);
  EXPECT_EQ(TextOf(parms.Library1, 16), "wcpic32");

  rrxPrepareWorkArea(&work_, -1);
  WriteQmIni("SPX:\nSOCKET=1F00\nKEEPALIVE=Y\nLIBRARY2=more\n");
  parms = Parms(rrxTT_SPX);
  ASSERT_EQ(Parse(&parms), 0u);
  // SOCKET is read as hexadecimal digits without a prefix, unlike the decimal PORT of TCP.
  EXPECT_EQ(parms.SpxSocket, 0x1F00);
  EXPECT_EQ(parms.SpxBoard, 0);
  EXPECT_EQ(parms.SpxKeepAlive, 1);
  EXPECT_EQ(TextOf(parms.Library1, 16), "wsock32");
  EXPECT_EQ(TextOf(parms.Library2, 16), "more");

  WriteQmIni("");
  parms = Parms(rrxTT_SPX);
  ASSERT_EQ(Parse(&parms), 0u);
  EXPECT_EQ(parms.SpxSocket, 0x5E86);
  EXPECT_EQ(parms.SpxKeepAlive, 0);
}

TEST_F(TransportStanzaTest, AnUnknownTransportIsRefused) {
  ccxConvParms parms = Parms(9);
  EXPECT_EQ(Parse(&parms), rrcE_NO_PROTOCOL_SPECIFIED);
  EXPECT_EQ(work_.Error.ReturnCode, rrcE_NO_PROTOCOL_SPECIFIED);
}

}  // namespace
