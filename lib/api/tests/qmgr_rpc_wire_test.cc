// The attribute arrays of the wire form: what a server accepts is bounded by
// the bytes that arrived, and what a client gets back lands where it asked.
#include <gtest/gtest.h>

#include <cstring>

#include "lib/api/qmgr_rpc_wire.h"

namespace yk::qmgr_rpc {
namespace {

// Each row gives the selector, integer and character counts, the presence bits and the number of
// bytes that arrive. An array claims bytes when its bit is set and its count is positive: 4 for
// each selector or integer, 1 for each character. The claims must use up the bytes exactly; the
// full row claims 2 * 4 + 2 * 4 + 5 = 21.
TEST(AttrArrays, ServerAcceptsOnlyArraysThatMatchTheBytes) {
  struct Case {
    const char* what;
    AttrCounts counts;
    size_t bytes;
    bool accepted;
  } const cases[] = {
      {"nothing", {0, 0, 0, 0}, 0, true},
      {"all three", {2, 2, 5, kSelectorsPresent | kIntegersPresent | kCharactersPresent}, 8 + 8 + 5, true},
      {"absent arrays send nothing whatever their counts", {9, 9, 9, 0}, 0, true},
      {"negative counts size nothing", {-1, -5, -7, kSelectorsPresent | kIntegersPresent | kCharactersPresent},
       0, true},
      {"too few bytes", {3, 0, 0, kSelectorsPresent}, 8, false},
      {"huge count", {0x7fffffff, 0, 0, kSelectorsPresent}, 16, false},
      {"huge character length", {0, 0, 0x7fffffff, kCharactersPresent}, 16, false},
      {"bytes left over", {1, 0, 0, kSelectorsPresent}, 5, false},
      {"unknown presence bit", {0, 0, 0, 0x80}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The bytes are all zero, so the rows differ only in counts, bits and length.
    const std::vector<std::byte> bytes(c.bytes);
    WireReader reader(bytes);
    ReceivedAttrArrays arrays;
    EXPECT_EQ(GetAttrArrays(reader, c.counts, &arrays), c.accepted);
  }
}

TEST(AttrArrays, ErrorArrayFollowsTheSelectorsThatArrived) {
  // Twelve bytes hold just the 3 selectors of 4 bytes. The error array is marked present but
  // nothing is sent for it: its 3 entries follow from the selector count.
  const AttrCounts counts{3, 0, 0, kSelectorsPresent | kErrorsPresent};
  std::vector<std::byte> bytes(12);
  WireReader reader(bytes);
  ReceivedAttrArrays arrays;
  ASSERT_TRUE(GetAttrArrays(reader, counts, &arrays));
  EXPECT_EQ(arrays.errors.size(), 3u);
  AttrArrays view = arrays.View();
  EXPECT_NE(view.errors, nullptr);
  EXPECT_EQ(view.integers, nullptr);  // absent stays null for the kernel
}

// Call threads decode at once: a present empty array of one call must not
// be the storage the kernel writes for another.
TEST(AttrArrays, EmptyPresentArraysAreEachCallsOwn) {
  // With all counts 0, no length tells the arrays of the two calls apart, only their addresses do.
  // Both results must stay alive together, or equal addresses could come from reused storage.
  const AttrCounts counts{0, 0, 0, kSelectorsPresent | kIntegersPresent | kCharactersPresent | kErrorsPresent};
  ReceivedAttrArrays first, second;
  const std::vector<std::byte> none;
  WireReader first_reader(none), second_reader(none);
  ASSERT_TRUE(GetAttrArrays(first_reader, counts, &first));
  ASSERT_TRUE(GetAttrArrays(second_reader, counts, &second));
  const AttrArrays a = first.View();
  const AttrArrays b = second.View();
  ASSERT_NE(a.integers, nullptr);
  ASSERT_NE(a.characters, nullptr);
  EXPECT_NE(a.integers, b.integers);
  EXPECT_NE(a.selectors, b.selectors);
  EXPECT_NE(a.errors, b.errors);
  EXPECT_NE(a.characters, b.characters);
}

TEST(AttrArrays, InquireRoundTripWritesOnlyTheCallersArrays) {
  int32_t selectors[2] = {3, 2};
  int32_t integers[2] = {-1, -1};
  char characters[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
  // The client offers 4 of its 6 characters; the last two x's would show a write past the offered
  // length.
  AttrArrays client{2, selectors, 2, integers, 4, characters, nullptr};
  const AttrCounts counts = CountsOf(client, false);

  std::vector<std::byte> request;
  WireWriter writer(request);
  PutAttrArrays(writer, counts, client);
  WireReader reader(request);
  ReceivedAttrArrays server;
  ASSERT_TRUE(GetAttrArrays(reader, counts, &server));
  EXPECT_EQ(server.selectors, (std::vector<int32_t>{3, 2}));
  // Takes the kernel's place: the answers go into the server's own arrays, 2 integers and 4
  // characters as the client asked.
  server.integers = {17, 850};
  std::memcpy(server.characters.data(), "ABCD", 4);

  std::vector<std::byte> reply;
  WireWriter reply_writer(reply);
  PutAttrOutputs(reply_writer, server, true, false);
  WireReader reply_reader(reply);
  // The results go through the pointers in client, so they show up in the local arrays checked
  // below.
  ASSERT_TRUE(GetAttrOutputs(reply_reader, counts, client, true, false));
  EXPECT_EQ(integers[0], 17);
  EXPECT_EQ(integers[1], 850);
  EXPECT_EQ(std::string(characters, 6), "ABCDxx");

  // A reply that is one byte short is refused.
  reply.pop_back();
  WireReader short_reader(reply);
  EXPECT_FALSE(GetAttrOutputs(short_reader, counts, client, true, false));
}

}  // namespace
}  // namespace yk::qmgr_rpc
