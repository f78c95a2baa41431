/*
 * Exercises how the execution layer shares one probe between several client sessions, with a fake
 * probe that counts calls and returns chosen errors. Sessions are created, bound to a slot and
 * then used for connect, init, list and disconnect calls. The tests follow what one session's
 * failure, reset or departure means for the others on the same slot, and each frees its sessions
 * at the end.
 */
#include <gtest/gtest.h>

#include "zan/include/ZanPackets.h"
#include "zan/server/ZsExecLayer.h"
#include "zan/server/tests/FakeSel.h"

namespace {

struct Layer : ::testing::Test {
  // Declared before the layer, which is given its address, so the probe is built first and
  // destroyed last.
  FakeSel probe;
  CZsExecLayerDevice layer{nullptr, {&probe}};
  uint8_t request[ZAN_MAX_PACKET_SIZE];
  uint8_t reply[ZAN_MAX_PACKET_SIZE];

  zan_session* Session(uint8_t conn, uint8_t port_type = ZAN_PORT_JTAG, uint8_t index = 0) {
    zan_session* s = layer.NewSession(zan_client_info{}, conn);
    layer.BindSession(s, port_type, index);
    return s;
  }
  // A list reading 4 bytes at 0; returns the list error word.
  zan_error_word ReadList(zan_session* s, uint32_t control = 0) {
    zan_list_builder b(request, sizeof request, {s->connection, 1, 0, 0, control});
    b.Add({ZAN_TRA_R, 0, 4, 0, nullptr, 0});
    const size_t n = b.Finish();
    zan_error_word e = 0;
    layer.ExecuteList(s, request, n, reply, sizeof reply, e);
    return e;
  }
};

}  // namespace

TEST_F(Layer, SessionsNeedInitialisedSlotsAndAValidPort) {
  zan_session* early = Session(1);
  EXPECT_EQ(early->slot, nullptr);  // before the broker's identification
  layer.InitSlots();
  zan_session* dummy_one = Session(2, ZAN_PORT_DUMMY_DEVICE, 1);
  EXPECT_EQ(dummy_one->slot, nullptr);
  // With a single probe, index 0 is the only JTAG port, so index 1 binds to nothing.
  zan_session* beyond = Session(3, ZAN_PORT_JTAG, 1);
  EXPECT_EQ(beyond->slot, nullptr);
  zan_session* usb = Session(4, ZAN_PORT_USB, 0);
  EXPECT_EQ(usb->slot, nullptr);
  zan_device_info info;
  zan_error_word e = 0;
  layer.ConnectToDevice(beyond, 0, info, e);
  EXPECT_EQ(e, ZAN_ERR_PORT_ACCESS);
  EXPECT_EQ(ReadList(beyond), ZAN_ERR_PORT_ACCESS);
  // Both calls were refused before they reached the probe.
  EXPECT_EQ(probe.reads, 0);
  zan_session* good = Session(5);
  EXPECT_EQ(good->slot, &layer.device_record(0));
  EXPECT_EQ(layer.device_record(0).session_count, 1u);
  // Freeing a session without a slot must not touch the count: five sessions go, and it falls just
  // from 1 to 0.
  for (auto* s : {early, dummy_one, beyond, usb, good}) layer.FreeSession(s);
  EXPECT_EQ(layer.device_record(0).session_count, 0u);
}

TEST_F(Layer, FatalFailureIsReportedOnceToEveryOtherSession) {
  layer.InitSlots();
  zan_session* a = Session(1);
  zan_session* b = Session(2);
  probe.next_error = ZAN_ERR_FATAL | ZAN_ERR_DEVICE_ACCESS;
  EXPECT_EQ(ReadList(a), ZAN_ERR_FATAL | ZAN_ERR_DEVICE_ACCESS);
  const int reads = probe.reads;
  EXPECT_EQ(ReadList(b), ZAN_ERR_FATAL | ZAN_ERR_DEVICE_ACCESS);
  EXPECT_EQ(probe.reads, reads);  // the gate answered without the device
  EXPECT_EQ(ReadList(b), 0u);
  // This session had the error as the answer to its own list, so no second report is owed to it.
  EXPECT_EQ(ReadList(a), 0u);
  layer.FreeSession(a);
  layer.FreeSession(b);
}

TEST_F(Layer, DisconnectReachesTheDeviceOnlyForTheLastSession) {
  layer.InitSlots();
  zan_session* a = Session(1);
  zan_session* b = Session(2);
  zan_error_word e = 0;
  layer.DisconnectDevice(a, e);
  EXPECT_EQ(e, 0u);
  EXPECT_EQ(probe.disconnects, 0);
  // Once a is freed, b is the only session left on the slot, and its disconnect goes through to
  // the probe.
  layer.FreeSession(a);
  layer.DisconnectDevice(b, e);
  EXPECT_EQ(probe.disconnects, 1);
  layer.FreeSession(b);
}

TEST_F(Layer, ResetOfOneSessionReachesAnotherThatAsks) {
  layer.InitSlots();
  zan_session* a = Session(1);
  zan_session* b = Session(2);
  zan_device_info info;
  zan_error_word e = 0;
  layer.ConnectToDevice(b, 0, info, e);
  probe.next_error = ZAN_ERR_DEVICE_RESET;
  e = 0;
  layer.InitDevice(a, ZAN_DIO_RESET, nullptr, e);
  EXPECT_EQ(e, 0u);  // init clears the reset from its own reply
  // The list succeeds and the reset stays pending, so a session that asks later still learns of
  // it.
  EXPECT_EQ(ReadList(b), 0u);  // not asked for
  EXPECT_EQ(ReadList(b, ZAN_LIST_CONTROL_REPORT_RESET), ZAN_ERR_DEVICE_RESET);
  EXPECT_EQ(ReadList(b, ZAN_LIST_CONTROL_REPORT_RESET), 0u);  // once
  // A reset reported by a list stays in that list's error.
  probe.next_error = ZAN_ERR_DEVICE_RESET;
  EXPECT_EQ(ReadList(a), ZAN_ERR_DEVICE_RESET);
  layer.FreeSession(a);
  layer.FreeSession(b);
}
