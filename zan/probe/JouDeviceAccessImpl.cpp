/*
 * Carries out the abstract probe operations on one transport object, which is either an FTDI
 * channel or the HDL simulator. Opening creates the transport. Detection or attaching then settles
 * kind_, swd_ and uart_, which decide how pins, scans and telegrams are encoded. hwPins_ and
 * hwDir_ are shadow copies of what the probe is told to drive, so pin changes start from them.
 * Work is queued between BeginBatch and Execute. A list of skip marks runs parallel to the
 * telegram and SWD answers, and lets the readers pass over replies to telegrams that the class
 * added itself.
 */
#include "zan/probe/JouDeviceAccessImpl.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

#include "platform/core/Time.h"
#include "zan/common/ZanDeviceFamily.h"
#include "zan/probe/JouBatch.h"
#include "zan/probe/JouPlaceholders.h"
#include "zan/probe/JqxDevAccHdlSim.h"
#include "zan/probe/JqxProbe.h"

namespace {

// Hardware pin word bits (bits 0..7 the MPSSE high byte, 8..15 the low byte).
constexpr uint32_t HW_RESET = 1u << 1;
constexpr uint32_t HW_AUX = 0xC0;          // model D's two auxiliary lines (bits 6, 7)
constexpr uint32_t HW_RELEASED = 1u << 12;  // the probe's lines released
constexpr uint32_t HW_SWD_UART = 1u << 14;
constexpr uint32_t HW_LED = 1u << 15;
constexpr uint32_t HW_CONNECTOR_QLK = 0x2000;  // read: high on a QLK connector

// Shifted in while an ID is read. ReadJtagId sends the same value as the bytes 83 AA AA AA, least
// significant first.
constexpr uint32_t kIdPattern = 0xAAAAAA83;
// The ID pattern come back one bit late: 0xAAAAAA83 << 1, cut to 32 bits, is 0x55555506. Bit 0 is
// whatever the single bit in the path held before, so 0x55555507 counts too. Such an answer means
// that the data went through a one-bit register and no ID was captured.
constexpr uint32_t kNoIdA = 0x55555506, kNoIdB = 0x55555507;
constexpr uint32_t kArmJtagDp = 0x4BA00477;

// Start values for one probe model, copied by SetModel. `second` becomes hwDir_, and either
// initQlk or initJtag becomes hwPins_, depending on the interface kind.
struct ModelRow {
  bool pinControl;
  uint32_t config, pinMask, readMask, outMask, outLevels, second, initQlk, initJtag;
};

// Every start word has hardware bits 15, 12 and 1 set: run LED off, lines released, device reset
// released. For example 0x9007 is 0x8000 | 0x1000 | 0x0007. The probe therefore stays passive
// until ApplyPins or QueuePins builds another word.
ModelRow Row(JouModel m) {
  switch (m) {
    case JouModel::A: return {false, 0xF0213101, 0x00203000, 0xF0211001, 0x2100, 0x2100, 0x2408, 0x9007, 0x9807};
    case JouModel::B: return {true, 0xF0213001, 0x00203001, 0xF0211001, 0x2000, 0x2000, 0x0408, 0x9006, 0x9807};
    case JouModel::C: return {true, 0xF0210107, 0x00200107, 0xF0210103, 0x0004, 0x0004, 0x0408, 0x9007, 0x9807};
    case JouModel::C2: return {true, 0xF0210307, 0x00200307, 0xF0210303, 0x0004, 0x0004, 0x0408, 0x9007, 0x9807};
    case JouModel::D: return {true, 0xF0213103, 0, 0xF0211103, 0x2003, 0x2001, 0x2408, 0x9016, 0x9817};
    case JouModel::Simulator:
      return {false, 0xF0213103, 0x00200103, 0xF0211103, 0x2003, 0x2001, 0, 0x9016, 0x9016};
    case JouModel::Other: break;
  }
  // An unknown model gets empty masks, so GetPinMasks offers no pins for it, while LED and reset
  // still start in their inactive state.
  return {false, 0, 0, 0, 0, 0, 0, 0x9002, 0x9802};
}

// The pin wiring: which abstract pin bit each probe model carries on which hardware pin bit,
// on the JTAG connector or on the QLK/XWP one. The simulator is wired as model D; model D's
// bit 26 and its fixed bits are handled apart.
enum : uint8_t { kWireA = 1, kWireB = 2, kWireC = 4, kWireC2 = 8, kWireD = 16, kWireOther = 32, kWireAll = 63 };
// The QLK entry stands for every kind other than JTAG, so XWP uses the same rows.
enum : uint8_t { kOnJtag = 1, kOnQlk = 2, kOnBoth = 3 };

// `abstract` and `hw` are bit numbers, while `models` and `interfaces` are sets of flags. A row
// counts only when both sets contain the current model and connector.
struct WireRow {
  uint8_t abstract, hw;
  uint8_t models;
  uint8_t interfaces;
};

// One hardware bit can mean different things: bit 8 carries abstract bit 31 on JTAG but 24 on QLK,
// and bit 0 is TRST on model C but user pin 9 on C2. ToHardware and FromHardware both walk this
// table, so a changed row alters driving and reading together.
constexpr WireRow kWiring[] = {
    {16, 1, kWireAll, kOnBoth},  // device reset line
    {21, 15, kWireAll, kOnBoth},  // run LED
    {24, 8, kWireAll, kOnQlk},
    {25, 9, kWireAll, kOnQlk},
    {31, 8, kWireAll, kOnJtag},
    {29, 9, kWireAll, kOnJtag},
    {30, 11, kWireAll, kOnJtag},
    {0, 14, kWireA | kWireC | kWireC2, kOnBoth},
    {0, 14, kWireB | kWireD, kOnJtag},
    {0, 3, kWireD, kOnQlk},
    {28, 0, kWireA | kWireC, kOnBoth},  // TRST
    {28, 0, kWireB | kWireD, kOnJtag},
    {9, 0, kWireC2, kOnBoth},
    {12, 2, kWireA | kWireB, kOnBoth},
    {12, 2, kWireD, kOnJtag},
    {13, 3, kWireA | kWireB, kOnBoth},
    {13, 3, kWireD, kOnJtag},
    {1, 2, kWireC | kWireC2, kOnBoth},
    {1, 2, kWireD, kOnQlk},
    {2, 3, kWireC | kWireC2, kOnBoth},
    {2, 1, kWireD, kOnQlk},
    {8, 13, kWireC | kWireC2, kOnBoth},
    {8, 0, kWireD, kOnQlk},
};

uint8_t WireModel(JouModel m) {
  switch (m) {
    case JouModel::A: return kWireA;
    case JouModel::B: return kWireB;
    case JouModel::C: return kWireC;
    case JouModel::C2: return kWireC2;
    case JouModel::D:
    case JouModel::Simulator: return kWireD;
    case JouModel::Other: break;
  }
  return kWireOther;
}

// Calls f(row) for each wiring row of a model on an interface.
template <class F>
void ForEachWire(JouModel m, uint32_t kind, F f) {
  const uint8_t model = WireModel(m);
  const uint8_t on = kind == JQX_IF_JTAG ? kOnJtag : kOnQlk;
  for (const WireRow& row : kWiring)
    if ((row.models & model) && (row.interfaces & on)) f(row);
}

// Takes `count` bits (at most 64) starting at bit `from`, least significant first, and returns
// them right-aligned. With the bytes 34 12, from 4 and count 8 give 0x23. Null data gives 0, which
// is how a read-only shift sends zeros.
uint64_t BitsOf(const uint8_t* data, uint32_t from, uint32_t count) {
  uint64_t v = 0;
  if (!data) return 0;
  for (uint32_t i = 0; i < count; ++i) v |= static_cast<uint64_t>((data[(from + i) / 8] >> ((from + i) % 8)) & 1) << i;
  return v;
}

uint8_t Lo(uint32_t v) { return static_cast<uint8_t>(v & 0xFF); }
uint8_t Hi(uint32_t v) { return static_cast<uint8_t>((v >> 8) & 0xFF); }

}  // namespace

// Close returns at once when there is no transport, so an object that was already closed is
// destroyed without touching the probe again.
CJouDeviceAccessImpl::~CJouDeviceAccessImpl() { Close(); }

// The upper 16 bits hold the USB vendor ID and the lower 16 the product ID, the same layout that
// OpenSimulator builds. A foreign vendor ends as Other whatever its product ID is. Model C is
// checked against a list because it has several product IDs.
JouModel CJouDeviceAccessImpl::ModelOf(uint32_t productId) {
  if (productId >> 16 != JQX_MAKER_VENDOR_ID) return JouModel::Other;
  const uint32_t pid = productId & 0xFFFF;
  if (pid == JOU_PID_MODEL_A) return JouModel::A;
  if (pid == JOU_PID_MODEL_B) return JouModel::B;
  if (pid == JOU_PID_MODEL_C2) return JouModel::C2;
  if (pid == JOU_PID_MODEL_D) return JouModel::D;
  for (uint32_t c : JOU_PID_MODEL_C)
    if (pid == c) return JouModel::C;
  return JouModel::Other;
}

// Abstract bits without a wire on this model and connector are dropped. Example for model A on
// JTAG: 0x10210000 has bits 28, 21 and 16, which land on hardware bits 0, 15 and 1 and give
// 0x8003.
uint32_t CJouDeviceAccessImpl::ToHardware(JouModel model, uint32_t kind, uint32_t word) {
  const bool dLike = model == JouModel::D || model == JouModel::Simulator;
  uint32_t hw = 0;
  ForEachWire(model, kind, [&](const WireRow& row) {
    // On model D's QLK and XWP wiring abstract bit 2 reads back from the reset line; the line
    // itself follows the reset bit (16) alone, so a test-mode level never holds the device in
    // or out of reset.
    if (dLike && kind != JQX_IF_JTAG && row.abstract == 2) return;
    if (word >> row.abstract & 1) hw |= 1u << row.hw;
  });
  // Model B carries abstract bit 26 on hardware bit 11 here, the bit that belongs to abstract bit
  // 30 on the JTAG connector. That is why it depends on the kind.
  if (model == JouModel::B && kind != JQX_IF_JTAG && (word >> 26 & 1)) hw |= 1u << 11;
  return hw;
}

