/*
 * Allocates the connections between triggers and channels of the cross-trigger interfaces and
 * writes them to the target in one batch. Every connection is a resource that a user claims with a
 * value; the halt synchronisation claims three of them on the interface of its own core. Claiming
 * and releasing change the allocation only. The hardware follows when Update turns the claims into
 * value and mask images, queues the register writes and hands the queue to the port. Init has to
 * come first, because the manager refuses claims and updates without an info object.
 */
#include "targintf/arm/CrossTrigger.h"

#include <cstring>

#include "platform/core/Text.h"
#include "targintf/arm/ArmjtagPort.h"
#include "targintf/arm/Setup.h"

namespace {

// Register offsets of a cross-trigger interface.
constexpr DWORD kCtiControl = 0x000;
constexpr DWORD kCtiIntAck = 0x010;
constexpr DWORD kCtiAppClear = 0x018;
constexpr DWORD kCtiInEn = 0x020;
constexpr DWORD kCtiOutEn = 0x0A0;
constexpr DWORD kCtiLockAccess = 0xFB0;
constexpr DWORD kCtiUnlockKey = 0xC5ACCE55;
// Base address that marks an interface as absent; Update skips it.
constexpr DWORD kNoCti = 0xFFFFFFFF;

// The connections of the halt synchronisation: the core's debug-halt event drives channel 1,
// channel 1 requests a halt of the core, channel 0 restarts it.
constexpr DWORD kHaltEventTrigger = 0, kHaltRequestTrigger = 0, kRestartTrigger = 7;
constexpr DWORD kHaltChannel = 1, kRestartChannel = 0;

}  // namespace

// ---------------------------------------------------------------- CCtiTriggerResource

CCtiTriggerResource* CCtiTriggerResource::SetChannel(const char* name, DWORD trigger, DWORD channel, DWORD input) {
  // Returns the object itself so that the constructor can set up and register a connection in one
  // expression, or null for a trigger above 7 or a channel above 3.
  if (trigger > 7 || channel > 3) return nullptr;
  SetName(name);
  m_dwTrigger = trigger;
  m_dwChannel = channel;
  m_dwInput = input ? 1 : 0;
  return this;
}

// A connection claimed with value 0 still sets its mask bit, so its register bit is actively
// cleared, while a free one leaves both words alone. Channel 1 claimed with 1 gives value 0x2 and
// mask 0x2; claimed with 0 it gives value 0 and mask 0x2.
void CCtiTriggerResource::AddToChannelMasks(DWORD& value, DWORD& mask) const {
  if (IsFree()) return;
  const DWORD bit = 1u << m_dwChannel;
  value = m_dwValue ? (value | bit) : (value & ~bit);
  mask |= bit;
}

// ---------------------------------------------------------------- CCortexCtiResManager

CCortexCtiResManager::CCortexCtiResManager() {
  for (DWORD j = 0; j < kTriggers; ++j)
    for (DWORD i = 0; i < kChannels; ++i) {
      const std::string name = platform::Format("TriggerIn%u.Channel%u", j, i);
      // The four channels of a trigger lie next to each other: trigger 7, channel 0 is element 28.
      // All accesses below use the same formula.
      AddResource(m_inputs[4 * j + i].SetChannel(name.c_str(), j, i, 1));
    }
  for (DWORD j = 0; j < kTriggers; ++j)
    for (DWORD i = 0; i < kChannels; ++i) {
      const std::string name = platform::Format("TriggerOut%u.Channel%u", j, i);
      AddResource(m_outputs[4 * j + i].SetChannel(name.c_str(), j, i, 0));
    }
}

CCortexCtiResManager::~CCortexCtiResManager() { Clear(); }

// Lays out one word per trigger: input values from word 1, input masks from 9, output values from
// 17, output masks from 25; word 0 stays zero. The halt synchronisation yields 0x2 in words 1, 9,
// 17 and 25 for channel 1, and 0x1 in words 24 and 32 for the restart through output trigger 7.
void CCortexCtiResManager::BuildImage(DWORD* image) const {
  std::memset(image, 0, kImageWords * sizeof(DWORD));
  for (DWORD j = 0; j < kTriggers; ++j)
    for (DWORD i = 0; i < kChannels; ++i) {
      m_inputs[4 * j + i].AddToChannelMasks(image[1 + j], image[9 + j]);
      m_outputs[4 * j + i].AddToChannelMasks(image[17 + j], image[25 + j]);
    }
}

