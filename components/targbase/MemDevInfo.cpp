/*
 * Keeps a memory device's address ranges, enable state and entries, backed by a configuration key
 * and, for an on-chip device, by a type description as well. Init has to fill the object first;
 * Deinit empties it and drops the links to the database and the controller. Entry queries try the
 * configuration key before the description, and edits write to the key alone. A new or changed
 * range passes CheckRanges, then goes to the key and to the list, so both stay in step. The COM
 * methods check their pointer arguments, run their work through InfoObject::Call with the owner,
 * and reach the same internal operations that the editor calls directly.
 */
#include "components/targbase/MemDevInfo.h"

#include <strings.h>

#include <cstdio>

#include "components/targbase/InfoObject.h"
#include "components/targbase/McuInfo.h"
#include "components/targbase/Targbase.h"
#include "components/targbase/TargbaseMessages.h"

using InfoObject::ArgError;
using InfoObject::Call;
using InfoObject::ReturnText;
using InfoObject::Text;

namespace {

// A negative variant stands for a format with one number, any other for a format with two:
// Entry("Range%dStart%d", 2, 1) gives "Range2Start1", Entry("Range%dStart", 2) gives
// "Range2Start". The format has to match the arguments passed, because snprintf would otherwise
// read a missing one.
std::string Entry(const char* format, size_t index, int variant = -1) {
  char name[48];
  if (variant < 0)
    snprintf(name, sizeof name, format, static_cast<int>(index));
  else
    snprintf(name, sizeof name, format, static_cast<int>(index), variant);
  return name;
}

// Range values go into the key as text with a 0x prefix, so 4096 is written as "0x1000".
std::string Hex(ULONG value) {
  char text[16];
  snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
  return text;
}

}  // namespace

KRV_DISPATCH_TABLE(DIZEBMemDevInfo) {
  using D = DIZEBMemDevInfo;
  // Automation clients call by these numbers, so an existing one must keep its member; 7 and 9 are
  // not assigned. The addresses are taken through the interface because the class itself overloads
  // names such as IsEnabled. The table is static and is built on the first call.
  static const platform::DispatchTable table{
      platform::DispMethod("GetName", 1, &D::GetName),
      platform::DispMethod("GetDescription", 2, &D::GetDescription),
      platform::DispMethod("SetDescription", 3, &D::SetDescription),
      platform::DispMethod("IsEnabled", 4, &D::IsEnabled),
      platform::DispMethod("SetEnabled", 5, &D::SetEnabled),
      platform::DispMethod("IsOnChip", 6, &D::IsOnChip),
      platform::DispMethod("GetNumOfMapVars", 8, &D::GetNumOfMapVars),
      platform::DispMethod("GetNumOfRanges", 10, &D::GetNumOfRanges),
      platform::DispMethod("GetRangeSize", 11, &D::GetRangeSize),
      platform::DispMethod("SetRangeSize", 12, &D::SetRangeSize),
      platform::DispMethod("GetRangeStart", 13, &D::GetRangeStart),
      platform::DispMethod("SetRangeStart", 14, &D::SetRangeStart),
      platform::DispMethod("AddRange", 15, &D::AddRange),
      platform::DispMethod("RemoveRange", 16, &D::RemoveRange),
      platform::DispMethod("QueryHandler", 17, &D::QueryHandler),
      platform::DispMethod("QueryStringEntry", 18, &D::QueryStringEntry),
      platform::DispMethod("QueryNumEntry", 19, &D::QueryNumEntry),
      platform::DispMethod("GetMcuInfo", 20, &D::GetMcuInfo),
      platform::DispMethod("Remove", 21, &D::Remove),
      platform::DispMethod("WriteStringEntry", 22, &D::WriteStringEntry),
      platform::DispMethod("WriteNumEntry", 23, &D::WriteNumEntry)};
  return table;
}

CoZEBMemDevInfo::~CoZEBMemDevInfo() { Deinit(); }

// ---- filling and emptying ----