// Hardware bits without a row, such as the auxiliary and released lines, do not show up in the
// result. One hardware bit may set two abstract ones: on model D with QLK, 0x0002 becomes 0x10004,
// which is the reset bit 16 and user pin 2.
uint32_t CJouDeviceAccessImpl::FromHardware(JouModel model, uint32_t kind, uint32_t hw) {
  uint32_t word = 0;
  ForEachWire(model, kind, [&](const WireRow& row) {
    if (hw >> row.hw & 1) word |= 1u << row.abstract;
  });
  return word;
}

// Replaces all model-dependent state at once but sends nothing. The new pin word reaches the probe
// only with the next pin write.
void CJouDeviceAccessImpl::SetModel(JouModel model, uint32_t kind) {
  const ModelRow r = Row(model);
  model_ = model;
  kind_ = kind;
  config_ = r.config;
  pinMask_ = r.pinMask;
  readMask_ = r.readMask;
  outMask_ = r.outMask;
  outLevels_ = r.outLevels;
  hwPins_ = kind == JQX_IF_JTAG ? r.initJtag : r.initQlk;
  hwDir_ = r.second;
  if (model == JouModel::Simulator) {
    hwDir_ = 0;
    AuxLinesFromLevels();
  }
}

// Takes ownership of a transport made elsewhere. The model, kind and pin words stay as SetModel
// left them, and the transport is not configured here.
void CJouDeviceAccessImpl::SetTransport(std::unique_ptr<CJqxDevAccFtdi> transport, uint32_t caps, uint32_t productId) {
  transport_ = std::move(transport);
  caps_ = caps;
  productId_ = productId;
}

// For these models ApplyPins clears the released bit and sets the SWD/UART bit to suit the mode,
// and a failed detection releases the lines again. On the other models ApplyPins sends hwPins_ as
// it stands.
bool CJouDeviceAccessImpl::PinControl() const {
  return model_ == JouModel::B || model_ == JouModel::C || model_ == JouModel::C2 || model_ == JouModel::D;
}

// The transport receives the addresses of the three mode members, not their values. The code that
// switches modes sets the members first and then calls this.
uint32_t CJouDeviceAccessImpl::ConfigureTransport() {
  const uint32_t st = transport_->Configure(&kind_, &swd_, &uart_);
  // The simulator has no probe lines to write; only the interface pointers count there.
  return IsSimulator() ? JQX_OK : st;
}

void CJouDeviceAccessImpl::AuxLinesFromLevels() {
  hwPins_ &= ~HW_AUX;
  hwDir_ &= ~0x0Cu;
  if (outLevels_ & 1)
    hwDir_ |= 0x08;  // line 3 an input
  else
    hwPins_ |= 0x80;
  if (outLevels_ & 2)
    hwDir_ |= 0x04;  // line 2 an input
  else
    hwPins_ |= 0x40;
}

// Runs as a batch of its own, so anything queued before is dropped. Call it only between batches,
// never while one is being built.
uint32_t CJouDeviceAccessImpl::WriteHardwarePins() {
  BeginBatch();
  uint32_t st = transport_->QueuePins(hwPins_, hwDir_);
  if (st != JQX_OK) return st;
  return Execute();
}

// Works once per opening or detection. pinsApplied_ is set only after the write succeeded, so a
// failed write is tried again on the next call.
uint32_t CJouDeviceAccessImpl::ApplyPins() {
  if (pinsApplied_) return JQX_OK;
  if (PinControl()) {
    hwPins_ &= ~HW_RELEASED;
    if (model_ == JouModel::D) AuxLinesFromLevels();
    if (swd_ || uart_)
      hwPins_ |= HW_SWD_UART;
    else
      hwPins_ &= ~HW_SWD_UART;
  }
  if (WriteHardwarePins() != JQX_OK) return JQX_E_PROBE;
  Sleep(2);
  pinsApplied_ = true;
  return JQX_OK;
}

// Builds the whole word anew from model, kind and mode instead of changing single bits, so nothing
// remains from an earlier interface. Model A on JTAG gives 0x8000 | 0x0002 | 0x0800 | 0x0005 =
// 0x8807, and with the released bit 0x9807, the same as its start word.
void CJouDeviceAccessImpl::RebuildHardwarePins() {
  const bool jtag = kind_ == JQX_IF_JTAG;
  uint32_t b = HW_LED | HW_RESET | (jtag ? 0x800u : 0u);
  switch (model_) {
    case JouModel::A: b |= 0x5; break;
    case JouModel::B: b = jtag ? 0x8807 : 0x8006; break;
    case JouModel::C:
    case JouModel::C2: b |= 0x2005; break;
    case JouModel::D:
    case JouModel::Simulator:
      if (jtag) {
        b |= 0x15;
      } else {
        // SWD selects hardware bit 5 (within 0x25) and the other modes bit 4 (within 0x15), the
        // same choice that QueuePins makes. The SWD/UART bit is needed for the UART and for SWD on
        // QLK, but stays clear for SWD over XWP.
        if (uart_)
          b = HW_LED | HW_SWD_UART | HW_RESET | (swd_ ? 0x25u : 0x15u);
        else if (swd_)
          b = (kind_ == JQX_IF_QLK ? HW_LED | HW_SWD_UART | HW_RESET : HW_LED | HW_RESET) | 0x25u;
        else
          b |= 0x15;
        b |= 0x40;
      }
      break;
    case JouModel::Other: break;
  }
  // Until ApplyPins has run the lines stay released, so rebuilding the word cannot start driving
  // the target by itself.
  if (!pinsApplied_) b |= HW_RELEASED;
  hwPins_ = b;
}

// ---- Open and close ----------------------------------------------------------------------------

uint32_t CJouDeviceAccessImpl::Open() {
  // Closing first releases the lines of a probe that is still open and frees its handle, which the
  // search below may need in order to open the same probe.
  Close();
  swd_ = uart_ = 0;
  pinsApplied_ = false;
  sampling_ = 6000000;
  DWORD chip = 0, id = 0;
  uint32_t caps = 0;
  zan_ecf_info record{};
  std::string serial;
  // The object's own earlier probe comes first, and the shared search runs only when that one
  // cannot be had.
  FT_HANDLE h = ReopenOwnProbe(&chip, &caps, &id, &record, &serial);
  if (!h) h = jqx_find_probe(&chip, &caps, &id, &record, &serial);
  if (!h) return JQX_E_PROBE;
  ownSerial_ = serial;
  ownChip_ = chip;
  caps_ = caps;
  productId_ = id;
  record_ = record;
  // A probe with several interfaces starts as QLK, then XWP, then JTAG. This is only a first
  // choice: DetectInterface looks at the connector when both JTAG and QLK are offered.
  const uint32_t kind = caps & JQX_IF_QLK ? JQX_IF_QLK : caps & JQX_IF_XWP ? JQX_IF_XWP : caps & JQX_IF_JTAG ? JQX_IF_JTAG : 0;
  SetModel(ModelOf(id), kind);
  jtagId_ = 0;
  clock_ = 0;
  auto transport = std::make_unique<CJqxDevAccFtdi>();
  uint32_t st = transport->Init(h, chip, record, serial, sink_);
  // The transport is stored before the status is checked, so the failure branch below can close it
  // and with it the handle.
  transport_ = std::move(transport);
  if (st == JQX_OK) st = ConfigureTransport();
  if (st != JQX_OK) {
    transport_->Close();
    transport_.reset();
    return st;
  }
  return JQX_OK;
}

FT_HANDLE CJouDeviceAccessImpl::ReopenOwnProbe(DWORD* chip, uint32_t* caps, DWORD* id, zan_ecf_info* record,
                                               std::string* serial) {
  // The probe this object had before (lost, or closed by the slot) is taken back by its serial
  // number. The shared search would not do: it passes over every probe for a second after any
  // slot found none, and it may hand this slot another probe.
  if (ownSerial_.empty()) return nullptr;
  // The outputs are written only on success, so after a failure the caller's search starts with
  // untouched values. If the channel cannot be configured, the port is cycled and the handle
  // closed, because an open handle would keep the search from opening this probe.
  FT_HANDLE h = nullptr;
  if (FT_OpenEx(ownSerial_.c_str(), FT_OPEN_BY_SERIAL_NUMBER, &h) != FT_OK) return nullptr;
  if (jqx_configure_channel(h, ownChip_) != FT_OK) {
    FT_CyclePort(h);
    FT_Close(h);
    return nullptr;
  }
  *chip = ownChip_;
  *caps = caps_;
  *id = productId_;
  *record = record_;
  *serial = ownSerial_;
  return h;
}

uint32_t CJouDeviceAccessImpl::OpenSimulator(const zan_sim_host& host) {
  Close();
  // With an empty serial number ReopenOwnProbe gives up at once, so a later Open does not go back
  // to the probe used before the simulator.
  ownSerial_.clear();
  turnaround_ = 34;
  productId_ = JQX_MAKER_VENDOR_ID << 16 | JOU_PID_MODEL_D;
  caps_ = JQX_IF_QLK;
  swd_ = uart_ = 0;
  pinsApplied_ = false;
  jtagId_ = 0;
  SetModel(JouModel::Simulator, JQX_IF_QLK);
  auto sim = std::make_unique<CJqxDevAccHdlSim>();
  // Close has already dropped the old transport, so a failed connection leaves the object without
  // one and later operations answer 0xE001.
  if (sim->Connect(host) != 0) return JQX_E_PROBE;
  transport_ = std::move(sim);
  ConfigureTransport();
  SetClock(1000);
  record_ = zan_ecf_info{};
  zan_set_text(record_.name, "HDL Simulator QLK");
  zan_set_text(record_.provider, ZAN_VENDOR_NAME);
  // At most the first 8 characters of the host name serve as serial number: "localhost" becomes
  // "localhos". strnlen also keeps the read inside those 8 bytes when no terminator comes earlier.
  zan_set_text(record_.serial, std::string_view(host.host, strnlen(host.host, 8)));
  record_.features = JQX_FEATURE_PRESENT | 0x00000003;
  return JQX_OK;
}