// The range is checked before the array is indexed; within it, the resource decides whether the
// user gets the connection.
BOOL CCortexCtiResManager::UseInput(CResourceUser* user, DWORD trigger, DWORD channel, DWORD value) {
  return InRange(trigger, channel) ? m_inputs[4 * trigger + channel].Use(value, user) : FALSE;
}

BOOL CCortexCtiResManager::UseOutput(CResourceUser* user, DWORD trigger, DWORD channel, DWORD value) {
  return InRange(trigger, channel) ? m_outputs[4 * trigger + channel].Use(value, user) : FALSE;
}

void CCortexCtiResManager::ReleaseInput(CResourceUser* user, DWORD trigger, DWORD channel) {
  if (InRange(trigger, channel) && user) user->Release(&m_inputs[4 * trigger + channel]);
}

void CCortexCtiResManager::ReleaseOutput(CResourceUser* user, DWORD trigger, DWORD channel) {
  if (InRange(trigger, channel) && user) user->Release(&m_outputs[4 * trigger + channel]);
}

BOOL CCortexCtiResManager::InputUsedBy(const CResourceUser* user, DWORD trigger, DWORD channel) const {
  return InRange(trigger, channel) ? m_inputs[4 * trigger + channel].IsUsedBy(user) : FALSE;
}

BOOL CCortexCtiResManager::OutputUsedBy(const CResourceUser* user, DWORD trigger, DWORD channel) const {
  return InRange(trigger, channel) ? m_outputs[4 * trigger + channel].IsUsedBy(user) : FALSE;
}

// ---------------------------------------------------------------- CCortexCrossTriggerManager

CCortexCrossTriggerManager::~CCortexCrossTriggerManager() { Cleanup(); }

// Dropping the info object makes later claims and updates return FALSE until Init is called again.
void CCortexCrossTriggerManager::Cleanup() {
  CResourceUser::Cleanup();
  m_pInfo = nullptr;
  Reset();
}

BOOL CCortexCrossTriggerManager::Init(CInfo* info) {
  SetName("CortexCrossTriggerManager");
  // Claims and queued writes from an earlier use are dropped before the new info object is taken
  // over.
  Reset();
  m_pInfo = info;
  return TRUE;
}

void CCortexCrossTriggerManager::Reset() {
  ReleaseAll();
  m_dwWrites = 0;
}

// Only cores 0 and 1 have an interface for the halt synchronisation; a higher core number gives
// null. Callers must have checked m_pInfo.
CCortexCtiResManager* CCortexCrossTriggerManager::HaltSyncCti() const {
  const DWORD core = m_pInfo->m_coreNumber.GetItemValue();
  return core <= 1 ? &m_cti[core] : nullptr;
}

BOOL CCortexCrossTriggerManager::SetHaltSync(CResourceUser* user) {
  if (!m_pInfo) return FALSE;
  // In other modes no connection is needed, so this succeeds without claiming anything. TRUE
  // therefore does not prove that the synchronisation is set; IsHaltSyncSet answers FALSE in those
  // modes.
  if (m_pInfo->m_multiCoreMode.GetItemValue() != ZEBCortexMcrcTms570) return TRUE;
  CCortexCtiResManager* cti = HaltSyncCti();
  if (!cti) return FALSE;
  if (!user) user = this;
  // The first failure ends the sequence; what was allocated before it stays.
  return cti->UseInput(user, kHaltEventTrigger, kHaltChannel, 1) &&
         cti->UseOutput(user, kHaltRequestTrigger, kHaltChannel, 1) &&
         cti->UseOutput(user, kRestartTrigger, kRestartChannel, 1);
}

// Must be given the same user as SetHaltSync, since each connection is released on behalf of that
// user; null stands for the manager in both.
BOOL CCortexCrossTriggerManager::ClearHaltSync(CResourceUser* user) {
  if (!m_pInfo || m_pInfo->m_multiCoreMode.GetItemValue() != ZEBCortexMcrcTms570) return FALSE;
  CCortexCtiResManager* cti = HaltSyncCti();
  if (!cti) return FALSE;
  if (!user) user = this;
  cti->ReleaseInput(user, kHaltEventTrigger, kHaltChannel);
  cti->ReleaseOutput(user, kHaltRequestTrigger, kHaltChannel);
  cti->ReleaseOutput(user, kRestartTrigger, kRestartChannel);
  return TRUE;
}