bool CoZEBMemDevInfo::Init(CoZEBTargbase* db, CoZEBMcuInfo* mcu, const CInfoStgChain* description,
                           CZEBStorageWrapper& key, bool internal, const std::string& name) {
  m_pOwner = db;
  m_pMcu = mcu;
  m_strName = name;
  m_bInternal = internal;
  if (internal && description) m_desc.CopyFrom(*description);
  m_key = key;
  // Without an "Enabled" entry an on-chip device starts enabled and an external one disabled.
  m_bEnabled = m_key.ReadFlag("Enabled", internal ? 1 : 0) != 0;
  m_ranges.clear();
  if (internal) {
    ULONG variants = 1;
    m_desc.ReadLong("MapVars", variants, 1);
    // Range::start has two slots, so a larger "MapVars" is cut to 2 to keep the index v inside the
    // array. A value of 0 skips the loop below and leaves the device without ranges.
    variants = std::min<ULONG>(variants, 2);
    for (size_t i = 0; variants > 0; ++i) {
      Range range;
      // The description has no range count; the first number without a size entry ends the list.
      if (!m_desc.ReadLong(Entry("Range%dSize", i).c_str(), range.size, 0)) break;
      ULONG last = 0;
      for (ULONG v = 0; v < variants; ++v) {
        ULONG start = 0;
        // A mapping without its own start takes over the previous one's. With Range0Start0 =
        // 0x1000 and no Range0Start1, both slots hold 0x1000. With a single mapping, the copy
        // below fills slot 1, so GetRangeStart can answer variant 1 too.
        if (m_desc.ReadLong(Entry("Range%dStart%d", i, static_cast<int>(v)).c_str(), start, 0)) last = start;
        range.start[v] = last;
        if (v == 0) range.start[1] = last;
      }
      m_ranges.push_back(range);
    }
  } else {
    for (size_t i = 0;; ++i) {
      ULONG size = 0, start = 0;
      // The numbering of the size entries must have no gap: if only Range0Size and Range2Size
      // exist, reading stops at 1 and range 2 is not loaded. RemoveRange renumbers the later
      // ranges for this reason.
      if (!m_key.ReadLong(Entry("Range%dSize", i).c_str(), size, 0)) break;
      if (!m_key.ReadLong(Entry("Range%dStart", i).c_str(), start, 0)) {
        db->Diag().FormatResourceError(IDS_TARGBASE_RANGE_START, E_FAIL, 0, name.c_str(), static_cast<int>(i));
        continue;
      }
      // Here i is never below m_ranges.size(), so the candidate is compared with all ranges
      // accepted before it. Of two overlapping ranges the lower number is kept and the later one
      // is reported and skipped.
      if (!CheckRanges(static_cast<ULONG>(i), start, size)) {
        db->Diag().FormatResourceError(IDS_TARGBASE_RANGE_OVERLAP, E_FAIL, 0, name.c_str(), static_cast<int>(i));
        continue;
      }
      // A range keeps the number it has in the key even when an earlier one was skipped. If range
      // 1 was rejected and range 2 is good, the list grows to three and slot 1 stays at size 0,
      // which CheckRanges ignores.
      if (m_ranges.size() <= i) m_ranges.resize(i + 1);
      m_ranges[i] = Range{size, {start, start}};
    }
  }
  ULONG hidden = 0;
  m_desc.ReadLong("Hidden", hidden, 0);
  m_bHidden = hidden != 0;
  return true;
}

// Runs from FinalRelease and again from the destructor, so each step has to work on an object that
// is already empty.
void CoZEBMemDevInfo::Deinit() {
  m_ranges.clear();
  m_desc.Clear();
  m_key.Destroy();
  m_strName.clear();
  m_bInternal = false;
  m_pMcu = nullptr;
  m_pOwner = nullptr;
  m_bEnableKorvanByDefault = false;
}

// Ignores case, so a device named "Flash" answers to "FLASH".
bool CoZEBMemDevInfo::AnswersTo(const std::string& name) const { return !strcasecmp(name.c_str(), m_strName.c_str()); }

// ---- ranges ----