// Keeps the serial number, chip, capabilities, product ID and record, because ReopenOwnProbe needs
// them to take the same probe back. Received UART bytes and the mode flags are dropped.
void CJouDeviceAccessImpl::Close() {
  if (!transport_) return;
  // The probe's lines are released for whoever connects next; a lost probe just fails here.
  hwPins_ |= HW_RELEASED;
  WriteHardwarePins();
  transport_->Close();
  transport_.reset();
  pinsApplied_ = false;
  swd_ = uart_ = 0;
  received_.clear();
  receivedAt_ = 0;
}

uint32_t CJouDeviceAccessImpl::GetEcfInfo(zan_ecf_info* info) {
  *info = zan_ecf_info{};
  if (!transport_) return JQX_E_PROBE;
  *info = record_;
  if (IsSimulator()) return JQX_OK;
  uint32_t pins = 0;
  // The pin values are not used. The read only tests whether the probe still answers. A failed
  // read blanks the record, and the empty name then turns into the error status, as does a record
  // that never had a name.
  if (transport_->ReadPins(&pins) != JQX_OK) *info = zan_ecf_info{};
  if (!info->name[0]) return JQX_E_PROBE;
  // Bits 24 and 25 come from the stored record and the rest describes the present mode. The UART
  // is tested first because kind_ is XWP while it runs. SWD is reported as the interface kind
  // shifted left by 8: 0x200 for QLK and 0x400 for XWP.
  uint32_t word = JQX_FEATURE_PRESENT | (record_.features & 0x03000000);
  if (uart_)
    word |= 0x00010000;
  else if (kind_ == JQX_IF_JTAG)
    word |= 1;
  else if (kind_ == JQX_IF_QLK)
    word |= swd_ ? 0x200 : 2;
  else if (kind_ == JQX_IF_XWP)
    word |= swd_ ? 0x400 : 4;
  info->interface_word = word;
  return JQX_OK;
}

void CJouDeviceAccessImpl::GetVersions(uint8_t major[3], uint8_t minor[3]) {
  DWORD lib = 0, drv = 0;
  FT_GetLibraryVersion(&lib);
  // The driver version needs an open handle; without one the third pair stays 0. In both FTDI
  // version words bits 16-23 are the major and bits 8-15 the minor number, so 0x00030217 gives 3
  // and 2, and the build number is dropped.
  if (transport_ && transport_->Handle()) FT_GetDriverVersion(transport_->Handle(), &drv);
  major[0] = 5;
  minor[0] = 0;
  major[1] = static_cast<uint8_t>(lib >> 16);
  minor[1] = static_cast<uint8_t>(lib >> 8);
  major[2] = static_cast<uint8_t>(drv >> 16);
  minor[2] = static_cast<uint8_t>(drv >> 8);
}

// ---- Clock ---------------------------------------------------------------------------------------

uint32_t CJouDeviceAccessImpl::GetClock() {
  // XWP takes 4.5 samples per client clock, so 6000000 samples are reported as 1333333 Hz.
  // Rounding down gives exactly the client values that SetClock looks up.
  return kind_ == JQX_IF_XWP ? static_cast<uint32_t>(static_cast<uint64_t>(sampling_) * 10 / 45) : clock_;
}

// sampling_ keeps the requested rate while clock_ gets the rate that the divisor really yields.
// The caller must have checked that a transport exists.
uint32_t CJouDeviceAccessImpl::SetSampling(uint32_t hz) {
  sampling_ = hz;
  uint32_t d = 0;
  clock_ = transport_->ClockDivisor(hz, &d);
  return transport_->SetClock(hz, &d);
}

uint32_t CJouDeviceAccessImpl::SetClock(uint32_t hz) {
  if (!transport_) return JQX_E_PROBE;
  // Stored before any rounding and even if setting the clock fails later. Detection runs at its
  // own rates and the UART uses its own divisors, and both go back to this value afterwards.
  clientClock_ = hz;
  if (kind_ == JQX_IF_XWP) {
    static constexpr uint32_t kClient[] = {833333, 1111111, 1333333, 1666666, 2222222};
    static constexpr uint32_t kSampling[] = {3750000, 5000000, 6000000, 7500000, 10000000};
    // Only the five listed client clocks choose a new sampling rate. With any other value, 2000000
    // for example, the present rate is kept and programmed again without an error.
    for (size_t i = 0; i < 5; ++i)
      if (hz == kClient[i]) sampling_ = kSampling[i];
    return SetSampling(sampling_);
  }
  if (hz < 500) hz = 500;
  uint32_t d = 0;
  const uint32_t result = transport_->ClockDivisor(hz, &d);
  const uint32_t st = transport_->SetClock(hz, &d);
  // After a failure clock_ keeps the previous rate, because QueueDelay computes its clock counts
  // from it.
  if (st == JQX_OK) clock_ = result;
  return st;
}

// ---- Pins ------------------------------------------------------------------------------------------

void CJouDeviceAccessImpl::GetPinMasks(uint32_t* drivable, uint32_t* readable) {
  // On its QLK/XWP connector model B offers no pin to drive, and only the run LED (bit 21) can be
  // read.
  if (model_ == JouModel::B && kind_ != JQX_IF_JTAG) {
    *drivable = 0;
    *readable = 0x200000;
    return;
  }
  *drivable = outMask_ & pinMask_;
  *readable = readMask_ & pinMask_;
}

uint32_t CJouDeviceAccessImpl::GetPins(uint32_t* value, uint32_t* direction) {
  *value = *direction = 0xEEEEEEEE;
  if (!transport_) return JQX_E_PROBE;
  uint32_t hw = 0;
  // Only the values come from the probe. The direction word is the shadow in hwDir_, translated
  // through the same wiring.
  const uint32_t st = transport_->ReadPins(&hw);
  if (st != JQX_OK) return st;
  *value = FromHardware(model_, kind_, hw);
  *direction = FromHardware(model_, kind_, hwDir_);
  return JQX_OK;
}

// Answers from the shadow word without asking the probe, so it also works without a transport.
// ResetTap uses it to put the pins back after a TRST pulse.
uint32_t CJouDeviceAccessImpl::GetPinOutputs() { return FromHardware(model_, kind_, hwPins_) & readMask_; }

uint32_t CJouDeviceAccessImpl::SetPins(uint32_t word, int32_t newLevels, uint32_t* levels) {
  if (newLevels != -1) {
    // Level bits outside readMask_ are forced to 1, then everything is cut to outMask_. On model D
    // with masks 0xF0211103 and 0x2003, new levels of 0 give 0x2000: bit 13 stays set and both
    // auxiliary lines become driven. The levels change and are reported even when there is no
    // transport.
    outLevels_ = (~readMask_ | static_cast<uint32_t>(newLevels)) & outMask_;
    if (model_ == JouModel::D) AuxLinesFromLevels();
  }
  if (levels) *levels = outLevels_;
  if (!transport_) return JQX_E_PROBE;
  BeginBatch();
  const uint32_t st = QueuePins(word);
  if (st != JQX_OK) return st;
  return Execute();
}

uint32_t CJouDeviceAccessImpl::QueuePins(uint32_t word) {
  if (!transport_) return JQX_E_PROBE;
  // The abstract word has no place for the auxiliary lines, so their bits are carried over from
  // the shadow. Without that, each pin change would reset them.
  uint32_t hw = ToHardware(model_, kind_, word) | (hwPins_ & HW_AUX);
  if (model_ == JouModel::D || model_ == JouModel::Simulator) {
    if (kind_ == JQX_IF_JTAG) {
      hw |= 0x10;
    } else {
      if (uart_ || (swd_ && kind_ == JQX_IF_QLK)) hw |= HW_SWD_UART;
      // Abstract bit 26 has no row in the wiring for model D. Here it chooses between hardware
      // bits 5 and 4, and SWD always takes bit 5.
      hw |= (swd_ || (word >> 26 & 1)) ? 0x20 : 0x10;
    }
  }
  if (model_ == JouModel::A) hw |= HW_RELEASED;
  if (uart_) hw |= HW_SWD_UART;
  hwPins_ = hw;
  // No wiring row sets the released bit, so outside model A this word takes the lines over, and
  // ApplyPins must not follow with a second setup. The shadow is updated while queueing, so
  // several pin steps in one batch build on each other.
  pinsApplied_ = true;
  return transport_->QueuePins(hwPins_, hwDir_);
}

// ---- Batches -------------------------------------------------------------------------------------

void CJouDeviceAccessImpl::BeginBatch() {
  // Only the pending lists are cleared here. The lists that belong to the executed batch are
  // replaced by the next Execute.
  pendingSkips_.clear();
  pendingVgl_.clear();
  if (transport_) transport_->BeginBatch();
}

uint32_t CJouDeviceAccessImpl::Execute() {
  if (!transport_) return JQX_E_PROBE;
  const uint32_t st = transport_->Execute();
  // The lists move even when the transport failed, so the readers see the marks of this batch and
  // not those of an older one. A moved-from container has no guaranteed content, hence the
  // explicit clear.
  resultSkips_ = std::move(pendingSkips_);
  pendingSkips_.clear();
  resultVgl_ = std::move(pendingVgl_);
  pendingVgl_.clear();
  resultCursor_ = 0;
  return st;
}