BOOL CCortexCrossTriggerManager::IsHaltSyncSet(CResourceUser* user) {
  if (!m_pInfo || m_pInfo->m_multiCoreMode.GetItemValue() != ZEBCortexMcrcTms570) return FALSE;
  CCortexCtiResManager* cti = HaltSyncCti();
  if (!cti) return FALSE;
  if (!user) user = this;
  // All three connections must belong to the user, so a sequence that SetHaltSync broke off
  // halfway counts as not set.
  return cti->InputUsedBy(user, kHaltEventTrigger, kHaltChannel) &&
         cti->OutputUsedBy(user, kHaltRequestTrigger, kHaltChannel) &&
         cti->OutputUsedBy(user, kRestartTrigger, kRestartChannel);
}

BOOL CCortexCrossTriggerManager::UseInput(DWORD core, DWORD trigger, DWORD channel, DWORD value) {
  if (!m_pInfo || core >= kCtiCount) return FALSE;
  return m_cti[core].UseInput(this, trigger, channel, value);
}

BOOL CCortexCrossTriggerManager::UseOutput(DWORD core, DWORD trigger, DWORD channel, DWORD value) {
  if (!m_pInfo || core >= kCtiCount) return FALSE;
  return m_cti[core].UseOutput(this, trigger, channel, value);
}

// The three arrays run in parallel, one entry per register write. Update can queue up to 20
// entries per interface: unlock, control, 8 input and 8 output registers, application clear and
// acknowledge. The queue size has to keep up with that.
void CCortexCrossTriggerManager::Queue(DWORD address, DWORD value, DWORD mask) {
  if (m_dwWrites >= kMaxWrites) return;
  m_addresses[m_dwWrites] = address;
  m_values[m_dwWrites] = value;
  m_masks[m_dwWrites] = mask;
  ++m_dwWrites;
}

BOOL CCortexCrossTriggerManager::Update(CTargetPort* port, BOOL enable) {
  if (!m_pInfo) return FALSE;
  // Without a port there is nothing to write to, which is not treated as an error.
  if (!port) return TRUE;
  // The control register is left to one core of the group: the master, or a slave whose master is
  // not enabled. Other cores still write their own connections.
  const BOOL control = m_pInfo->m_isMaster.GetItemValue() ||
                       (m_pInfo->m_isSlave.GetItemValue() && !m_pInfo->m_isMasterEnabled.GetItemValue());
  m_dwWrites = 0;
  for (DWORD k = 0; k < kCtiCount; ++k) {
    const DWORD base = m_pInfo->m_ctiBase[k].GetItemValue();
    if (base == kNoCti) continue;
    DWORD image[CCortexCtiResManager::kImageWords];
    m_cti[k].BuildImage(image);
    // The unlock goes ahead of the other writes to this interface, because a locked CoreSight
    // component ignores them.
    Queue(base + kCtiLockAccess, kCtiUnlockKey, 0xFFFFFFFF);
    if (control) Queue(base + kCtiControl, enable ? 1 : 0, 0xFFFFFFFF);
    for (DWORD j = 0; j < CCortexCtiResManager::kTriggers; ++j) {
      // Registers without a claimed connection are skipped, and the mask names just the claimed
      // channels. With enable FALSE those bits are written as 0. A connection must therefore still
      // be claimed when it is to be switched off here, since a free one no longer appears in the
      // mask.
      if (image[9 + j]) Queue(base + kCtiInEn + 4 * j, enable ? image[1 + j] : 0, image[9 + j]);
      if (image[25 + j]) Queue(base + kCtiOutEn + 4 * j, enable ? image[17 + j] : 0, image[25 + j]);
    }
  }
  // Clear the application triggers of channels 0 to 3 and acknowledge trigger outputs 0 to 7.
  for (DWORD k = 0; k < kCtiCount; ++k) {
    // Queued for every interface present, whatever enable and control say, and after all
    // connection writes.
    const DWORD base = m_pInfo->m_ctiBase[k].GetItemValue();
    if (base == kNoCti) continue;
    Queue(base + kCtiAppClear, 0x0F, 0xFFFFFFFF);
    Queue(base + kCtiIntAck, 0xFF, 0xFFFFFFFF);
  }
  // Each interface present queues at least unlock, clear and acknowledge, so an empty queue means
  // that the target has none.
  if (m_dwWrites == 0) return TRUE;
  BOOL ok = FALSE;
  const BOOL sent = port->WriteValues(3, 2, m_dwWrites, m_addresses, m_values, m_masks, nullptr, &ok);
  // Both the call itself and the status it reports through ok must be good.
  return sent && ok;
}
