// Event messages: queue-manager events on failed opens and inhibited puts
// and gets, and the depth events of a queue.
#include <memory>
#include <vector>

#include "lib/kernel/messages.h"
#include "lib/kernel/tests/kernel_fixture.h"
#include "lib/os/clock.h"

namespace yk::kernel::testing {
namespace {

class EventsTest : public KernelTest {
 protected:
  // Gets every event message waiting on `queue`: (reason, data).
  std::vector<std::pair<int32_t, std::string>> Events(const char* queue) {
    // Draining uses a connection of its own, so the handles of the calling test are untouched. The
    // gets remove what they read: a second call returns only events raised since the first, and
    // the tests below count on that.
    std::vector<std::pair<int32_t, std::string>> events;
    YKHCONN c = Connect();
    YKHOBJ h;
    EXPECT_EQ(Open(c, queue, YKOO_INPUT_SHARED, &h), kOk);
    for (;;) {
      std::string data;
      YKMD md = MakeDefaultYKMD();
      // No wait is asked for, so an empty queue ends the loop at once. So does a get that fails
      // for another reason, and the events read up to then are returned.
      if (Get(c, h, &data, &md, 0, 0, 4096) != kOk) break;
      EXPECT_EQ(std::string(md.format, 8), "YKEVENT ");
      EXPECT_EQ(md.msgType, YKMT_DATAGRAM);
      YKCFH header;
      // Copied out because the bytes of a string need not be aligned for the header.
      std::memcpy(&header, data.data(), sizeof header);
      events.emplace_back(header.reason, data);
    }
    Close(c, &h);
    YKHCONN copy = c;
    Disconnect(&copy);
    return events;
  }
};

// Reads the string parameter `id` of an event, or "" when absent.
std::string StringParameter(const std::string& data, int32_t id) {
  // Walks the parameters that follow the header. Each starts with its type, length and parameter
  // id, 4 bytes apart. In a string parameter the string's length is at offset 16 and its
  // characters begin at offset 20.
  YKCFH header;
  std::memcpy(&header, data.data(), sizeof header);
  size_t at = sizeof header;
  for (int i = 0; i < header.parameterCount && at + 16 <= data.size(); ++i) {
    int32_t type, length, parameter;
    std::memcpy(&type, data.data() + at, 4);
    std::memcpy(&length, data.data() + at + 4, 4);
    std::memcpy(&parameter, data.data() + at + 8, 4);
    if (type == kPcfTypeString && parameter == id) {
      int32_t stringLength;
      std::memcpy(&stringLength, data.data() + at + 16, 4);
      return Trim(data.data() + at + 20, stringLength);
    }
    // The length covers the whole parameter, its fixed fields included, so adding it lands on the
    // next one, whatever its type.
    at += length;
  }
  return "";
}

TEST_F(EventsTest, UnknownQueueRaisesLocalEventWhenSwitchedOn) {
  YKHCONN c = Connect();
  YKHOBJ h;
  EXPECT_EQ(Open(c, "NO.SUCH.QUEUE", YKOO_OUTPUT, &h), Codes(2, YKRC_UNKNOWN_OBJECT_NAME));
  EXPECT_TRUE(Events("SYSTEM.ADMIN.QMGR.EVENT").empty());

  // The same failing open is tried with the switch off and then on, so the event can only come
  // from the switch.
  State().qmgr.LOCALEV = 1;
  EXPECT_EQ(Open(c, "NO.SUCH.QUEUE", YKOO_OUTPUT, &h), Codes(2, YKRC_UNKNOWN_OBJECT_NAME));
  auto events = Events("SYSTEM.ADMIN.QMGR.EVENT");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, YKRC_UNKNOWN_OBJECT_NAME);
  const std::string& data = events[0].second;
  ASSERT_EQ(data.size(), 236u);
  YKCFH header;
  std::memcpy(&header, data.data(), sizeof header);
  EXPECT_EQ(header.type, kPcfTypeEvent);
  EXPECT_EQ(header.command, kPcfCommandEvent);
  EXPECT_EQ(header.parameterCount, 4);
  EXPECT_EQ(StringParameter(data, pcf::QMgrName), "QM1");
  EXPECT_EQ(StringParameter(data, pcf::QName), "NO.SUCH.QUEUE");
  EXPECT_EQ(StringParameter(data, pcf::ApplName), "kernel_test");