// Takes out replies to telegrams that the class queued for its own purposes, such as the closing
// telegram 19 of a data shift. Two shifts in one batch give the marks 0, 1, 0, 1, and the caller
// should see only the zeros. If such a reply were left in the transport, every later result would
// be off by one. Its status is ignored.
void CJouDeviceAccessImpl::SkipAuto() {
  while (resultCursor_ < resultSkips_.size() && resultSkips_[resultCursor_]) {
    uint64_t ignored = 0;
    transport_->GetQlkReply(&ignored);
    ++resultCursor_;
  }
}

uint32_t CJouDeviceAccessImpl::QueueClock(uint32_t hz) {
  if (!transport_) return JQX_E_PROBE;
  // In XWP mode the interface clock is the sampling rate for replies, so a clock request inside a
  // batch is accepted but does nothing. Only the UART may change it.
  if (kind_ == JQX_IF_XWP && !uart_) return JQX_OK;
  // clock_ is not updated by this, so a QueueDelay later in the same batch still counts with the
  // clock set by SetClock.
  return transport_->QueueClock(hz, nullptr);
}

uint32_t CJouDeviceAccessImpl::QueueWaitClocks(uint32_t count) {
  if (!transport_) return JQX_E_PROBE;
  const bool line = kind_ == JQX_IF_XWP;
  // Counts above the transport's limit are split. The test comes last, so a count of 0 still
  // queues one wait of 0 clocks.
  do {
    const uint32_t n = std::min(count, CJqxDevAccFtdi::kMaxWaitClocks);
    const uint32_t st = transport_->QueueWaitClocks(n, line);
    if (st != JQX_OK) return st;
    count -= n;
  } while (count);
  return JQX_OK;
}

uint32_t CJouDeviceAccessImpl::QueueDelay(uint32_t us, bool lineFlag) {
  if (!transport_) return JQX_E_PROBE;
  auto wait = [&](uint64_t clocks, bool flag) {
    while (clocks) {
      const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(clocks, CJqxDevAccFtdi::kMaxWaitClocks));
      const uint32_t st = transport_->QueueWaitClocks(n, flag);
      if (st != JQX_OK) return st;
      clocks -= n;
    }
    return JQX_OK;
  };
  if (kind_ != JQX_IF_XWP) {
    // At 400000 Hz a wait of 100 µs gives 4000 * 100 / 10000 = 40 clocks, and at 10 MHz 10000 *
    // 100 / 1000 = 1000. A result of 0 is raised to one clock below.
    uint64_t clocks = clock_ < 1000000 ? uint64_t{clock_} / 100 * us / 10000 : uint64_t{clock_} / 1000 * us / 1000;
    return wait(std::max<uint64_t>(clocks, 1), lineFlag);
  }
  // `e` is the clock count times 1000. At 6 MHz and 100 µs it is 600000, that is 600 clocks. On
  // XWP a wait shorter than one clock is dropped.
  const uint64_t e = uint64_t{sampling_} / 1000 * us;
  const uint64_t clocks = e / 1000;
  if (!clocks) return JQX_OK;
  if (clocks < 600) return wait(clocks, true);
  // A long wait runs at a lower clock, so that it takes fewer commands.
  const uint64_t k = e / 200000;
  uint32_t d = 0;
  const uint32_t f = transport_->ClockDivisor(static_cast<uint32_t>(sampling_ / k), &d);
  uint32_t st = transport_->QueueClock(static_cast<uint32_t>(sampling_ / k), nullptr);
  if (st == JQX_OK) st = wait(uint64_t{f} / 10 * us / 100000, true);
  // Later replies in the batch are sampled at sampling_, so the rate must be restored before
  // anything else is queued.
  if (st == JQX_OK) st = transport_->QueueClock(sampling_, nullptr);
  return st;
}

uint32_t CJouDeviceAccessImpl::QueueTrst(bool tmsReset) {
  if (!transport_) return JQX_E_PROBE;
  if (kind_ != JQX_IF_JTAG) return JQX_E_NOT_AVAILABLE;
  return transport_->QueueTapReset(tmsReset);
}

uint32_t CJouDeviceAccessImpl::QueueTms(uint32_t count, uint64_t pattern) {
  if (!transport_) return JQX_E_PROBE;
  if (kind_ != JQX_IF_JTAG) return JQX_E_NOT_AVAILABLE;
  return transport_->QueueTms(count, pattern);
}

// Clocks to wait for a reply. With a turnaround of 34 on QLK, code 26 waits 44 clocks for 32 bits
// and 34 * 128 / 32 + 10 = 146 for 128 bits, while code 10 waits 34 + 48 + 10 = 92 for 256 bits.
// XWP counts a third of the turnaround, so 34 becomes 11.
uint32_t CJouDeviceAccessImpl::TelegramWait(uint32_t code, uint32_t replyBits) const {
  const uint32_t t = kind_ == JQX_IF_XWP ? turnaround_ / 3 : turnaround_;
  switch (code) {
    case 10: return t + 6 * replyBits / 32 + 10;
    case 26: return (replyBits > 32 ? t * replyBits / 32 : t) + 10;
    case 8:
    case 9: return t + 10;
    default: return 10;
  }
}

uint32_t CJouDeviceAccessImpl::QueueTelegram(uint32_t code, uint32_t dataBits, uint32_t replyBits, uint64_t data,
                                             bool skip) {
  if (!transport_) return JQX_E_PROBE;
  if (kind_ == JQX_IF_JTAG) return JQX_E_NOT_AVAILABLE;
  if (dataBits > 62) return JQX_E_PROBE;
  if (dataBits < 64) data &= (uint64_t{1} << dataBits) - 1;
  // Remembers the instruction in force, because QueueDrShift sends it again to end a shift.
  // Telegram 21 resets the device, after which instruction 4 is assumed.
  if (code == 19) lastInstruction_ = data;
  if (code == 21) lastInstruction_ = 4;
  uint32_t st;
  if (auto* sim = dynamic_cast<CJqxDevAccHdlSim*>(transport_.get())) {
    // The simulator takes the finished telegram as two 32-bit halves with its length and needs no
    // wait time, whereas the FTDI transport builds the telegram itself.
    const JqxBits t = JqxBitCodec::BuildTelegram(code, dataBits, data);
    st = sim->QueueSimTelegram(static_cast<uint32_t>(t.Value(0, 32)), static_cast<uint32_t>(t.Value(32, 32)),
                               static_cast<uint32_t>(t.size()), replyBits);
  } else {
    st = transport_->QueueTelegram(code, dataBits, data, replyBits, TelegramWait(code, replyBits));
  }
  // A mark is added only for a telegram that was really queued. Marks and replies must match one
  // to one or the readers lose their place.
  if (st == JQX_OK) Queued(skip);
  return st;
}

uint32_t CJouDeviceAccessImpl::QueueQlkTelegram(uint32_t code, uint32_t dataBits, uint32_t replyBits, uint64_t data) {
  return QueueTelegram(code, dataBits, replyBits, data, false);
}

// ---- Scans ----------------------------------------------------------------------------------------

uint32_t CJouDeviceAccessImpl::QueueIrScan(uint32_t bits, uint64_t data) {
  if (!transport_) return JQX_E_PROBE;
  if (bits > 64) return JQX_E_PROBE;
  // Outside JTAG the reply to the instruction telegram is marked as skipped, so the caller must
  // not read a result for it. QueueTelegram allows 62 bits at most, less than the 64 accepted
  // above.
  if (kind_ != JQX_IF_JTAG) return QueueTelegram(19, bits, 0, data, true);
  uint8_t bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(data >> (8 * i));
  return transport_->QueueIrScan(bits, bytes);
}

uint32_t CJouDeviceAccessImpl::QueueDrCapture(uint32_t bits) {
  if (!transport_) return JQX_E_PROBE;
  if (kind_ != JQX_IF_JTAG) return QueueDrShift(bits, nullptr, false);
  if (bits > CJqxDevAccFtdi::kMaxScanBits) return JQX_E_PROBE;
  return transport_->QueueDrScan(JqxScan::ReadOnly, bits, nullptr);
}

uint32_t CJouDeviceAccessImpl::QueueDrScanOut(uint32_t bits, const uint8_t* data) {
  if (!transport_) return JQX_E_PROBE;
  if (kind_ != JQX_IF_JTAG) return QueueDrShift(bits, data, false);
  if (bits > CJqxDevAccFtdi::kMaxScanBits) return JQX_E_PROBE;
  return transport_->QueueDrScan(JqxScan::WriteOnly, bits, data);
}

uint32_t CJouDeviceAccessImpl::QueueDrShift(uint32_t bits, const uint8_t* data, bool keep) {
  if (!transport_) return JQX_E_PROBE;
  if (kind_ == JQX_IF_JTAG) {
    if (bits > CJqxDevAccFtdi::kMaxScanBits) return JQX_E_PROBE;
    return transport_->QueueDrScan(JqxScan::ReadWrite, bits, data, keep);
  }
  uint32_t st = JQX_OK;
  if (bits <= 32) {
    st = QueueTelegram(2, bits, bits, BitsOf(data, 0, bits), false);
  } else {
    // Longer scans are cut into telegrams of up to 32 bits: 80 bits go out as 32, 32 and 16.
    // GetScanResult counts the same pieces when it puts the answer together.
    for (uint32_t at = 0; at < bits && st == JQX_OK; at += 32) {
      const uint32_t n = std::min<uint32_t>(32, bits - at);
      st = QueueTelegram(4, n, n, BitsOf(data, at, n), false);
    }
  }
  // Sending the current instruction again ends the shift, so it is left out when more data is to
  // follow. Its reply is marked as skipped and the caller sees only the data.
  if (st == JQX_OK && !keep) st = QueueTelegram(19, 8, 0, lastInstruction_ & 0xFF, true);
  return st;
}

