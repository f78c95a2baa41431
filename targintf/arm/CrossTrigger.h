// Cross-triggering: the trigger-to-channel connections of up to four cross-trigger interfaces
// (one per core number) as resources, the halt synchronisation of a dual-core device whose cores
// halt and restart together, and the masked register writes that put the connections into the
// target.
//
//   CCortexCrossTriggerManager cti;
//   cti.Init(&info);
//   if (cti.SetHaltSync(&syncUser)) cti.Update(port, TRUE);   // after the trigger registers
//   ...
//   cti.Update(port, FALSE);                                  // at disconnect
//   cti.Reset();
//
// Only the channels that have users are written (the mask of each enable register holds exactly
// them), so channels set up by other tools keep their value. Nothing here throws or locks.
#pragma once

#include "platform/core/Types.h"
#include "targintf/arm/Resource.h"

class CInfo;
class CTargetPort;

// One channel bit of one trigger's enable register (input: CTIINEN, output: CTIOUTEN).
class CCtiTriggerResource : public CBoolResource {
 public:
  // Null without any change when the trigger is above 7 or the channel above 3.
  virtual CCtiTriggerResource* SetChannel(const char* name, DWORD trigger, DWORD channel, DWORD input);
  // With users: sets (value non-zero) or clears the channel's bit in value and sets it in mask.
  virtual void AddToChannelMasks(DWORD& value, DWORD& mask) const;

  DWORD GetTrigger() const { return m_dwTrigger; }
  DWORD GetChannel() const { return m_dwChannel; }
  BOOL IsInput() const { return m_dwInput != 0; }

 private:
  DWORD m_dwTrigger = 0;
  DWORD m_dwChannel = 0;
  DWORD m_dwInput = 0;
};

// The connections of one cross-trigger interface: 8 triggers by 4 channels, each way.
class CCortexCtiResManager : public CResourceManager {
 public:
  static constexpr DWORD kTriggers = 8;
  static constexpr DWORD kChannels = 4;
  static constexpr size_t kImageWords = 33;

  CCortexCtiResManager();
  ~CCortexCtiResManager() override;

  // Word 0 is 0; words 1-8 input enables of triggers 0-7, 9-16 their masks, 17-24 output
  // enables, 25-32 their masks.
  virtual void BuildImage(DWORD* image) const;
  // 0 for a trigger above 7 or a channel above 3.
  virtual BOOL UseInput(CResourceUser* user, DWORD trigger, DWORD channel, DWORD value);
  virtual BOOL UseOutput(CResourceUser* user, DWORD trigger, DWORD channel, DWORD value);
  BOOL UseInput0(CResourceUser* user, DWORD trigger, DWORD channel) { return UseInput(user, trigger, channel, 0); }
  BOOL UseOutput0(CResourceUser* user, DWORD trigger, DWORD channel) { return UseOutput(user, trigger, channel, 0); }
  virtual void ReleaseInput(CResourceUser* user, DWORD trigger, DWORD channel);
  virtual void ReleaseOutput(CResourceUser* user, DWORD trigger, DWORD channel);
  virtual BOOL InputUsedBy(const CResourceUser* user, DWORD trigger, DWORD channel) const;
  virtual BOOL OutputUsedBy(const CResourceUser* user, DWORD trigger, DWORD channel) const;

 private:
  static bool InRange(DWORD trigger, DWORD channel) { return trigger < kTriggers && channel < kChannels; }

  CCtiTriggerResource m_inputs[kTriggers * kChannels];
  CCtiTriggerResource m_outputs[kTriggers * kChannels];
};

// The cross-trigger manager of a target interface: the connections it makes itself (it is their
// user when no other user is given) and the register list that puts them into the target.
class CCortexCrossTriggerManager : public CResourceUser {
 public:
  static constexpr DWORD kCtiCount = 4;
  static constexpr DWORD kMaxWrites = 128;

  CCortexCrossTriggerManager() = default;
  ~CCortexCrossTriggerManager() override;

  // Empties the name, forgets the information, releases its resources and the write list.
  void Cleanup() override;
  // Names itself "CortexCrossTriggerManager", releases its resources, keeps the information.
  virtual BOOL Init(CInfo* info);
  virtual DWORD GetCtiCount() { return kCtiCount; }
  // Releases its own resources and empties the write list.
  virtual void Reset();
  // The halt and restart connections of this core (run-control mode 3 only; any other mode
  // succeeds without allocating). 0 without information or for a core number other than 0 and 1.
  virtual BOOL SetHaltSync(CResourceUser* user);
  virtual BOOL ClearHaltSync(CResourceUser* user);
  virtual BOOL IsHaltSyncSet(CResourceUser* user);
  // A connection of the core's interface with this manager as user; 0 without information or
  // for a core number of 4 or more.
  virtual BOOL UseInput(DWORD core, DWORD trigger, DWORD channel, DWORD value);
  virtual BOOL UseOutput(DWORD core, DWORD trigger, DWORD channel, DWORD value);
  BOOL UseInput0(DWORD core, DWORD trigger, DWORD channel) { return UseInput(core, trigger, channel, 0); }
  BOOL UseOutput0(DWORD core, DWORD trigger, DWORD channel) { return UseOutput(core, trigger, channel, 0); }
  // Writes the lock access, control, enable, application-clear and acknowledge registers of
  // every interface with a base address through the port's list write; with enable 0 the control
  // and enable registers get 0. The port's success; non-zero without a port (nothing written).
  virtual BOOL Update(CTargetPort* port, BOOL enable);
  BOOL Update0(CTargetPort* port) { return Update(port, FALSE); }

  CCortexCtiResManager& GetCti(DWORD core) { return m_cti[core]; }
  // The write list of the last update.
  DWORD GetWriteCount() const { return m_dwWrites; }
  const DWORD* GetAddresses() const { return m_addresses; }
  const DWORD* GetValues() const { return m_values; }
  const DWORD* GetMasks() const { return m_masks; }

 private:
  // The CTI manager of this core's halt synchronisation; null when none applies.
  CCortexCtiResManager* HaltSyncCti() const;
  void Queue(DWORD address, DWORD value, DWORD mask);

  DWORD m_dwWrites = 0;
  DWORD m_addresses[kMaxWrites] = {};
  DWORD m_values[kMaxWrites] = {};
  DWORD m_masks[kMaxWrites] = {};
  CInfo* m_pInfo = nullptr;
  mutable CCortexCtiResManager m_cti[kCtiCount];
};