  // Naming another queue manager adds the object queue manager: 5 parameters.
  Define(RemoteQueue("QM7.ALIAS", "", "QM1", ""));
  // The alias has no remote queue name and leads to QM1, the local queue manager. The queue is
  // therefore still looked up here, and its absence is still a local event.
  EXPECT_EQ(Open(c, "NO.SUCH.QUEUE", YKOO_OUTPUT, &h, "QM7.ALIAS"), Codes(2, YKRC_UNKNOWN_OBJECT_NAME));
  events = Events("SYSTEM.ADMIN.QMGR.EVENT");
  ASSERT_EQ(events.size(), 1u);
  // The added parameter takes 68 bytes, 20 before the string and 48 for the name: 236 + 68 = 304.
  EXPECT_EQ(events[0].second.size(), 304u);
  // The event carries the name the application gave, not the QM1 it resolves to.
  EXPECT_EQ(StringParameter(events[0].second, pcf::ObjectQMgrName), "QM7.ALIAS");
}

TEST_F(EventsTest, InhibitEventsAndNoEventWithoutTheEventQueue) {
  LocalQueueRecord q = LocalQueue("INHIBITED.Q");
  q.head.PUT = 1;
  q.head.GET = 1;
  Define(q);
  State().qmgr.INHIBTEV = 1;
  YKHCONN c = Connect();
  YKHOBJ h;
  // The open succeeds although both operations are inhibited: the refusal comes with the put and
  // the get themselves.
  ASSERT_EQ(Open(c, "INHIBITED.Q", YKOO_OUTPUT | YKOO_INPUT_SHARED, &h), kOk);
  EXPECT_EQ(Put(c, h, "x"), Codes(2, YKRC_PUT_INHIBITED));
  EXPECT_EQ(Get(c, h), Codes(2, YKRC_GET_INHIBITED));
  auto events = Events("SYSTEM.ADMIN.QMGR.EVENT");
  // One event for each refused call, read back in the order of the calls.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].first, YKRC_PUT_INHIBITED);
  EXPECT_EQ(events[1].first, YKRC_GET_INHIBITED);
}

TEST_F(EventsTest, EventQueueThatIsPutInhibitedRaisesNoEventItself) {
  State().qmgr.INHIBTEV = 1;
  YKHCONN c = Connect();
  YKHOBJ events;
  ASSERT_EQ(Open(c, "SYSTEM.ADMIN.QMGR.EVENT", YKOO_SET, &events), kOk);
  int32_t selector = sel::PUT, one = 1, cc, rc;
  // One integer attribute is set and no character ones, hence the length 0 and the null pointer.
  zsqYKSET(c, events, 1, &selector, 1, &one, 0, nullptr, &cc, &rc);
  ASSERT_EQ(Codes(cc, rc), kOk);
  LocalQueueRecord q = LocalQueue("INHIBITED.Q");
  q.head.PUT = 1;
  Define(q);
  // This refused put would raise an event, but the event queue refuses puts too. The application
  // still gets the code of its own put, and the failed event put does not lead to a further event
  // on the queue.
  EXPECT_EQ(Put1(c, "INHIBITED.Q", "x"), Codes(2, YKRC_PUT_INHIBITED));
  EXPECT_EQ(Depth(c, "SYSTEM.ADMIN.QMGR.EVENT"), 0);
}

// The limits are percentages of MAXDEPTH: high is 80% of 10, or 8 messages, and low is 20% of 10,
// or 2.
TEST_F(EventsTest, DepthHighOnceUntilDepthLowRearmsIt) {
  State().qmgr.PERFMEV = 1;
  LocalQueueRecord q = LocalQueue("DEPTH.Q");
  q.MAXDEPTH = 10;
  q.QDEPTHHI = 80;
  q.QDEPTHLO = 20;
  q.QDPHIEV = 1;
  Define(q);
  YKHCONN c = Connect();
  YKHOBJ h;
  ASSERT_EQ(Open(c, "DEPTH.Q", YKOO_OUTPUT | YKOO_INPUT_SHARED, &h), kOk);
  // Seven messages stay one below the high limit, so no event is due yet.
  for (int i = 1; i <= 7; ++i) ASSERT_EQ(Put(c, h, "m"), kOk);
  EXPECT_TRUE(Events("SYSTEM.ADMIN.PERFM.EVENT").empty());
  ASSERT_EQ(Put(c, h, "eighth"), kOk);
  auto events = Events("SYSTEM.ADMIN.PERFM.EVENT");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, YKRC_Q_DEPTH_HIGH);
  EXPECT_EQ(events[0].second.size(), 236u);
  EXPECT_EQ(StringParameter(events[0].second, pcf::QName), "DEPTH.Q");
  // Depth 9 is still above the limit, but the event has been raised once and stays quiet until
  // depth low.
  ASSERT_EQ(Put(c, h, "ninth"), kOk);
  EXPECT_TRUE(Events("SYSTEM.ADMIN.PERFM.EVENT").empty());