bool CoZEBMemDevInfo::CheckRanges(ULONG index, ULONG start, ULONG size) const {
  // The ends are 64-bit because a range may reach the top of the address space: start 0xFFFFF000
  // with size 0x1000 ends at 0x100000000, which would wrap to 0 in a ULONG and hide an overlap.
  std::vector<std::pair<ULONGLONG, ULONGLONG>> list;  // [start, end)
  bool placed = false;
  for (size_t i = 0; i < m_ranges.size(); ++i) {
    // The proposed range stands in for the stored one with the same number, so a range can be
    // moved or resized across its own old place. A proposed size of 0 replaces nothing, and the
    // stored ranges are checked as they are.
    if (i == index && size != 0) {
      list.emplace_back(start, ULONGLONG{start} + size);
      placed = true;
    } else if (m_ranges[i].size != 0) {
      list.emplace_back(m_ranges[i].start[0], ULONGLONG{m_ranges[i].start[0]} + m_ranges[i].size);
    }
  }
  // An index past the end matched no stored range, so the proposal joins the list as an additional
  // one.
  if (!placed && size != 0) list.emplace_back(start, ULONGLONG{start} + size);
  // The ends are exclusive, so neighbours are allowed: 0x0 to 0x1000 and 0x1000 to 0x2000 pass,
  // while a second start of 0xFFF fails.
  for (size_t a = 0; a < list.size(); ++a)
    for (size_t b = a + 1; b < list.size(); ++b)
      if (list[a].first < list[b].second && list[b].first < list[a].second) return false;
  return true;
}

// Uses the start name without a mapping number, the form Init reads for external devices, and
// therefore stores the first start only.
void CoZEBMemDevInfo::WriteRange(size_t index, const Range& range) {
  m_key.WriteString(Entry("Range%dStart", index).c_str(), Hex(range.start[0]).c_str());
  if (range.size != 0) m_key.WriteString(Entry("Range%dSize", index).c_str(), Hex(range.size).c_str());
}

bool CoZEBMemDevInfo::SetRange(ULONG index, ULONG start, ULONG size) {
  if (index == kAppend) index = static_cast<ULONG>(m_ranges.size());
  // With two ranges stored, index 2 appends and index 3 is refused, so an edit cannot leave a hole
  // in the numbering. The refusal comes before the first write, which leaves key and list
  // unchanged.
  if (index > m_ranges.size() || !CheckRanges(index, start, size)) return false;
  const Range range{size, {start, start}};
  WriteRange(index, range);
  if (index == m_ranges.size())
    m_ranges.push_back(range);
  else
    m_ranges[index] = range;
  return true;
}

bool CoZEBMemDevInfo::RemoveRange(size_t index) {
  if (index >= m_ranges.size()) return false;
  // Taken before the erase, since it numbers the key entries that no range will own afterwards.
  // The check above rules out an empty list, so the subtraction cannot wrap.
  const size_t last = m_ranges.size() - 1;
  m_ranges.erase(m_ranges.begin() + static_cast<std::ptrdiff_t>(index));
  // Later ranges move down one number in the key as they did in the list. Removing range 0 of
  // three rewrites old range 1 as Range0 and old range 2 as Range1; the Range2 entries are then
  // left over and are removed below, or the next Init would load that range twice.
  for (size_t i = index; i < m_ranges.size(); ++i) WriteRange(i, m_ranges[i]);
  m_key.RemoveEntry(Entry("Range%dSize", last).c_str());
  m_key.RemoveEntry(Entry("Range%dStart", last).c_str());
  return true;
}

// ---- the editor's operations ----

bool CoZEBMemDevInfo::SetEnabled(bool enabled) {
  // The ranges of an on-chip device come from its description, so only external devices have
  // theirs checked. The owner can be null after Deinit, and then the failure is returned without a
  // message.
  if (!m_bInternal) {
    CZEBDiagHelper* diag = m_pOwner ? &m_pOwner->Diag() : nullptr;
    if (m_ranges.empty()) {
      if (diag) diag->FormatResourceError(IDS_TARGBASE_RANGES_EMPTY, E_FAIL, 0);
      return false;
    }
    // Size 0 proposes no range, so this call only tests the stored ranges against each other.
    if (!CheckRanges(0, 0, 0)) {
      if (diag) diag->FormatResourceError(IDS_TARGBASE_RANGES_OVERLAP, E_FAIL, 0);
      return false;
    }
  }
  m_key.WriteFlag("Enabled", enabled ? 1 : 0);
  m_bEnabled = enabled;
  return true;
}

void CoZEBMemDevInfo::GetDescriptionText(std::string& text) {
  // The description is consulted only when the key has no entry, so a text set by the user hides
  // the one from the type.
  if (!m_key.ReadString("Description", text) && m_bInternal) m_desc.ReadString("Description", text);
}

void CoZEBMemDevInfo::SetDescription(const std::string& text) { m_key.WriteString("Description", text.c_str()); }