uint32_t CJouDeviceAccessImpl::GetScanResult(uint32_t bits, uint8_t* data, uint32_t capacity) {
  if (!transport_) return JQX_E_PROBE;
  const uint32_t n = (bits + 7) / 8;
  // Returns before anything is taken from the transport, so the result is still the next one and
  // can be read again with a larger buffer.
  if (n > capacity) return JQX_E_PROBE;
  std::memset(data, 0, n);
  SkipAuto();
  if (kind_ == JQX_IF_JTAG) {
    scratch_.resize(CJqxDevAccFtdi::kBufferSize);
    uint32_t got = 0;
    const uint32_t st = transport_->GetScanResult(&got, scratch_.data(), static_cast<uint32_t>(scratch_.size()));
    Consumed(1);
    if (st != JQX_OK) return st;
    // The transport fills a buffer of its full size first, so an answer longer than requested
    // cannot run past `data`. If it is shorter, the remaining bytes keep the zeros set above.
    std::memcpy(data, scratch_.data(), std::min(n, (got + 7) / 8));
    // Clears the unused bits of the last byte: with 12 bits, n is 2 and the second byte is masked
    // with 0x0F.
    if (bits % 8 && n) data[n - 1] &= static_cast<uint8_t>((1u << (bits % 8)) - 1);
    return JQX_OK;
  }
  const uint32_t telegrams = bits <= 32 ? 1 : (bits + 31) / 32;
  uint32_t result = JQX_OK;
  for (uint32_t i = 0; i < telegrams; ++i) {
    uint64_t v = 0;
    const uint32_t st = transport_->GetQlkReply(&v);
    Consumed(1);
    // The first failure is kept but the loop goes on, because every telegram of this scan has to
    // be consumed before the next result can be read.
    if (st != JQX_OK && result == JQX_OK) result = st;
    for (uint32_t b = 0; b < 32 && 32 * i + b < bits; ++b)
      if (v >> b & 1) data[(32 * i + b) / 8] |= static_cast<uint8_t>(1u << ((32 * i + b) % 8));
  }
  SkipAuto();
  return result;
}

// ---- SWD -------------------------------------------------------------------------------------------

uint32_t CJouDeviceAccessImpl::QueueSwdRequest(bool ap, bool read, uint32_t reg, uint32_t data) {
  if (!transport_) return JQX_E_PROBE;
  const uint32_t st = transport_->QueueSwdTransfer(ap, read, data, reg & 3);
  // Writes have an answer too, so each queued transfer needs its own GetSwdResult, in order.
  if (st == JQX_OK) Queued(false);
  return st;
}

uint32_t CJouDeviceAccessImpl::QueueSwdLineReset() {
  if (!transport_) return JQX_E_PROBE;
  uint32_t st = transport_->QueueLinesForSending();
  if (st != JQX_OK) return st;
  // On the single pin only 56 one bits are sent, in XWP encoding, without the switch sequence.
  if (kind_ == JQX_IF_XWP) {
    JqxBits ones;
    ones.PushValue(~uint64_t{0}, 56);
    return transport_->QueueBitsOut(JqxBitCodec::XwpEncode(ones));
  }
  // Line reset, the JTAG-to-SWD switch sequence 0xE79E, line reset, idle.
  static constexpr uint8_t kSequence[] = {0x19, 0x0F, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                          0x9E, 0xE7, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x3F};
  // MPSSE command 0x19 carries its length minus one, so 0x000F announces the 16 bytes that follow:
  // 56 ones, the switch value low byte first, 54 ones and two zero bits. No mark is added because
  // the sequence has no answer.
  return transport_->QueueRaw(kSequence, sizeof kSequence);
}

uint32_t CJouDeviceAccessImpl::GetSwdResult(uint32_t* data) {
  *data = 0;
  if (!transport_) return JQX_E_PROBE;
  SkipAuto();
  const uint32_t st = transport_->GetSwdResult(data);
  Consumed(1);
  return st;
}

// ---- Telegram results and registers ---------------------------------------------------------------

uint32_t CJouDeviceAccessImpl::GetQlkReply(uint64_t* value) {
  *value = 0;
  if (!transport_) return JQX_E_PROBE;
  SkipAuto();
  const uint32_t st = transport_->GetQlkReply(value);
  Consumed(1);
  return st;
}

uint32_t CJouDeviceAccessImpl::GetQlkLine(uint32_t code, uint32_t* words, uint32_t capacity, uint32_t* byteCount) {
  *byteCount = 0;
  if (!transport_) return JQX_E_PROBE;
  if (kind_ == JQX_IF_XWP) return JQX_E_NOT_AVAILABLE;
  SkipAuto();
  std::vector<uint32_t> got;
  const uint32_t st = transport_->GetQlkLine(code, &got);
  Consumed(1);
  // Words beyond `capacity` are dropped, yet the whole reply counts as read. Words that arrived
  // before an error are still handed over together with the failing status.
  const uint32_t n = std::min<uint32_t>(capacity, static_cast<uint32_t>(got.size()));
  std::copy(got.begin(), got.begin() + n, words);
  *byteCount = 4 * n;
  return st;
}

uint32_t CJouDeviceAccessImpl::QueueVglWords(const uint32_t* words, uint32_t byteCount) {
  if (!transport_) return JQX_E_PROBE;
  // Rounds up to whole words, so `words` must hold the rounded number: 6 bytes send 2 words. With
  // 0 bytes nothing is queued, and no GetXwpResult may follow.
  const uint32_t n = (byteCount + 3) / 4;
  if (!n) return JQX_OK;
  for (uint32_t i = 0; i < n; ++i) {
    JqxBits bits;
    // Each frame is 40 bits, sent least significant first: a 0, a 1, the 32 data bits and six
    // zeros. The word 1 becomes 2 + 4 = 6, sent as 06 00 00 00 00.
    bits.PushValue(2 + uint64_t{words[i]} * 4, 40);
    uint8_t cmd[8] = {0x19, 0x04, 0x00};
    std::memcpy(cmd + 3, bits.bytes().data(), 5);
    uint32_t st = transport_->QueueLinesForSending();
    if (st == JQX_OK) st = transport_->QueueRaw(cmd, sizeof cmd);
    if (st == JQX_OK) st = transport_->QueueLinesForReceiving();
    // One byte of acknowledge is read after each word and two after the last. GetXwpResult judges
    // the last word differently for that reason.
    if (st == JQX_OK) st = transport_->QueueRead(i + 1 == n ? 2 : 1);
    if (st != JQX_OK) return st;
    Queued(false);
  }
  pendingVgl_.push_back(n);
  return JQX_OK;
}

uint32_t CJouDeviceAccessImpl::GetXwpResult(uint16_t* bytesDone) {
  *bytesDone = 0;
  if (!transport_ || resultVgl_.empty()) return JQX_E_PROBE;
  SkipAuto();
  const uint32_t n = resultVgl_.front();
  resultVgl_.pop_front();
  uint32_t result = JQX_OK;
  uint32_t accepted = 0;
  for (uint32_t i = 0; i < n; ++i) {
    std::vector<uint8_t> bytes;
    const uint32_t st = transport_->GetRawResult(&bytes);
    Consumed(1);
    // After the first failure the remaining answers are still fetched but no longer judged, which
    // keeps later results in step. `accepted` therefore counts only the words before the failure.
    if (result != JQX_OK) continue;
    if (st != JQX_OK || bytes.empty()) {
      result = JQX_E_PROBE;
      continue;
    }
    const bool last = i + 1 == n;
    const uint8_t b = last ? static_cast<uint8_t>(bytes[0] | (bytes.size() > 1 ? bytes[1] : 0)) : bytes[0];
    // A word in the middle counts as accepted when exactly one bit of its byte is set, the last
    // one when either of its two bytes is nonzero. The answers 0x10, 0x00 for the first two of
    // several words give JQX_E_NO_ANSWER with 4 bytes done.
    if (last ? b != 0 : std::popcount(b) == 1) {
      ++accepted;
      continue;
    }
    result = b == 0 ? JQX_E_NO_ANSWER : JQX_E_INVALID;
  }
  *bytesDone = static_cast<uint16_t>(std::min<uint32_t>(4 * accepted, 0xFFFF));
  return result;
}

uint32_t CJouDeviceAccessImpl::QueueRegisterRead(uint32_t reg, uint32_t width) {
  if (!transport_) return JQX_E_PROBE;
  if (kind_ != JQX_IF_JTAG) {
    // The width selects the upper bits of the 7-bit address field and the register number fills
    // the lower four: register 5 read with 32 bits sends 80 + 5 = 85. Other widths are refused.
    const uint32_t select = width == 8 ? 48 : width == 16 ? 64 : width == 32 ? 80 : 0;
    if (!select) return JQX_E_PROBE;
    return QueueTelegram(26, 7, width, select + (reg & 0xF), false);
  }
  return transport_->QueueRegisterRead(reg, width, turnaround_, 0);
}

uint32_t CJouDeviceAccessImpl::QueueRegisterWrite(uint32_t reg, uint32_t bits, uint32_t data) {
  if (!transport_) return JQX_E_PROBE;
  if (bits == 0 || bits > 32) return JQX_E_PROBE;
  if (kind_ != JQX_IF_JTAG) {
    // Shifting 1u by 32 is undefined, so a full word is taken without a mask. The register number
    // sits in bits 0-3 and the value above it: register 3 with 8 bits of 0x1A5 sends 0xA53 as 12
    // bits.
    const uint64_t value = bits < 32 ? data & ((1u << bits) - 1) : data;
    return QueueTelegram(8, bits + 4, 0, (reg & 0xF) | value << 4, false);
  }
  return transport_->QueueRegisterWrite(reg, bits, data, turnaround_, 0);
}

