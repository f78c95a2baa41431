// A QVY library for the handler tests: every export of the table (one can be left out with
// QVY_TEST_OMIT_TRACE or QVY_TEST_OMIT_ITRAPS) over a small memory of 32-bit words.
#include <cstdint>

namespace {

uint32_t g_qvyTestMemory[16];

int QvyTestStub() { return 0; }

}  // namespace

#define QVY_TEST_STUB(name) \
  extern "C" int name() { return QvyTestStub(); }

QVY_TEST_STUB(qvy_auto_configure)
QVY_TEST_STUB(qvy_break)
QVY_TEST_STUB(qvy_change_mode)
QVY_TEST_STUB(qvy_close)
QVY_TEST_STUB(qvy_com_receive)
QVY_TEST_STUB(qvy_com_request)
QVY_TEST_STUB(qvy_com_send)
QVY_TEST_STUB(qvy_exit)
QVY_TEST_STUB(qvy_info)
QVY_TEST_STUB(qvy_init)
QVY_TEST_STUB(qvy_open)
QVY_TEST_STUB(qvy_read_block)
QVY_TEST_STUB(qvy_supervisor)
#ifndef QVY_TEST_OMIT_TRACE
QVY_TEST_STUB(qvy_trace)
#endif
QVY_TEST_STUB(qvy_write_block)
QVY_TEST_STUB(qvy_inject_command_short)
QVY_TEST_STUB(qvy_inject_command_long)
QVY_TEST_STUB(qvy_set_ip)
QVY_TEST_STUB(qvy_get_ip)
QVY_TEST_STUB(qvy_itrap)
#ifndef QVY_TEST_OMIT_ITRAPS
QVY_TEST_STUB(qvy_itraps)
#endif
QVY_TEST_STUB(qvy_pec_transfer_word)
QVY_TEST_STUB(qvy_pec_transfer_byte)
QVY_TEST_STUB(qvy_trace_address)
QVY_TEST_STUB(qvy_trace_register)

// Word accesses (width 0) at word-aligned addresses of the memory; anything else fails.
extern "C" int qvy_read(uint32_t address, uint32_t* value, uint32_t width, uint32_t, uint32_t) {
  if (width != 0 || address % 4 != 0 || address / 4 >= 16 || !value) return 1;
  *value = g_qvyTestMemory[address / 4];
  return 0;
}

extern "C" int qvy_write(uint32_t address, uint32_t value, uint32_t width, uint32_t, uint32_t, uint32_t) {
  if (width != 0 || address % 4 != 0 || address / 4 >= 16) return 1;
  g_qvyTestMemory[address / 4] = value;
  return 0;
}
