// The enumerations of the trigger setups: the fields of the Cortex-A/R breakpoint and watchpoint
// control registers and of the Cortex-M FPB and DWT comparators. Each is an enumeration setup
// item over a fixed table of entries (value, key, display text): the item stores the key and
// loads a key (case-sensitive) or a number that is an entry's value; the trigger dialog lists the
// display texts through the lister interfaces.
#pragma once

#include "framework/header/SetupItem.h"
#include "platform/core/Types.h"

struct tagTriggerEnumEntry {
  LONG value;
  const char* name;  // the key that is stored
  const char* text;  // what the dialog shows
};

// The tables, each ended by an entry without a key.
extern const tagTriggerEnumEntry g_cortexA8Domains[];
extern const tagTriggerEnumEntry g_cortexA8Accesses[];
extern const tagTriggerEnumEntry g_cortexA8Masks[];
extern const tagTriggerEnumEntry g_cortexA8WatchMasks[];
extern const tagTriggerEnumEntry g_cortexA8ByteSels[];
extern const tagTriggerEnumEntry g_cortexA8LinkTos[];
extern const tagTriggerEnumEntry g_cortexA8AccessModes[];
extern const tagTriggerEnumEntry g_fpbReplaceModes[];
extern const tagTriggerEnumEntry g_dwtFunctions[];

// The entry of a value in a table; null when none.
const tagTriggerEnumEntry* FindTriggerEnumEntry(const tagTriggerEnumEntry* table, LONG value);

// Values with a meaning of their own.
constexpr LONG kCortexA8MaskBreakAnywhere = 32;
constexpr LONG kCortexA8LinkNone = 256;
enum tagFPBReplaceMode : LONG { FPBReplaceAuto = 0, FPBReplaceRemap = 1, FPBReplaceLower = 2, FPBReplaceUpper = 3, FPBReplaceBoth = 4 };

template <const tagTriggerEnumEntry* Table>
class CTriggerEnumItem : public CEnumSetupItem<LONG, tagTriggerEnumEntry> {
 public:
  CTriggerEnumItem() : CEnumSetupItem(Table) {}
  // The display text of the current value; empty when it has no entry.
  const char* GetDisplayText() const {
    const tagTriggerEnumEntry* entry = EntryOfValue(GetItemValue());
    return entry ? entry->text : "";
  }
};

using CSetupItemCortexA8_Domain = CTriggerEnumItem<g_cortexA8Domains>;
using CSetupItemCortexA8_Access = CTriggerEnumItem<g_cortexA8Accesses>;
using CSetupItemCortexA8_Mask = CTriggerEnumItem<g_cortexA8Masks>;
using CSetupItemCortexA8_WatchMask = CTriggerEnumItem<g_cortexA8WatchMasks>;
using CSetupItemCortexA8_ByteSel = CTriggerEnumItem<g_cortexA8ByteSels>;
using CSetupItemCortexA8_LinkTo = CTriggerEnumItem<g_cortexA8LinkTos>;
using CSetupItemCortexA8_AccessMode = CTriggerEnumItem<g_cortexA8AccessModes>;
using CSetupItemCortexM3_FPBReplaceMode = CTriggerEnumItem<g_fpbReplaceModes>;
using CSetupItemCortexM3_DWTFunction = CTriggerEnumItem<g_dwtFunctions>;

// The listers the trigger pages implement: one entry (value, display text) per call, in table order.
class CCortexA8DomainLister {
 public:
  virtual ~CCortexA8DomainLister() = default;
  virtual void OnDomain(LONG value, const char* text) = 0;
};
class CCortexA8AccessLister {
 public:
  virtual ~CCortexA8AccessLister() = default;
  virtual void OnAccess(LONG value, const char* text) = 0;
};
class CCortexA8MaskLister {
 public:
  virtual ~CCortexA8MaskLister() = default;
  virtual void OnMask(LONG value, const char* text) = 0;
};
class CCortexA8WatchMaskLister {
 public:
  virtual ~CCortexA8WatchMaskLister() = default;
  virtual void OnWatchMask(LONG value, const char* text) = 0;
};
class CCortexA8ByteSelLister {
 public:
  virtual ~CCortexA8ByteSelLister() = default;
  virtual void OnByteSel(LONG value, const char* text) = 0;
};
class CCortexA8LinkToLister {
 public:
  virtual ~CCortexA8LinkToLister() = default;
  virtual void OnLinkTo(LONG value, const char* text) = 0;
};
class CCortexA8AccessModeLister {
 public:
  virtual ~CCortexA8AccessModeLister() = default;
  virtual void OnAccessMode(LONG value, const char* text) = 0;
};
class CCortexM3FPBReplaceModeLister {
 public:
  virtual ~CCortexM3FPBReplaceModeLister() = default;
  virtual void OnFPBReplaceMode(LONG value, const char* text) = 0;
};
class CCortexM3DWTFunctionLister {
 public:
  virtual ~CCortexM3DWTFunctionLister() = default;
  virtual void OnDWTFunction(LONG value, const char* text) = 0;
};

// A number item that keeps only the low 4 (or 2) bits of what it is set to, shown as "0x%01X".
template <DWORD Mask>
class CSetupItemMaskedNumber : public CSetupItemNumber {
 public:
  const char* GetTypeName() const override { return "DWORD"; }
  BOOL Format(std::string& text) const override;
  void SetVariable(const DWORD& v) override { CSetupItemNumber::SetVariable(v & Mask); }
  void SetItemValue(const DWORD& v) override { CSetupItemNumber::SetItemValue(v & Mask); }
};
using CSetupItem_DWORD4 = CSetupItemMaskedNumber<0xF>;
using CSetupItem_DWORD2 = CSetupItemMaskedNumber<0x3>;
extern template class CSetupItemMaskedNumber<0xF>;
extern template class CSetupItemMaskedNumber<0x3>;