uint32_t CJouDeviceAccessImpl::GetRegisterRead(uint32_t reg, uint32_t* value) {
  *value = 0xEEEEEEEE;
  if (!transport_) return JQX_E_PROBE;
  SkipAuto();
  const uint32_t st = transport_->GetRegisterRead(reg, value);
  Consumed(1);
  return st;
}

uint32_t CJouDeviceAccessImpl::GetRegisterWriteStatus(uint32_t reg) {
  if (!transport_) return JQX_E_PROBE;
  SkipAuto();
  const uint32_t st = transport_->GetRegisterWriteStatus(reg);
  Consumed(1);
  return st;
}

// ---- Reset ------------------------------------------------------------------------------------------

uint32_t CJouDeviceAccessImpl::ResetTap(bool tmsReset, uint8_t* noAnswer) {
  *noAnswer = 0;
  if (!transport_) return JQX_E_PROBE;
  if (kind_ == JQX_IF_JTAG) {
    JouBatch b(this);
    if (tmsReset) {
      b.Trst(true);
    } else {
      // A TRST pulse of 100 µs; the TAP is then in Test-Logic-Reset.
      const uint32_t out = GetPinOutputs();
      // The TRST bit is 1 when released, so clearing it starts the pulse, and the saved word ends
      // it with all other pins unchanged. The last step tells the transport about the new TAP
      // state, which it cannot see from pin writes.
      b.Pins(out & ~JOU_PIN_TRST).Delay(100, false).Pins(out).Trst(false);
    }
    return b.Execute().status();
  }
  if (swd_) return JQX_E_PROBE;
  if (const uint32_t st = JouBatch(this).Telegram(21, 0, 0, 0).Execute().status()) return st;
  uint64_t v = 0;
  // Any failure to read the reply counts as no answer and not as an error. Only a batch that could
  // not be sent returns a failing status.
  if (GetQlkReply(&v) != JQX_OK) *noAnswer = 1;
  return JQX_OK;
}

// ---- Detection ---------------------------------------------------------------------------------------

uint32_t CJouDeviceAccessImpl::DetectInterface(uint8_t* found) {
  *found = 0;
  if (!transport_) return JQX_E_PROBE;
  swd_ = uart_ = 0;
  // A probe that offers both interfaces shows by a pin level which connector is in use. The mask
  // 0x203000 then allows trigger pins 12 and 13 and the LED, and 0x200103 allows user pins 0, 1
  // and 8 and the LED.
  if ((caps_ & JQX_IF_JTAG) && (caps_ & JQX_IF_QLK)) {
    uint32_t hw = 0;
    if (transport_->ReadPins(&hw) != JQX_OK) return JQX_E_PROBE;
    if (!(hw & HW_CONNECTOR_QLK)) {
      kind_ = JQX_IF_JTAG;
      pinMask_ = 0x203000;
      clientClock_ = std::min<uint32_t>(clientClock_, 10000000);
    } else {
      kind_ = JQX_IF_QLK;
      pinMask_ = 0x200103;
    }
  }
  // The order matters: the pin word depends on the kind just chosen, the transport must know the
  // mode before it sends, and only then are the lines taken over.
  RebuildHardwarePins();
  uint32_t st = ConfigureTransport();
  if (st != JQX_OK) return st;
  Note(kind_ == JQX_IF_JTAG ? "Access HW has JTAG interface to target\n"
                            : "Access HW has QLK, SWD or XWP interface to target\n");
  st = ApplyPins();
  if (st != JQX_OK) return st;

  bool f = false;
  if (kind_ == JQX_IF_JTAG) {
    st = ReadJtagId(&f);
  } else {
    // XWP is tried first, then QLK telegrams, then SWD on the QLK pins. Each attempt sets kind_
    // and swd_ itself. A probe failure ends the chain, while a silent device just leads to the
    // next attempt.
    if (caps_ & JQX_IF_XWP) st = TryXwp(&f);
    if (!f && st != JQX_E_PROBE && (caps_ & JQX_IF_QLK)) {
      st = TryQlk(&f);
      if (!f && st != JQX_E_PROBE) st = TrySwd(&f);
    }
  }
  if (st == JQX_E_PROBE) return st;
  if (f) {
    PostDetection();
    *found = 1;
    return JQX_OK;
  }
  // Nobody answered: the lines are released again.
  if (PinControl()) hwPins_ |= HW_RELEASED;
  hwPins_ |= HW_LED;
  const uint32_t wst = WriteHardwarePins();
  pinsApplied_ = false;
  return wst == JQX_E_PROBE ? wst : JQX_OK;
}

uint32_t CJouDeviceAccessImpl::ReadJtagId(bool* found) {
  *found = false;
  uint32_t st = ConfigureTransport();
  if (st != JQX_OK) return st;
  static constexpr uint8_t kPattern[4] = {0x83, 0xAA, 0xAA, 0xAA};
  JouBatch batch(this);
  // The clock goes straight to the transport, so clock_ and clientClock_ keep their values and the
  // client's clock can be restored below.
  batch.Then([&] { return transport_->QueueClock(400000, nullptr); });
  batch.WaitClocks(64).Tms(JOU_JTAG_ACTIVATION_BITS, JOU_JTAG_ACTIVATION).Trst(false);
  for (int i = 0; i < 10; ++i) batch.DrShift(32, kPattern, false);
  if (batch.Execute().status()) return batch.status();

  // The device's IDCODE register answers each scan; noise or a stuck line does not repeat.
  bool f = false, havePrevious = false;
  uint32_t previous = 0, id = 0;
  // Accepts an ID only when two plausible answers in a row agree. Values with fewer than 5 or more
  // than 28 one bits, such as 0 or 0xFFFFFFFF, are passed over and do not replace `previous`. A
  // failed read ends the search and leads to the fallback.
  for (int i = 0; i < 10 && !f; ++i) {
    uint8_t b[4] = {};
    if (GetScanResult(32, b, sizeof b) != JQX_OK) break;
    const uint32_t v = zan_get_u32(b);
    const int ones = std::popcount(v);
    if (ones < 5 || ones > 28) continue;
    if (havePrevious && v == previous) {
      id = v;
      f = true;
    }
    previous = v;
    havePrevious = true;
  }
  if (f) {
    if (id == kNoIdA || id == kNoIdB) {
      id = JOU_NO_ID_REGISTER;
    } else if (id == kArmJtagDp) {
      // The ARM debug port comes first in the chain; the device's own TAP follows it.
      uint8_t b[8] = {};
      batch.Begin(this);
      // Of the 64 bits the first 32 are the debug port's ID and the next 32 that of the TAP behind
      // it, hence the offset of 4 bytes.
      if (batch.DrCapture(64).Execute().ScanResult(64, b, sizeof b).status()) return batch.status();
      id = zan_get_u32(b + 4);
    }
  } else {
    uint8_t b[4] = {};
    batch.Begin(this);
    // Last attempt: reset the TAP, load instruction 4 and read 32 bits. The answer counts only if
    // it is one known part. The top four bits are left out of the comparison because a JTAG ID
    // holds the version there.
    batch.Trst(true).IrScan(8, 4).DrCapture(32).Execute().ScanResult(32, b, sizeof b);
    if (batch.status()) return batch.status();
    if ((zan_get_u32(b) & 0x0FFFFFFF) == JOU_FALLBACK_PART) {
      id = zan_get_u32(b);
      f = true;
    }
  }
  if (f) jtagId_ = id;
  // Runs whether or not a device was found, since the scans left the interface at 400 kHz.
  st = SetClock(clientClock_);
  *found = f && st == JQX_OK;
  return st;
}

uint32_t CJouDeviceAccessImpl::QlkIdRead(bool* found) {
  *found = false;
  JouBatch batch(this);
  batch.Telegram(17, JOU_QLK_ACTIVATION_BITS, 16, JOU_QLK_ACTIVATION).Telegram(21, 0, 0, 0);
  batch.Telegram(2, 32, 32, kIdPattern).Telegram(19, 8, 0, 4).Telegram(2, 32, 32, kIdPattern);
  if (batch.Execute().status()) return batch.status();
  uint64_t r17 = 0, r21 = 0, first = 0, r19 = 0, second = 0;
  // All five replies must be fetched in sending order, including that of telegram 19, which was
  // queued through the public call and is therefore not skipped. The first is read only to get
  // past it.
  GetQlkReply(&r17);
  const bool ok21 = GetQlkReply(&r21) == JQX_OK;
  const bool okFirst = GetQlkReply(&first) == JQX_OK;
  const bool ok19 = GetQlkReply(&r19) == JQX_OK;
  const bool okSecond = GetQlkReply(&second) == JQX_OK;
  uint32_t id = 0;
  // The second shift is preferred because instruction 4 was loaded just before it. If that part
  // failed, the first shift after the reset telegram serves as ID. If neither is usable, the
  // device counts as not found, without an error.
  if (ok21 && okFirst && ok19 && okSecond)
    id = static_cast<uint32_t>(second);
  else if (ok21 && okFirst)
    id = static_cast<uint32_t>(first);
  else
    return JQX_OK;
  if (id == kNoIdA || id == kNoIdB) id = JOU_NO_ID_REGISTER;
  jtagId_ = id;
  const uint32_t st = SetClock(clientClock_);
  *found = st == JQX_OK;
  return st;
}

uint32_t CJouDeviceAccessImpl::TryQlk(bool* found) {
  *found = false;
  kind_ = JQX_IF_QLK;
  swd_ = 0;
  uint32_t st = ConfigureTransport();
  if (st != JQX_OK) return st;
  uint32_t d = 0;
  clock_ = transport_->ClockDivisor(400000, &d);
  st = transport_->SetClock(400000, &d);
  if (st != JQX_OK) return st;
  JouBatch batch(this);
  batch.Then([&] { return transport_->QueueIdleBits(); }).Telegram(16, 0, 32, 0).Execute();
  if (batch.status()) return batch.status();
  uint64_t v = 0;
  // No reply to telegram 16 means only that no QLK device is there. The status stays 0, so
  // DetectInterface goes on to SWD.
  if (GetQlkReply(&v) != JQX_OK) return JQX_OK;
  st = QlkIdRead(found);
  if (*found) Note("Device is connected with QLK\n");
  return st;
}