bool CoZEBMemDevInfo::GetHandler(std::string& handler) {
  return m_key.ReadString("Handler", handler) || (m_bInternal && m_desc.ReadString("Handler", handler));
}

bool CoZEBMemDevInfo::SetHandler(const std::string& handler, const std::string names[2], const std::string values[2]) {
  // An empty handler removes the override, after which GetHandler falls back to the description
  // for an on-chip device. The additional entries are not touched in this case.
  if (handler.empty()) {
    m_key.RemoveEntry("Handler");
    return true;
  }
  m_key.WriteString("Handler", handler.c_str());
  for (int i = 0; i < 2; ++i) {
    // An empty name marks an unused slot; a name with an empty value removes that entry instead of
    // storing an empty text.
    if (names[i].empty()) continue;
    if (values[i].empty())
      m_key.RemoveEntry(names[i].c_str());
    else
      m_key.WriteString(names[i].c_str(), values[i].c_str());
  }
  return true;
}

void CoZEBMemDevInfo::SetEnableKorvanByDefault(bool on) {
  m_bEnableKorvanByDefault = on;
  // Without a valid key the setting is kept in the object only.
  if (m_key.IsValid()) m_key.WriteFlag("EnableKorvanByDefault", on ? 1 : 0);
}

// ---- IZEBQueryEntry ----



HRESULT CoZEBMemDevInfo::AccPrivateInfo(BSTR name, DIZEBStorage** storage) {
  if (!storage) return ArgError(m_pOwner, E_POINTER);
  *storage = nullptr;
  if (!name) return ArgError(m_pOwner, E_INVALIDARG);
  return Call(m_pOwner, false, [&]() -> HRESULT {
    // Init copies a description for on-chip devices only, so an external device ends here with
    // S_FALSE and a null result.
    if (m_desc.IsEmpty()) return S_FALSE;
    const std::string key = Text(name);
    CInfoStgChain found;
    DIZEBStorage* node = nullptr;
    // "." asks for the description's own node; any other name is looked up as a subkey through the
    // whole chain.
    if (key == ".")
      node = m_desc.GetNode().GetUnknown();
    else if (m_desc.OpenKeyInChain(key.c_str(), FALSE, found))
      node = found.GetNode().GetUnknown();
    if (!node) return E_FAIL;
    // The caller gets a reference of its own, as COM requires for an out parameter, and it has to
    // be taken while `found` still exists.
    node->AddRef();
    *storage = node;
    return S_OK;
  });
}



// ---- IZEBMemDevInfo ----

HRESULT CoZEBMemDevInfo::GetName(BSTR* name) {
  if (!name) return ArgError(m_pOwner, E_POINTER);
  return Call(m_pOwner, false, [&] { return ReturnText(m_pOwner, m_strName, name); });
}

HRESULT CoZEBMemDevInfo::GetDescription(BSTR* description) {
  if (!description) return ArgError(m_pOwner, E_POINTER);
  return Call(m_pOwner, false, [&]() -> HRESULT {
    std::string text;
    if (m_bInternal)
      m_desc.ReadString("Description", text);
    else
      m_key.ReadString("Description", text);
    return text.empty() ? S_OK : ReturnText(m_pOwner, text, description);
  });
}

HRESULT CoZEBMemDevInfo::IsEnabled() {
  return Call(m_pOwner, false, [&] { return m_bEnabled ? S_OK : S_FALSE; });
}

HRESULT CoZEBMemDevInfo::IsOnChip() {
  return Call(m_pOwner, false, [&] { return m_bInternal ? S_OK : S_FALSE; });
}

HRESULT CoZEBMemDevInfo::GetChipSel(ULONG* chipSel) {
  if (!chipSel) return ArgError(m_pOwner, E_POINTER);
  return Call(m_pOwner, false, [&] {
    *chipSel = 0;
    return S_OK;
  });
}

HRESULT CoZEBMemDevInfo::GetNumOfMapVars(ULONG* count) {
  if (!count) return ArgError(m_pOwner, E_POINTER);
  return Call(m_pOwner, false, [&] {
    *count = 1;
    return S_OK;
  });
}

HRESULT CoZEBMemDevInfo::GetExtBusMode(tagZEBExtBusMode* mode) {
  if (!mode) return ArgError(m_pOwner, E_POINTER);
  return Call(m_pOwner, false, [] { return S_OK; });
}