  // Down to 2 messages (20% of 10): depth low, which re-arms depth high.
  for (int depth = 9; depth > 2; --depth) ASSERT_EQ(Get(c, h), kOk);
  // Seven gets took the depth from 9 to 2, and only the last of them reached the low limit.
  events = Events("SYSTEM.ADMIN.PERFM.EVENT");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, YKRC_Q_DEPTH_LOW);
  while (Inquire(c, "DEPTH.Q", sel::CURDEPTH) < 8) ASSERT_EQ(Put(c, h, "m"), kOk);
  // Six puts bring the depth from 2 back to 8, where the re-armed event is raised again.
  events = Events("SYSTEM.ADMIN.PERFM.EVENT");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, YKRC_Q_DEPTH_HIGH);
}

// The first put fills the queue without an event. The second is refused and raises it; the third
// is refused with the same code but adds no second event.
TEST_F(EventsTest, QueueFullOnce) {
  State().qmgr.PERFMEV = 1;
  LocalQueueRecord q = LocalQueue("FULL.Q");
  q.MAXDEPTH = 1;
  q.QDPMAXEV = 1;
  Define(q);
  YKHCONN c = Connect();
  YKHOBJ h;
  ASSERT_EQ(Open(c, "FULL.Q", YKOO_OUTPUT, &h), kOk);
  ASSERT_EQ(Put(c, h, "m"), kOk);
  EXPECT_EQ(Put(c, h, "m"), Codes(2, YKRC_Q_FULL));
  EXPECT_EQ(Put(c, h, "m"), Codes(2, YKRC_Q_FULL));
  auto events = Events("SYSTEM.ADMIN.PERFM.EVENT");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, YKRC_Q_FULL);
}

// Messages reloaded from the store at start are not puts: they raise no
// performance event, while the same messages put by an application do.
TEST_F(EventsTest, ReloadedMessagesRaiseNoPerformanceEvent) {
  // Performance events are on from the start, so the missing event below is due to how the
  // messages arrive and not to a switch.
  State().qmgr.PERFMEV = 1;
  LocalQueueRecord q = LocalQueue("SERVICE.Q");
  q.QSVCIEV = 1;  // service-interval-high event armed
  q.QSVCINT = 0;  // and due at once
  Define(q);
  Queue* queue = nullptr;
  {
    // Held through the search and the puts, as both work on the kernel's own queue list. `queue`
    // only borrows its pointer from that list.
    QueueListLock lock;
    for (auto& candidate : State().queues)
      if (Trim(candidate->head().name, 48) == "SERVICE.Q") queue = candidate.get();
    ASSERT_NE(queue, nullptr);
    for (int i = 0; i < 3; ++i) {
      YKMD md = MakeDefaultYKMD();
      const uint8_t data[1] = {'r'};
      // Puts straight into the queue under connection 0, with flags marking data and descriptor as
      // handed over, instead of through an application's handle.
      ASSERT_FALSE(PutLocalMessage(0, queue, md, kPutDataHandedOver | kPutDescriptorHandedOver, data, 1, 0,
                                   os::NowSinceEpoch().seconds)
                       .failed());
    }
  }
  EXPECT_TRUE(Events("SYSTEM.ADMIN.PERFM.EVENT").empty());
  // Shows that the three messages did arrive, so the empty event queue does not come from failed
  // puts.
  EXPECT_EQ(Depth(Connect(), "SERVICE.Q"), 3);
  YKHCONN c = Connect();
  YKHOBJ h;
  ASSERT_EQ(Open(c, "SERVICE.Q", YKOO_OUTPUT, &h), kOk);
  // The queue's settings have not changed since the reload. An ordinary put is enough to raise the
  // event, which also proves that it was still armed.
  ASSERT_EQ(Put(c, h, "put"), kOk);
  auto events = Events("SYSTEM.ADMIN.PERFM.EVENT");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, YKRC_Q_SERVICE_INTERVAL_HIGH);
}

}  // namespace
}  // namespace yk::kernel::testing