uint32_t CJouDeviceAccessImpl::SwdIdRead(bool* found) {
  *found = false;
  constexpr bool DP = false, AP = true, R = true, W = false;
  JouBatch batch(this);
  const struct {
    bool ap, read;
    uint32_t reg, data;
  } first[] = {{DP, R, 0, 0},          {DP, W, 0, 1},   {DP, R, 1, 0}, {DP, W, 0, 0x1E}, {DP, W, 1, 0x50000032},
               {DP, W, 2, 0xF0},       {AP, R, 2, 0},   {AP, R, 2, 0}};
  // The sequence reads the debug port's ID, clears old errors, requests power and selects the
  // access port bank with the BASE register. All eight transfers must succeed, otherwise the
  // device counts as not found without an error.
  for (const auto& t : first) batch.SwdRequest(t.ap, t.read, t.reg, t.data);
  if (batch.Execute().status()) return batch.status();
  uint32_t values[8] = {};
  for (int i = 0; i < 8; ++i)
    if (GetSwdResult(&values[i]) != JQX_OK) return JQX_OK;
  const uint32_t dpId = values[0];
  // The lower 12 bits are flags and not part of the address, as the ROM table starts on a 4 KB
  // boundary.
  const uint32_t rom = values[7] & ~0xFFFu;  // AP reads are posted: the second read carries BASE

  batch.Begin(this);
  const struct {
    bool ap, read;
    uint32_t reg, data;
  } second[] = {{DP, W, 2, 0},          {AP, W, 0, 0xA3000000}, {AP, W, 1, rom + 0xFE0}, {AP, R, 3, 0},
                {AP, W, 1, rom + 0xFE4}, {AP, R, 3, 0},          {AP, W, 1, rom + 0xFE8}, {AP, R, 3, 0},
                {DP, R, 3, 0}};
  for (const auto& t : second) batch.SwdRequest(t.ap, t.read, t.reg, t.data);
  if (batch.Execute().status()) return batch.status();
  uint32_t r[9] = {};
  for (int i = 0; i < 9; ++i)
    if (GetSwdResult(&r[i]) != JQX_OK) return JQX_OK;
  // Because the reads are posted, the value for address 0xFE0 comes with the read after the next
  // address write, at index 5 instead of 3. The final read of debug port register 3 fetches the
  // last value.
  const uint32_t pid0 = r[5], pid1 = r[7], pid2 = r[8];  // each read returns the previous one's data
  // Builds a JTAG-style ID: version in bits 28-31, part in 12-27, maker in 1-11 and a fixed 1 in
  // bit 0. The ID bytes 0x11, 0x14 and 0x2B give version 2, part 0x411 and maker 0x31, so
  // 0x20411063.
  const uint32_t id = ((pid2 >> 4) & 0xF) << 28 | (((pid1 & 0xF) << 8) | (pid0 & 0xFF)) << 12 |
                      (((pid2 & 7) << 4) | ((pid1 >> 4) & 0xF)) << 1 | 1;
  // The composed ID is used only if its maker field is the expected one. For other makers the
  // debug port's own ID is reported.
  jtagId_ = (id & 0xFFF) == JOU_MAKER_JEDEC ? id : dpId;
  *found = true;
  return JQX_OK;
}

uint32_t CJouDeviceAccessImpl::TrySwd(bool* found) {
  *found = false;
  kind_ = JQX_IF_QLK;
  swd_ = 1;
  uint32_t st = ConfigureTransport();
  if (st == JQX_OK) {
    // SWD on the QLK pins needs this line set before the first transfer, so it is written in a
    // batch of its own.
    hwPins_ |= HW_SWD_UART;
    st = WriteHardwarePins();
  }
  if (st == JQX_OK) st = JouBatch(this).SwdLineReset().SwdRequest(false, true, 0, 0).Execute().status();
  if (st == JQX_OK) {
    uint32_t id = 0;
    if (GetSwdResult(&id) == JQX_OK && id != 0) st = SwdIdRead(found);
  }
  if (*found)
    Note("Device is connected with SWD\n");
  else
    swd_ = 0;
  return st;
}

uint32_t CJouDeviceAccessImpl::XwpResync(uint32_t sampling, bool swdForm) {
  uint32_t st = SetSampling(sampling);
  if (st != JQX_OK) return st;
  JouBatch batch(this);
  if (swdForm) {
    batch.SwdLineReset().SwdRequest(false, true, 0, 0);
  } else {
    // Only probes whose record has this feature flag send the wake-up pattern before the first
    // telegram.
    if (record_.features & JQX_FEATURE_VARIANT_2) batch.Then([&] { return QueueWakeUpPattern(4000); });
    batch.Telegram(16, 0, 32, 0);
  }
  if (batch.Execute().status()) return batch.status();
  uint64_t v = 0;
  uint32_t d32 = 0;
  st = swdForm ? GetSwdResult(&d32) : GetQlkReply(&v);
  if (st != JQX_OK) return st;
  // The reply's length in sampling cells tells how far the device's clock is from ours.
  const uint32_t measured = transport_->LastXwpMeasuredCells(), nominal = transport_->LastXwpNominalCells();
  if (nominal && measured) {
    // When measured and nominal lengths are equal the present rate is kept: 0.75 at 6 MHz and 0.9
    // at 5 MHz fall into their own ranges. If at 6 MHz the reply is a third too long, the ratio
    // becomes 1.0 and 5 MHz is chosen, since a slower device needs slower sampling.
    const double ratio = 0.75 * measured / nominal * (6000000.0 / sampling_);
    const uint32_t best = ratio > 1.05    ? 3750000
                          : ratio > 0.825 ? 5000000
                          : ratio > 0.675 ? 6000000
                          : ratio > 0.525 ? 7500000
                                          : 10000000;
    if (best != sampling_) st = SetSampling(best);
  }
  return st;
}

uint32_t CJouDeviceAccessImpl::TryXwp(bool* found) {
  *found = false;
  static constexpr uint32_t kCandidates[] = {6000000, 5000000, 7500000, 3750000, 10000000};
  // Tries SWD over XWP first, then the telegram form. Each form goes through all candidate rates,
  // starting with 6 MHz.
  for (int form = 0; form < 2; ++form) {
    const bool swdForm = form == 0;
    kind_ = JQX_IF_XWP;
    swd_ = swdForm ? 1 : 0;
    uint32_t st = ConfigureTransport();
    if (st != JQX_OK) return st;
    bool synced = false;
    for (uint32_t c : kCandidates) {
      st = XwpResync(c, swdForm);
      if (st == JQX_OK) {
        synced = true;
        break;
      }
      // Only a missing or garbled answer is worth another rate. A probe failure is passed on, and
      // any other status ends the search as not found.
      if (st != JQX_E_NO_ANSWER && st != JQX_E_INVALID) return st == JQX_E_PROBE ? st : JQX_OK;
    }
    if (!synced) continue;
    st = swdForm ? SwdIdRead(found) : QlkIdRead(found);
    if (*found) Note(swdForm ? "Device is connected with XWP_SWD\n" : "Device is connected with XWP_QLK\n");
    return st;
  }
  swd_ = 0;
  return JQX_OK;
}

void CJouDeviceAccessImpl::PostDetection() {
  const uint32_t part = jtagId_ & 0x0FFFFFFF;
  for (uint32_t p : JOU_XWP_PARTS) {
    // The version bits are ignored in the comparison. These parts are moved from QLK to XWP at 5
    // MHz, and since kind_ has then changed, no later entry can match again.
    if (part == p && kind_ == JQX_IF_QLK) {
      kind_ = JQX_IF_XWP;
      ConfigureTransport();
      SetSampling(5000000);
    }
  }
  if (zan_device_family_of_id(jtagId_) == ZAN_FAMILY_PEMREL) transport_->SetLimit32(true);
}

uint32_t CJouDeviceAccessImpl::Attach(uint32_t jtagId) {
  if (!transport_) return JQX_E_PROBE;
  uint32_t st = ApplyPins();
  if (st != JQX_OK) return st;
  if (jtagId) jtagId_ = jtagId;
  PostDetection();
  if (kind_ == JQX_IF_XWP) {
    // Without detection the sampling rate has not been matched to the device yet, so it is
    // measured here. A device that stays silent does not make attaching fail; only a lost probe
    // does.
    st = XwpResync(sampling_, swd_ != 0);
    if (st == JQX_E_PROBE) return st;
  }
  return JQX_OK;
}

// ---- XWP wake-up and the UART ------------------------------------------------------------------------

uint32_t CJouDeviceAccessImpl::QueueWakeUpPattern(uint32_t length) {
  // Sent at a third of the sampling rate. A length of 4000 gives n = 4002, that is 500 whole bytes
  // (length field 499) and n & 6 = 2. MPSSE command 0x1B also takes its length minus one, so that
  // remainder sends the three bits 1, 0, 1. The sampling rate is restored at the end for the
  // reply.
  const uint32_t n = std::min<uint32_t>(length, 10000) + 2;
  uint32_t st = transport_->QueueClock(sampling_ / 3, nullptr);
  if (st == JQX_OK) st = transport_->QueueLinesForSending();
  const uint32_t whole = n / 8;
  if (st == JQX_OK && whole) {
    std::vector<uint8_t> cmd = {0x19, Lo(whole - 1), Hi(whole - 1)};
    cmd.insert(cmd.end(), whole, 0x55);
    st = transport_->QueueRaw(cmd.data(), cmd.size());
  }
  if (st == JQX_OK && (n & 6)) {
    const uint8_t cmd[] = {0x1B, static_cast<uint8_t>(n & 6), 0x55};
    st = transport_->QueueRaw(cmd, sizeof cmd);
  }
  if (st == JQX_OK) st = transport_->QueueLinesForReceiving();
  if (st == JQX_OK) st = transport_->QueueClock(sampling_, nullptr);
  return st;
}