HRESULT CoZEBMemDevInfo::GetNumOfRanges(ULONG* count) {
  if (!count) return ArgError(m_pOwner, E_POINTER);
  return Call(m_pOwner, false, [&] {
    *count = static_cast<ULONG>(m_ranges.size());
    return S_OK;
  });
}

HRESULT CoZEBMemDevInfo::GetRangeSize(ULONG range, ULONG* size) {
  if (!size) return ArgError(m_pOwner, E_POINTER);
  return Call(m_pOwner, false, [&]() -> HRESULT {
    if (range >= m_ranges.size()) return E_INVALIDARG;
    *size = m_ranges[range].size;
    return S_OK;
  });
}

HRESULT CoZEBMemDevInfo::GetRangeStart(ULONG range, ULONG variant, ULONG* start) {
  if (!start) return ArgError(m_pOwner, E_POINTER);
  return Call(m_pOwner, false, [&]() -> HRESULT {
    if (range >= m_ranges.size()) return E_INVALIDARG;
    // An external device has one start for both mappings, so the variant is ignored, even one
    // above 1. A start equal to kNoStart is still stored in *start, but the answer is S_FALSE.
    if (!m_bInternal) {
      *start = m_ranges[range].start[0];
      return *start == kNoStart ? S_FALSE : S_OK;
    }
    if (variant > 1) return E_INVALIDARG;
    *start = m_ranges[range].start[variant];
    return S_OK;
  });
}

HRESULT CoZEBMemDevInfo::QueryHandler(BSTR* handler) {
  if (!handler) return ArgError(m_pOwner, E_POINTER);
  return Call(m_pOwner, false, [] { return S_OK; });
}

HRESULT CoZEBMemDevInfo::GetMcuInfo(IZEBMcuInfo** mcu) {
  if (!mcu) return ArgError(m_pOwner, E_POINTER);
  *mcu = nullptr;
  // A device without a controller answers S_FALSE and null here, while the automation version
  // below answers E_INVALIDARG.
  return Call(m_pOwner, false, [&]() -> HRESULT { return m_pMcu ? InfoObject::ReturnObject(m_pMcu, mcu) : S_FALSE; });
}

HRESULT CoZEBMemDevInfo::QueryDriver(BSTR* driver) {
  if (!driver) return ArgError(m_pOwner, E_POINTER);
  return Call(m_pOwner, false, [&]() -> HRESULT {
    CInfoStgChain drivers;
    if (m_desc.IsEmpty() || !m_desc.OpenKeyInChain("Driver", FALSE, drivers)) return S_FALSE;
    std::string text;
    const std::string step = m_pMcu ? m_pMcu->Step() : std::string();
    // The entry named after the controller's step wins; an unknown step, a missing entry or an
    // empty one falls back to "Def". For step "AB" that means "AB" first, then "Def", and S_FALSE
    // when neither gives a text.
    if (step.empty() || !drivers.ReadString(step.c_str(), text) || text.empty()) drivers.ReadString("Def", text);
    return text.empty() ? S_FALSE : ReturnText(m_pOwner, text, driver);
  });
}

// ---- DIZEBMemDevInfo ----

HRESULT CoZEBMemDevInfo::SetDescription(BSTR text) {
  if (!text) return ArgError(m_pOwner, E_INVALIDARG);
  return Call(m_pOwner, true, [&] {
    SetDescription(Text(text));
    return S_OK;
  });
}

HRESULT CoZEBMemDevInfo::IsEnabled(LONG* disabled) {
  if (!disabled) return ArgError(m_pOwner, E_POINTER);
  return Call(m_pOwner, false, [&] {
    *disabled = m_bEnabled ? 0 : 1;
    return S_OK;
  });
}

HRESULT CoZEBMemDevInfo::IsOnChip(LONG* external) {
  if (!external) return ArgError(m_pOwner, E_POINTER);
  return Call(m_pOwner, false, [&] {
    *external = m_bInternal ? 0 : 1;
    return S_OK;
  });
}

HRESULT CoZEBMemDevInfo::SetEnabled(LONG enabled) {
  return Call(m_pOwner, true, [&]() -> HRESULT { return SetEnabled(enabled != 0) ? S_OK : m_pOwner->GetLastErrorCode(); });
}

HRESULT CoZEBMemDevInfo::SetRangeSize(ULONG range, ULONG size) {
  return Call(m_pOwner, true, [&]() -> HRESULT {
    if (m_bInternal) return E_FAIL;
    // Resizing keeps the start, so the range must exist and have a known one.
    if (range >= m_ranges.size() || m_ranges[range].start[0] == kNoStart) return E_INVALIDARG;
    return SetRange(range, m_ranges[range].start[0], size) ? S_OK : E_INVALIDARG;
  });
}

// The variant is unnamed because SetRange stores one start for both mappings. The size is kept,
// and the range's old place does not count as an overlap.
HRESULT CoZEBMemDevInfo::SetRangeStart(ULONG range, ULONG, ULONG start) {
  return Call(m_pOwner, true, [&]() -> HRESULT {
    if (range >= m_ranges.size()) return E_INVALIDARG;
    return SetRange(range, start, m_ranges[range].size) ? S_OK : E_INVALIDARG;
  });
}

HRESULT CoZEBMemDevInfo::AddRange(ULONG start, ULONG size) {
  // kAppend makes SetRange use the number after the last range, so the caller need not know the
  // count.
  return Call(m_pOwner, true, [&]() -> HRESULT { return SetRange(kAppend, start, size) ? S_OK : E_INVALIDARG; });
}

HRESULT CoZEBMemDevInfo::RemoveRange(ULONG range) {
  return Call(m_pOwner, true, [&]() -> HRESULT { return RemoveRange(static_cast<size_t>(range)) ? S_OK : E_INVALIDARG; });
}

HRESULT CoZEBMemDevInfo::GetMcuInfo(IDispatch** mcu) {
  if (!mcu) return ArgError(m_pOwner, E_POINTER);
  *mcu = nullptr;
  return Call(m_pOwner, false, [&]() -> HRESULT {
    // The cast selects the controller's automation interface, since the class implements
    // IZEBMcuInfo as well.
    return m_pMcu ? InfoObject::ReturnObject(static_cast<DIZEBMcuInfo*>(m_pMcu), mcu) : E_INVALIDARG;
  });
}

// The local reference keeps the device alive until Call has returned. Without it, the controller's
// release could be the last one and destroy the object while its own method is still running.
HRESULT CoZEBMemDevInfo::Remove() {
  platform::ComPtr<IZEBMemDevInfo> self(this);  // the controller releases its reference
  CoZEBMcuInfo* mcu = m_pMcu;
  return Call(m_pOwner, false, [&]() -> HRESULT {
    if (mcu) mcu->RemoveMemDev(this);
    return S_OK;
  });
}

// ---- the members every info object serves alike ----

HRESULT CoZEBMemDevInfo::QueryStringEntry(BSTR name, BSTR* value) {
  return InfoObject::QueryString(m_pOwner, name, value, [&](const std::string& e, std::string& t) {
    // The configuration overrides the description entry by entry. The description is asked only
    // for an on-chip device and only if the key lacks the entry; QueryNumEntry follows the same
    // order.
    return m_key.ReadString(e.c_str(), t) || (m_bInternal && m_desc.ReadString(e.c_str(), t));
  });
}

HRESULT CoZEBMemDevInfo::QueryNumEntry(BSTR name, ULONG defaultValue, ULONG* value) {
  return InfoObject::QueryNum(m_pOwner, name, defaultValue, value, [&](const std::string& e, ULONG& v, ULONG d) {
    return m_key.ReadLong(e.c_str(), v, d) || (m_bInternal && m_desc.ReadLong(e.c_str(), v, d));
  });
}

HRESULT CoZEBMemDevInfo::RemovePrivateConfig(BSTR name) { return InfoObject::RemovePrivateConfig(m_pOwner, m_key, name); }

HRESULT CoZEBMemDevInfo::WriteStringEntry(BSTR name, BSTR value) {
  return InfoObject::WriteStringEntry(m_pOwner, m_key, name, value);
}

HRESULT CoZEBMemDevInfo::WriteNumEntry(BSTR name, ULONG value) { return InfoObject::WriteNumEntry(m_pOwner, m_key, name, value); }

HRESULT CoZEBMemDevInfo::AccPrivateConfig(BSTR name, DIZEBStorage** storage) {
  return InfoObject::PlainPrivateConfig(m_pOwner, m_key, name, storage);
}