uint32_t CJouDeviceAccessImpl::SendXwpWakeUp(uint32_t length) {
  if (!transport_) return JQX_E_PROBE;
  if (kind_ == JQX_IF_QLK) {
    kind_ = JQX_IF_XWP;
    const uint32_t st = ConfigureTransport();
    if (st != JQX_OK) return st;
  }
  // Must come before BeginBatch, because ApplyPins may run a batch of its own and would drop the
  // pattern.
  uint32_t st = ApplyPins();
  if (st != JQX_OK) return st;
  BeginBatch();
  st = QueueWakeUpPattern(length);
  return st == JQX_OK ? Execute() : st;
}

bool CJouDeviceAccessImpl::IsUartCapable() {
  return transport_ && !IsSimulator() && model_ == JouModel::D && (caps_ & JQX_IF_XWP);
}

bool CJouDeviceAccessImpl::UartEnter() {
  if (!transport_ || (kind_ != JQX_IF_QLK && kind_ != JQX_IF_XWP)) return false;
  swd_ = 0;
  kind_ = JQX_IF_XWP;
  uart_ = 1;
  hwPins_ |= HW_SWD_UART;
  if (WriteHardwarePins() != JQX_OK || ConfigureTransport() != JQX_OK) {
    uart_ = 0;
    return false;
  }
  // A zero configuration has no rate, so sending and receiving are refused until UartSetConfig is
  // called.
  uartConfig_ = 0;
  received_.clear();
  receivedAt_ = 0;
  return true;
}

uint32_t CJouDeviceAccessImpl::UartLeave() {
  if (!transport_) return JQX_E_PROBE;
  if (!uart_) return JQX_OK;
  // Pins first, then the transport, then the clock, because the UART transfers leave their own
  // divisor in the probe. kind_ stays XWP afterwards.
  hwPins_ &= ~HW_SWD_UART;
  uart_ = 0;
  uint32_t st = WriteHardwarePins();
  if (st == JQX_OK) st = ConfigureTransport();
  if (st != JQX_OK) return st;
  return SetClock(clientClock_);
}

uint32_t CJouDeviceAccessImpl::UartSetConfig(uint32_t config) {
  if (!transport_) return JQX_E_PROBE;
  uint32_t d = 0;
  // Five samples per bit.
  uartSampling_ = transport_->ClockDivisor((config & 0xFF) * 5000, &d);
  // Stores the rate that the divisor really gives, rounded to kBd, so UartGetConfig may answer a
  // little differently from the request. The window is limited to 52428 bit times, which at five
  // samples each need (262140 + 7) / 8 = 32768 bytes.
  const uint32_t rate = (uartSampling_ / 5 + 500) / 1000;
  const uint32_t window = std::min<uint32_t>(config >> 16, 52428);
  uartConfig_ = window << 16 | (rate & 0xFFFF);
  received_.clear();
  receivedAt_ = 0;
  return JQX_OK;
}

uint32_t CJouDeviceAccessImpl::UartBitDivisor() const {
  uint32_t d = 0;
  transport_->ClockDivisor(uartSampling_, &d);
  // The MPSSE divides by the divisor plus one, so a clock five times slower needs 5 * (d + 1) - 1
  // = 5 * d + 4. With d = 23 that is 119, and 120 / 24 = 5. The limit is the 16-bit divisor field.
  return std::min<uint32_t>(5 * d + 4, 0xFFFF);
}

uint32_t CJouDeviceAccessImpl::UartSyncBreak(uint32_t bitTimes) {
  received_.clear();
  receivedAt_ = 0;
  if (!transport_ || !uart_ || (uartConfig_ & 0xFFFF) == 0) return JQX_E_PROBE;
  if (bitTimes == 0) return JQX_OK;
  // Longer breaks are cut to 100 bit times without an error.
  const uint32_t n = std::min<uint32_t>(bitTimes, 100);
  CJqxDevAccFtdi& t = *transport_;
  const uint32_t div = UartBitDivisor();
  auto lineHigh = [&] {
    t.SetLowValue(static_cast<uint8_t>(t.LowValue() | 0x02));
    const uint8_t cmd[] = {0x80, t.LowValue(), t.LowDirection()};
    return t.QueueRaw(cmd, sizeof cmd);
  };
  // Uses two commands so that bit 5 of the high byte drops before bit 4 rises. The transport's
  // stored value is updated each time, so its own later pin commands continue from there.
  auto linesForReceiving = [&] {
    t.SetHighValue(static_cast<uint8_t>(t.HighValue() & ~0x20));
    const uint8_t a[] = {0x82, t.HighValue(), t.HighDirection()};
    uint32_t st = t.QueueRaw(a, sizeof a);
    t.SetHighValue(static_cast<uint8_t>(t.HighValue() | 0x10));
    const uint8_t b[] = {0x82, t.HighValue(), t.HighDirection()};
    return st == JQX_OK ? t.QueueRaw(b, sizeof b) : st;
  };
  BeginBatch();
  const uint8_t clock[] = {0x86, Lo(div), Hi(div)};
  uint32_t st = t.QueueRaw(clock, sizeof clock);
  if (st == JQX_OK) st = lineHigh();
  if (st == JQX_OK) st = t.QueueLinesForSending();
  JqxBits zeros, ones;
  // The break is n low bit times followed by four high ones, sent at the bit clock and not at the
  // fivefold sampling clock.
  zeros.PushValue(0, n);
  ones.PushValue(0xF, 4);
  if (st == JQX_OK) st = t.QueueBitsOut(zeros);
  if (st == JQX_OK) st = t.QueueBitsOut(ones);
  if (st == JQX_OK) st = lineHigh();
  if (st == JQX_OK) st = linesForReceiving();
  if (st == JQX_OK) st = Execute();
  return st == JQX_OK ? JQX_OK : JQX_E_PROBE;
}

uint32_t CJouDeviceAccessImpl::UartTransmit(const uint8_t* bytes, uint32_t length, uint32_t* count) {
  *count = 0;
  if (!transport_ || !uart_) return JQX_E_PROBE;
  if (length == 0) return JQX_OK;
  if ((uartConfig_ & 0xFFFF) == 0) return JQX_E_PROBE;
  CJqxDevAccFtdi& t = *transport_;
  const uint32_t div = UartBitDivisor();
  uint32_t sd = 0;
  t.ClockDivisor(uartSampling_, &sd);
  auto raw = [&](std::initializer_list<uint8_t> b) { return t.QueueRaw(std::data(b), b.size()); };
  auto lineHigh = [&] {
    t.SetLowValue(static_cast<uint8_t>(t.LowValue() | 0x02));
    return raw({0x80, t.LowValue(), t.LowDirection()});
  };
  BeginBatch();
  uint32_t st = raw({0x86, Lo(div), Hi(div)});
  if (st == JQX_OK) st = lineHigh();
  if (st == JQX_OK) st = t.QueueLinesForSending();
  if (st == JQX_OK) st = t.QueueBitsOut(JqxBitCodec::UartBitStream(bytes, length));
  if (st == JQX_OK) st = lineHigh();
  if (st == JQX_OK) {
    t.SetHighValue(static_cast<uint8_t>(t.HighValue() & ~0x20));
    st = raw({0x82, t.HighValue(), t.HighDirection()});
  }
  if (st == JQX_OK) {
    t.SetHighValue(static_cast<uint8_t>(t.HighValue() | 0x10));
    st = raw({0x82, t.HighValue(), t.HighDirection()});
  }
  // Sending ran at the bit clock, while receiving needs five samples per bit. The divisor is
  // therefore changed after the last sent bit and before the read is queued.
  if (st == JQX_OK) st = raw({0x86, Lo(sd), Hi(sd)});
  const uint32_t window = uartConfig_ >> 16;
  // Converts the window to whole bytes of samples: 100 bit times need (500 + 7) / 8 = 63 bytes. A
  // window of 0 reads nothing, and the transmission then leaves no received bytes.
  const uint32_t readBytes = (window * 5 + 7) / 8;
  if (st == JQX_OK && readBytes) st = t.QueueRead(readBytes);
  if (st == JQX_OK) st = Execute();
  if (st != JQX_OK) return JQX_E_PROBE;
  received_.clear();
  receivedAt_ = 0;
  if (readBytes) {
    std::vector<uint8_t> samples;
    // If the samples cannot be fetched, `count` stays 0 although the bytes have already gone out.
    if (t.GetRawResult(&samples) != JQX_OK) return JQX_E_PROBE;
    received_ = JqxBitCodec::UartDecode(samples.data(), samples.size());
  }
  *count = length;
  return JQX_OK;
}

uint32_t CJouDeviceAccessImpl::UartReceive(uint8_t* buffer, uint32_t length, uint32_t* count) {
  *count = 0;
  if (!uart_) return JQX_E_PROBE;
  if (length == 0) return JQX_OK;
  if ((uartConfig_ & 0xFFFF) == 0) return JQX_E_PROBE;
  // Does not touch the line: it hands out what the last UartTransmit decoded. Several small reads
  // continue where the previous one stopped, and asking for more than is left gives a shorter
  // count with status 0.
  const uint32_t n = std::min<uint32_t>(length, static_cast<uint32_t>(received_.size() - receivedAt_));
  // Nothing received yet: the empty buffer may have no storage to copy from.
  if (n) std::memcpy(buffer, received_.data() + receivedAt_, n);
  receivedAt_ += n;
  *count = n;
  return JQX_OK;
}
