/*
 * Moves named settings between a storage node or profile section, an item's two values and
 * automation variants, and runs the same work over trees of items. Load goes through the variable
 * and on into the value, while LoadValue, SetValue and CopyFrom change the value alone, so a later
 * Update lays the variable over it again. Update and SetItemValue report a change through
 * NotifyChanged to the owner; a collection answers by marking the item's id in its changed mask.
 * Collections pass loads and stores on by virtual calls, so a nested one repeats the walk below
 * its own name. Init and AddItem must come before such a walk.
 */
#include "framework/header/SetupItem.h"

#include "framework/base/comext/AtlExtVariant.h"
#include "framework/base/comext/ZEBUtilitiesWrapper.h"
#include "framework/base/profile/Profile.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "framework/base/system/NumberParsing.h"
#include "framework/header/ZEBDiagHelper.h"
#include "platform/core/Text.h"

// ---------------------------------------------------------------- CSetupItemBase

CSetupItemBase::~CSetupItemBase() { CSetupItemBase::Reset(); }

void CSetupItemBase::Reset() {
  m_pOwner = nullptr;
  m_strName.clear();
  // The owned bit survives, so IsOwned answers as before. With id 0x0001, stored and owned, the
  // flags are 8 + 1 + 4 = 13 before the call and 5 after it. The value and the variable of a
  // derived item are not touched here.
  m_dwFlags = (m_dwFlags & ~(kNested | kIdMask)) | kStored;
}

void CSetupItemBase::Init(CSetupItemCollectionBase* owner, const char* name, WORD id, BOOL stored, BOOL owned) {
  m_pOwner = owner;
  SetName(name);
  SetId(id);
  SetStored(stored);
  SetBit(kOwned, owned);
}

// The profile forms have a default, unlike the storage forms, so an item type can do without them.
// Inside a collection this FALSE is reported as a failed item.
BOOL CSetupItemBase::Load(Profile::CProfile&, const char*, CZEBDiagHelper*) { return FALSE; }
BOOL CSetupItemBase::LoadValue(Profile::CProfile&, const char*, CZEBDiagHelper*) { return FALSE; }
BOOL CSetupItemBase::Store(Profile::CProfile&, const char*, CZEBDiagHelper*) { return FALSE; }

// Going through a variant lets the two items differ in type: 0x12345 from a CSetupItem_DWORD
// arrives in a CSetupItem_WORD as 0x2345. Whether the copy is possible is decided by SetValue of
// the receiving item.
BOOL CSetupItemBase::CopyFrom(const CSetupItemBase& other) {
  platform::Variant value;
  other.GetValue(&value);
  return SetValue(value);
}

BOOL CSetupItemBase::IsEqual(const CSetupItemBase& other) const {
  platform::Variant mine, theirs;
  GetValue(&mine);
  other.GetValue(&theirs);
  return mine == theirs ? TRUE : FALSE;
}

// Update and SetItemValue call this after the new value is in place, so an owner that reads the
// item from OnItemChanged gets the new value. An item without an owner changes silently.
void CSetupItemBase::NotifyChanged() {
  if (m_pOwner) m_pOwner->OnItemChanged(GetName(), GetId());
}

void CSetupItemBase::Dump(CZEBStdioFileWrapper& file) {
  std::string text;
  if (Format(text)) file.WriteString(platform::Format("  %s:  %s\n", GetName(), text.c_str()).c_str());
}

// ---------------------------------------------------------------- CSetupItem_int
//
// The storage node wrapper raises for a failing node; the items answer FALSE instead, so that a
// collection reports the item and goes on with the next.

BOOL CSetupItem_int::Read(CZEBStorageWrapper& node, int& value) const {
  try {
    // The variable is the default for a missing entry. The casts to and from ULONG keep negative
    // numbers: -1 goes in as 0xFFFFFFFF and comes back as -1.
    value = static_cast<int>(node.ReadLong(GetName(), static_cast<ULONG>(m_variable)));
    return TRUE;
  } catch (const CZEBException&) {
    return FALSE;
  }
}

BOOL CSetupItem_int::Load(CZEBStorageWrapper& node, CZEBDiagHelper*) {
  int value = 0;
  if (!Read(node, value)) return FALSE;
  m_variable = value;
  // Runs for a missing entry too: the variable then keeps its number, and if it differed from the
  // value, the value now follows it.
  Update();
  return TRUE;
}

BOOL CSetupItem_int::LoadValue(CZEBStorageWrapper& node, CZEBDiagHelper*) {
  int value = 0;
  if (!Read(node, value)) return FALSE;
  // A missing entry gives the variable, not the old value: with variable 5 and value 7, the value
  // becomes 5 and the owner is told.
  SetItemValue(value);
  return TRUE;
}

BOOL CSetupItem_int::Store(CZEBStorageWrapper& node, CZEBDiagHelper*) {
  // An item that is not to be stored counts as done. FALSE here would make the collection report
  // it as a failure.
  if (!IsStored()) return TRUE;
  try {
    // Writes the value, so a variable changed without Update does not reach the storage.
    return node.WriteLong(GetName(), static_cast<ULONG>(m_value), 0, 0);
  } catch (const CZEBException&) {
    return FALSE;
  }
}

BOOL CSetupItem_int::Load(Profile::CProfile& profile, const char* section, CZEBDiagHelper*) {
  m_variable = profile.ReadInt(section, GetName(), m_variable);
  Update();
  return TRUE;
}

BOOL CSetupItem_int::LoadValue(Profile::CProfile& profile, const char* section, CZEBDiagHelper*) {
  SetItemValue(profile.ReadInt(section, GetName(), m_variable));
  return TRUE;
}

BOOL CSetupItem_int::Store(Profile::CProfile& profile, const char* section, CZEBDiagHelper*) {
  if (IsStored()) profile.WriteInt(section, GetName(), m_value);
  return TRUE;
}

BOOL CSetupItem_int::Format(std::string& text) const {
  text = std::to_string(m_value);
  return TRUE;
}

void CSetupItem_int::GetValue(VARIANT* out) const {
  if (!out) return;
  // Frees what the variant held, such as a string, before it is overwritten. The caller must
  // therefore pass an initialized variant.
  VariantClear(out);
  out->vt = VT_I4;
  out->lVal = m_value;
}

BOOL CSetupItem_int::SetValue(const VARIANT& in) {
  DWORD value = 0;
  // The conversion fills a local first, so a variant that does not convert leaves the item
  // unchanged and sends no notification.
  if (!AtlExt::GetDwordFromVariant(in, value)) return FALSE;
  SetItemValue(static_cast<int>(value));
  return TRUE;
}

// ---------------------------------------------------------------- CSetupItem_CString

BOOL CSetupItem_CString::Read(CZEBStorageWrapper& node, std::string& value) const {
  try {
    node.ReadString(GetName(), value, m_variable.c_str());
    return TRUE;
  } catch (const CZEBException&) {
    return FALSE;
  }
}

BOOL CSetupItem_CString::Load(CZEBStorageWrapper& node, CZEBDiagHelper*) {
  std::string value;
  if (!Read(node, value)) return FALSE;
  m_variable = value;
  Update();
  return TRUE;
}

BOOL CSetupItem_CString::LoadValue(CZEBStorageWrapper& node, CZEBDiagHelper*) {
  std::string value;
  if (!Read(node, value)) return FALSE;
  SetItemValue(value);
  return TRUE;
}

BOOL CSetupItem_CString::Store(CZEBStorageWrapper& node, CZEBDiagHelper*) {
  if (!IsStored()) return TRUE;
  try {
    return node.WriteString(GetName(), m_value.c_str());
  } catch (const CZEBException&) {
    return FALSE;
  }
}

BOOL CSetupItem_CString::Load(Profile::CProfile& profile, const char* section, CZEBDiagHelper*) {
  // The read goes into a local because the default text points into m_variable, which has to stay
  // intact until the read is over.
  std::string value;
  profile.ReadString(section, GetName(), m_variable.c_str(), value, 255);
  m_variable = value;
  Update();
  return TRUE;
}

BOOL CSetupItem_CString::LoadValue(Profile::CProfile& profile, const char* section, CZEBDiagHelper*) {
  std::string value;
  profile.ReadString(section, GetName(), m_variable.c_str(), value, 255);
  SetItemValue(value);
  return TRUE;
}

BOOL CSetupItem_CString::Store(Profile::CProfile& profile, const char* section, CZEBDiagHelper*) {
  if (IsStored()) profile.WriteString(section, GetName(), m_value.c_str());
  return TRUE;
}

BOOL CSetupItem_CString::Format(std::string& text) const {
  text = m_value;
  return TRUE;
}

void CSetupItem_CString::GetValue(VARIANT* out) const {
  if (!out) return;
  VariantClear(out);
  out->vt = VT_BSTR;
  // The string now belongs to the variant, and the caller releases it with VariantClear.
  out->bstrVal = platform::AllocBstr(m_value);
}

BOOL CSetupItem_CString::SetValue(const VARIANT& in) {
  // Takes strings only; a number is refused rather than turned into text.
  if (in.vt != VT_BSTR) return FALSE;
  // A null BSTR is by COM convention the same as an empty string.
  SetItemValue(in.bstrVal ? platform::BstrToUtf8(in.bstrVal) : std::string());
  return TRUE;
}

// ---------------------------------------------------------------- CSetupItemCollection

CSetupItemCollection::~CSetupItemCollection() { CSetupItemCollection::Reset(); }

// The nested bit decides, not the class alone. A collection that was added without InitNested is
// treated as a plain item by look-ups, paths, copies and comparisons.
CSetupItemCollection* CSetupItemCollection::AsCollection(CSetupItemBase* item) {
  return item && item->IsNested() ? dynamic_cast<CSetupItemCollection*>(item) : nullptr;
}

WORD CSetupItemCollection::OnItemChanged(const char*, WORD id) {
  // Ids work as bits, so items that are to be told apart need ids with different bits: 0x0001 and
  // 0x0004 give the mask 0x0005. Id 0 leaves no mark. The change is not passed on to the owner of
  // this collection.
  m_dwChangedMask |= id;
  return id;
}

void CSetupItemCollection::RemoveAll() {
  std::vector<CSetupItemBase*> items;
  // The list is emptied before the first item is reset or deleted, so m_items holds no pointer to
  // a deleted item while the loop runs.
  items.swap(m_items);
  for (CSetupItemBase* item : items) {
    if (!item) continue;
    // Ownership is read before Reset, which is virtual and may alter the item's state.
    const bool owned = m_bAutoDelete || item->IsOwned();
    item->Reset();
    if (owned) delete item;
  }
}

CSetupItemBase* CSetupItemCollection::InitNested(CSetupItemCollectionBase* owner, const char* name) {
  // A nested collection gets id 0 and is not owned, so an outer collection deletes it only when
  // built with auto-delete.
  CSetupItemBase::Init(owner, name, 0, TRUE, FALSE);
  // Has to be set here, since Init leaves the nested bit as it was. The returned pointer can go
  // straight into AddItem, which is still needed to put the collection on the owner's list.
  SetBit(kNested, TRUE);
  return this;
}

BOOL CSetupItemCollection::AddItem(CSetupItemBase* item) {
  if (!item) return FALSE;
  m_items.push_back(item);
  return TRUE;
}

// Reaches the direct items. CSetupItemCollection::Update does nothing, so the items of a nested
// collection need an UpdateAll call on that collection.
void CSetupItemCollection::UpdateAll() {
  for (CSetupItemBase* item : m_items)
    if (item) item->Update();
}

void CSetupItemCollection::Reset() {
  m_dwChangedMask = 0;
  RemoveAll();
  // Also takes away the name and the nested bit, so the collection needs InitNested and AddItem
  // again before it can serve as a nested one.
  CSetupItemBase::Reset();
}

// Runs apply on every item in order; an item that fails is reported and the walk goes on.
template <class F>
BOOL CSetupItemCollection::WalkItems(bool store, CZEBDiagHelper* diag, F&& apply) {
  BOOL all = TRUE;
  for (CSetupItemBase* item : m_items) {
    // Null entries count as success, and an empty collection gives TRUE. A nested collection gets
    // the same diag and reports its own failing items first; its FALSE then brings a second report
    // here under the collection's name.
    if (!item || apply(*item)) continue;
    all = FALSE;
    if (diag)
      diag->FormatError(store ? "Failed to store setup item  '%s' !" : "Failed to load setup item  '%s' !", E_FAIL, 0,
                        item->GetName());
  }
  return all;
}

BOOL CSetupItemCollection::Walk(Op op, CZEBStorageWrapper& node, CZEBDiagHelper* diag) {
  // Declared at this level because target may point to it until the walk is over.
  CZEBStorageWrapper key;
  CZEBStorageWrapper* target = &node;
  // A collection without a name, such as the outermost one, keeps its items directly in the node
  // it is given. A named one works in the key of that name.
  if (*GetName()) {
    try {
      // When the key does not open, no item is touched, and an outer collection reports this one
      // as a single failure.
      if (!node.OpenKey(GetName(), op == Op::Store, key)) return FALSE;
    } catch (const CZEBException&) {
      return FALSE;
    }
    target = &key;
  }
  return WalkItems(op == Op::Store, diag, [&](CSetupItemBase& item) {
    // These calls are virtual, so a nested collection lands in Walk again with target as its node
    // and opens its own key below it.
    return op == Op::Load ? item.Load(*target, diag) : op == Op::LoadValue ? item.LoadValue(*target, diag)
                                                                           : item.Store(*target, diag);
  });
}

BOOL CSetupItemCollection::Walk(Op op, Profile::CProfile& profile, const char* section, CZEBDiagHelper* diag) {
  // Profile sections are flat, so nesting is written into the section name: from "Setup", a nested
  // "Port" uses "Setup.Port", and a "Line" nested in that uses "Setup.Port.Line". A null section
  // counts as empty text.
  const std::string own = !*GetName() ? std::string(section ? section : "")
                                      : platform::Format("%s.%s", section ? section : "", GetName());
  return WalkItems(op == Op::Store, diag, [&](CSetupItemBase& item) {
    return op == Op::Load        ? item.Load(profile, own.c_str(), diag)
           : op == Op::LoadValue ? item.LoadValue(profile, own.c_str(), diag)
                                 : item.Store(profile, own.c_str(), diag);
  });
}

BOOL CSetupItemCollection::Load(CZEBStorageWrapper& node, CZEBDiagHelper* diag) { return Walk(Op::Load, node, diag); }
BOOL CSetupItemCollection::LoadValue(CZEBStorageWrapper& node, CZEBDiagHelper* diag) {
  return Walk(Op::LoadValue, node, diag);
}
BOOL CSetupItemCollection::Store(CZEBStorageWrapper& node, CZEBDiagHelper* diag) {
  return Walk(Op::Store, node, diag);
}
BOOL CSetupItemCollection::Load(Profile::CProfile& profile, const char* section, CZEBDiagHelper* diag) {
  return Walk(Op::Load, profile, section, diag);
}
BOOL CSetupItemCollection::LoadValue(Profile::CProfile& profile, const char* section, CZEBDiagHelper* diag) {
  return Walk(Op::LoadValue, profile, section, diag);
}
BOOL CSetupItemCollection::Store(Profile::CProfile& profile, const char* section, CZEBDiagHelper* diag) {
  return Walk(Op::Store, profile, section, diag);
}

// The collection itself is not handed to the visitor. Nested collections pass the call on, so the
// visitor sees the plain items in list order.
void CSetupItemCollection::Accept(CSetupItemVisitor& visitor) {
  for (CSetupItemBase* item : m_items)
    if (item) item->Accept(visitor);
}

// Items of nested collections appear in the same flat list, without a line for the collection they
// belong to.
void CSetupItemCollection::Dump(CZEBStdioFileWrapper& file) {
  for (CSetupItemBase* item : m_items)
    if (item) item->Dump(file);
}

// Names compare without regard to case, and the first match in list order wins, so a later item
// with the same name stays hidden.
CSetupItemBase* CSetupItemCollection::FindItem(const char* name, BOOL nested) const {
  if (!name) return nullptr;
  for (CSetupItemBase* item : m_items) {
    if (!item) continue;
    if (nested) {
      // The first nested collection on the way gives the final answer, even when it is null. With
      // the items Baud, Port (holding Parity) and Mode, a nested search finds Baud and Parity but
      // neither Port nor Mode; a search with nested FALSE finds Port and Mode.
      if (CSetupItemCollection* inner = AsCollection(item)) return inner->FindItem(name, TRUE);
    }
    if (platform::EqualsNoCase(item->GetName(), name)) return item;
  }
  return nullptr;
}

// Goes on after a failure, so FALSE can mean a partly copied set. Items that only the other
// collection has are ignored, and a null entry in this one makes the result FALSE.
BOOL CSetupItemCollection::CopyFrom(const CSetupItemCollection& other) {
  BOOL all = TRUE;
  for (CSetupItemBase* item : m_items) {
    CSetupItemBase* theirs = item ? other.FindItem(item->GetName(), FALSE) : nullptr;
    if (!theirs) {
      all = FALSE;
      continue;
    }
    CSetupItemCollection* mine = AsCollection(item);
    CSetupItemCollection* theirsNested = AsCollection(theirs);
    // Two nested collections are copied item by item. A nested one cannot take its values from a
    // plain item of the same name, and that pair counts as failed.
    const BOOL done = mine ? (theirsNested ? mine->CopyFrom(*theirsNested) : FALSE) : item->CopyFrom(*theirs);
    if (!done) all = FALSE;
  }
  return all;
}

// Goes by this collection's items and stops at the first difference. Items that only the other
// collection has are not looked at, and an empty collection is equal to any other.
BOOL CSetupItemCollection::IsEqual(const CSetupItemCollection& other) const {
  for (CSetupItemBase* item : m_items) {
    CSetupItemBase* theirs = item ? other.FindItem(item->GetName(), FALSE) : nullptr;
    if (!theirs) return FALSE;
    CSetupItemCollection* mine = AsCollection(item);
    if (mine) {
      CSetupItemCollection* theirsNested = AsCollection(theirs);
      if (!theirsNested || !mine->IsEqual(*theirsNested)) return FALSE;
    } else if (!item->IsEqual(*theirs)) {
      return FALSE;
    }
  }
  return TRUE;
}

// "Port.Baud" splits at index 4: "Port" is looked up here, and the collection it names resolves
// "Baud". "Port" alone gives null, because a path has to end at a plain item. A name that contains
// a dot cannot be reached this way.
CSetupItemBase* CSetupItemCollection::ItemAtPath(const char* path) const {
  const std::string text = path ? path : "";
  const size_t dot = text.find('.');
  // Without a dot the length is npos, and substr takes the whole text. A null path, an empty one
  // or one that starts with a dot leaves this empty.
  const std::string first = text.substr(0, dot);
  if (first.empty()) return nullptr;
  CSetupItemBase* item = FindItem(first.c_str(), FALSE);
  if (!item) return nullptr;
  if (CSetupItemCollection* inner = AsCollection(item))
    return dot == std::string::npos ? nullptr : inner->ItemAtPath(text.c_str() + dot + 1);
  return dot == std::string::npos ? item : nullptr;  // no path goes on below a plain item
}

BOOL CSetupItemCollection::GetValueByPath(const char* path, VARIANT* out) const {
  CSetupItemBase* item = ItemAtPath(path);
  if (!item) return FALSE;
  item->GetValue(out);
  return TRUE;
}

BOOL CSetupItemCollection::SetValueByPath(const char* path, const VARIANT& in) {
  CSetupItemBase* item = ItemAtPath(path);
  return item ? item->SetValue(in) : FALSE;
}

BOOL CSetupItemCollection::GetItemValue(const char* name, VARIANT* out) const {
  // The nested search comes first, the path second. The second step finds "Port.Baud", and also a
  // plain direct item that stands behind a nested collection, because a path of one name is looked
  // up without nested search.
  if (CSetupItemBase* item = FindItem(name, TRUE)) {
    item->GetValue(out);
    return TRUE;
  }
  return GetValueByPath(name, out);
}

BOOL CSetupItemCollection::SetItemValue(const char* name, const VARIANT& in) {
  if (CSetupItemBase* item = FindItem(name, TRUE)) return item->SetValue(in);
  return SetValueByPath(name, in);
}

// Uses the nested search without the path step, as the enumeration calls below do, so a dotted
// path finds nothing here.
BOOL CSetupItemCollection::UpdateItem(const char* name) {
  CSetupItemBase* item = FindItem(name, TRUE);
  if (!item) return FALSE;
  item->Update();
  return TRUE;
}

BOOL CSetupItemCollection::GetItemEnumCount(const char* name, int* count) const {
  CSetupItemBase* item = FindItem(name, TRUE);
  if (!item) return FALSE;
  // TRUE says that the item exists, not that it has choices: a plain item gives the count 0. The
  // count pointer may be null.
  if (count) *count = item->GetEnumCount();
  return TRUE;
}
BOOL CSetupItemCollection::GetItemEnumValue(const char* name, int index, VARIANT* out) const {
  CSetupItemBase* item = FindItem(name, TRUE);
  // FALSE covers both an unknown item and an index or text the item has no choice for.
  return item ? item->GetEnumValue(index, out) : FALSE;
}
BOOL CSetupItemCollection::GetItemEnumValueByName(const char* name, const char* text, VARIANT* out) const {
  CSetupItemBase* item = FindItem(name, TRUE);
  return item ? item->GetEnumValueByName(text, out) : FALSE;
}
BOOL CSetupItemCollection::GetItemEnumName(const char* name, int index, std::string& text) const {
  CSetupItemBase* item = FindItem(name, TRUE);
  return item ? item->GetEnumName(index, text) : FALSE;
}
BOOL CSetupItemCollection::GetItemEnumEntry(const char* name, int index, VARIANT* out) const {
  CSetupItemBase* item = FindItem(name, TRUE);
  return item ? item->GetEnumEntry(index, out) : FALSE;
}

// ---------------------------------------------------------------- CSetupItem_BOOL

BOOL CSetupItem_BOOL::Read(CZEBStorageWrapper& node, BOOL& value) const {
  try {
    // Storage flags are brought to TRUE or FALSE, so that the comparison in Update does not take
    // two different non-zero numbers for a change.
    value = node.ReadFlag(GetName(), m_variable) ? TRUE : FALSE;
    return TRUE;
  } catch (const CZEBException&) {
    return FALSE;
  }
}

BOOL CSetupItem_BOOL::Load(CZEBStorageWrapper& node, CZEBDiagHelper*) {
  BOOL value = FALSE;
  if (!Read(node, value)) return FALSE;
  SetVariable(value);
  return TRUE;
}

BOOL CSetupItem_BOOL::LoadValue(CZEBStorageWrapper& node, CZEBDiagHelper*) {
  BOOL value = FALSE;
  if (!Read(node, value)) return FALSE;
  SetItemValue(value);
  return TRUE;
}

BOOL CSetupItem_BOOL::Store(CZEBStorageWrapper& node, CZEBDiagHelper*) {
  if (!IsStored()) return TRUE;
  try {
    return node.WriteFlag(GetName(), m_value ? 1 : 0);
  } catch (const CZEBException&) {
    return FALSE;
  }
}

BOOL CSetupItem_BOOL::Format(std::string& text) const {
  text = m_value ? "y" : "n";
  return TRUE;
}

BOOL CSetupItem_BOOL::Load(Profile::CProfile& profile, const char* section, CZEBDiagHelper*) {
  SetVariable(profile.ReadFlag(section, GetName(), m_variable));
  return TRUE;
}

BOOL CSetupItem_BOOL::LoadValue(Profile::CProfile& profile, const char* section, CZEBDiagHelper*) {
  SetItemValue(profile.ReadFlag(section, GetName(), m_variable));
  return TRUE;
}

BOOL CSetupItem_BOOL::Store(Profile::CProfile& profile, const char* section, CZEBDiagHelper*) {
  if (IsStored()) profile.WriteFlag(section, GetName(), m_value ? 1 : 0, Profile::CProfile::FlagNumber);
  return TRUE;
}

void CSetupItem_BOOL::GetValue(VARIANT* out) const {
  if (!out) return;
  VariantClear(out);
  // For callers that expect a number: a set flag is 1 here, while VARIANT_TRUE below is -1. That
  // is also why the value cannot simply be copied into boolVal.
  if (m_bVariantI4) {
    out->vt = VT_I4;
    out->lVal = m_value ? 1 : 0;
    return;
  }
  out->vt = VT_BOOL;
  out->boolVal = m_value ? VARIANT_TRUE : VARIANT_FALSE;
}

BOOL CSetupItem_BOOL::SetValue(const VARIANT& in) {
  // A boolean variant is tested directly, and whatever differs from VARIANT_FALSE sets the flag.
  // Other types go through the number conversion, where non-zero sets it.
  if (in.vt == VT_BOOL) {
    SetItemValue(in.boolVal != VARIANT_FALSE);
    return TRUE;
  }
  DWORD value = 0;
  if (!AtlExt::GetDwordFromVariant(in, value)) return FALSE;
  SetItemValue(value != 0);
  return TRUE;
}

// ---------------------------------------------------------------- CSetupItemNumber

BOOL CSetupItemNumber::Read(CZEBStorageWrapper& node, DWORD& value) const {
  try {
    value = node.ReadLong(GetName(), m_variable);
    return TRUE;
  } catch (const CZEBException&) {
    return FALSE;
  }
}

BOOL CSetupItemNumber::Load(CZEBStorageWrapper& node, CZEBDiagHelper*) {
  DWORD value = 0;
  if (!Read(node, value)) return FALSE;
  SetVariable(value);
  return TRUE;
}

BOOL CSetupItemNumber::LoadValue(CZEBStorageWrapper& node, CZEBDiagHelper*) {
  DWORD value = 0;
  if (!Read(node, value)) return FALSE;
  SetItemValue(value);
  return TRUE;
}

BOOL CSetupItemNumber::Store(CZEBStorageWrapper& node, CZEBDiagHelper*) {
  if (!IsStored()) return TRUE;
  try {
    // The last two arguments are the hexadecimal flag and the number of digits: eight for a
    // CSetupItem_DWORD, plain decimal for the other number items.
    return IsHex() ? node.WriteLong(GetName(), m_value, 1, 8) : node.WriteLong(GetName(), m_value, 0, 0);
  } catch (const CZEBException&) {
    return FALSE;
  }
}

BOOL CSetupItemNumber::Load(Profile::CProfile& profile, const char* section, CZEBDiagHelper*) {
  // The profile works with signed numbers, and the casts keep the bits: 4000000000 is stored as
  // -294967296 and read back as 4000000000.
  SetVariable(static_cast<DWORD>(profile.ReadLong(section, GetName(), static_cast<LONG>(m_variable))));
  return TRUE;
}

BOOL CSetupItemNumber::LoadValue(Profile::CProfile& profile, const char* section, CZEBDiagHelper*) {
  SetItemValue(static_cast<DWORD>(profile.ReadLong(section, GetName(), static_cast<LONG>(m_variable))));
  return TRUE;
}

BOOL CSetupItemNumber::Store(Profile::CProfile& profile, const char* section, CZEBDiagHelper*) {
  if (IsStored()) profile.WriteLong(section, GetName(), static_cast<LONG>(m_value));
  return TRUE;
}

void CSetupItemNumber::GetValue(VARIANT* out) const {
  if (!out) return;
  VariantClear(out);
  out->vt = VT_I4;
  // VT_I4 is signed, so values from 0x80000000 up appear negative to the caller. SetValue casts
  // back to DWORD.
  out->lVal = static_cast<LONG>(m_value);
}

BOOL CSetupItemNumber::SetValue(const VARIANT& in) {
  DWORD value = 0;
  if (!AtlExt::GetDwordFromVariant(in, value)) return FALSE;
  SetItemValue(value);
  return TRUE;
}

BOOL CSetupItem_ULONG::Format(std::string& text) const {
  // The three number types differ in their text for the same bits: 4000000000 is "-294967296"
  // here, "4000000000" for CSetupItem_UINT and "0xEE6B2800" for CSetupItem_DWORD.
  text = platform::Format("%d", static_cast<int>(m_value));
  return TRUE;
}

BOOL CSetupItem_UINT::Format(std::string& text) const {
  text = platform::Format("%u", static_cast<unsigned>(m_value));
  return TRUE;
}

BOOL CSetupItem_DWORD::Format(std::string& text) const {
  text = platform::Format("0x%08X", static_cast<unsigned>(m_value));
  return TRUE;
}

// ---------------------------------------------------------------- CSetupItem_WORD

BOOL CSetupItem_WORD::Read(CZEBStorageWrapper& node, WORD& value) const {
  try {
    // Keeps the low 16 bits of a wider entry: 0x12345 is read as 0x2345.
    value = static_cast<WORD>(node.ReadLong(GetName(), m_variable) & 0xFFFF);
    return TRUE;
  } catch (const CZEBException&) {
    return FALSE;
  }
}

BOOL CSetupItem_WORD::Load(CZEBStorageWrapper& node, CZEBDiagHelper*) {
  WORD value = 0;
  // When the node fails, both values stay as they were and the answer is still TRUE, so a
  // collection does not report this item.
  if (Read(node, value)) SetVariable(value);
  return TRUE;
}

BOOL CSetupItem_WORD::LoadValue(CZEBStorageWrapper& node, CZEBDiagHelper*) {
  WORD value = 0;
  if (Read(node, value)) SetItemValue(value);
  return TRUE;
}

BOOL CSetupItem_WORD::Store(CZEBStorageWrapper& node, CZEBDiagHelper*) {
  if (!IsStored()) return TRUE;
  try {
    // Hexadecimal with four digits, enough for 16 bits. The result of the write does not affect
    // the answer.
    node.WriteLong(GetName(), m_value, 1, 4);
  } catch (const CZEBException&) {
  }
  return TRUE;
}

BOOL CSetupItem_WORD::Load(Profile::CProfile& profile, const char* section, CZEBDiagHelper*) {
  SetVariable(static_cast<WORD>(profile.ReadLong(section, GetName(), static_cast<LONG>(m_variable)) & 0xFFFF));
  return TRUE;
}

BOOL CSetupItem_WORD::LoadValue(Profile::CProfile& profile, const char* section, CZEBDiagHelper*) {
  SetItemValue(static_cast<WORD>(profile.ReadLong(section, GetName(), static_cast<LONG>(m_variable)) & 0xFFFF));
  return TRUE;
}

BOOL CSetupItem_WORD::Store(Profile::CProfile& profile, const char* section, CZEBDiagHelper*) {
  if (IsStored()) profile.WriteLong(section, GetName(), static_cast<LONG>(m_value));
  return TRUE;
}

BOOL CSetupItem_WORD::Format(std::string& text) const {
  text = platform::Format("0x%04X", static_cast<unsigned>(m_value));
  return TRUE;
}

void CSetupItem_WORD::GetValue(VARIANT* out) const {
  if (!out) return;
  VariantClear(out);
  out->vt = VT_I4;
  // Widened without a sign, so 0xFFFF is handed out as 65535.
  out->lVal = static_cast<LONG>(m_value);
}

BOOL CSetupItem_WORD::SetValue(const VARIANT& in) {
  DWORD value = 0;
  if (!AtlExt::GetDwordFromVariant(in, value)) return FALSE;
  SetItemValue(static_cast<WORD>(value & 0xFFFF));
  return TRUE;
}

// ---------------------------------------------------------------- CSetupItem_BYTE

BOOL CSetupItem_BYTE::Read(CZEBStorageWrapper& node, BYTE& value) const {
  try {
    // Keeps the low 8 bits: 0x1FF is read as 0xFF.
    value = static_cast<BYTE>(node.ReadLong(GetName(), m_variable) & 0xFF);
    return TRUE;
  } catch (const CZEBException&) {
    return FALSE;
  }
}

BOOL CSetupItem_BYTE::Load(CZEBStorageWrapper& node, CZEBDiagHelper*) {
  BYTE value = 0;
  // As with CSetupItem_WORD, a failing node changes nothing and still gives TRUE.
  if (Read(node, value)) SetVariable(value);
  return TRUE;
}

BOOL CSetupItem_BYTE::LoadValue(CZEBStorageWrapper& node, CZEBDiagHelper*) {
  BYTE value = 0;
  if (Read(node, value)) SetItemValue(value);
  return TRUE;
}

BOOL CSetupItem_BYTE::Store(CZEBStorageWrapper& node, CZEBDiagHelper*) {
  if (!IsStored()) return TRUE;
  try {
    node.WriteLong(GetName(), m_value, 1, 2);
  } catch (const CZEBException&) {
  }
  return TRUE;
}

BOOL CSetupItem_BYTE::Load(Profile::CProfile& profile, const char* section, CZEBDiagHelper*) {
  SetVariable(static_cast<BYTE>(profile.ReadLong(section, GetName(), static_cast<LONG>(m_variable)) & 0xFF));
  return TRUE;
}

BOOL CSetupItem_BYTE::LoadValue(Profile::CProfile& profile, const char* section, CZEBDiagHelper*) {
  SetItemValue(static_cast<BYTE>(profile.ReadLong(section, GetName(), static_cast<LONG>(m_variable)) & 0xFF));
  return TRUE;
}

BOOL CSetupItem_BYTE::Store(Profile::CProfile& profile, const char* section, CZEBDiagHelper*) {
  if (IsStored()) profile.WriteLong(section, GetName(), static_cast<LONG>(m_value));
  return TRUE;
}

BOOL CSetupItem_BYTE::Format(std::string& text) const {
  text = platform::Format("0x%02X", static_cast<unsigned>(m_value));
  return TRUE;
}

void CSetupItem_BYTE::GetValue(VARIANT* out) const {
  if (!out) return;
  VariantClear(out);
  out->vt = VT_I4;
  out->lVal = static_cast<LONG>(m_value);
}

BOOL CSetupItem_BYTE::SetValue(const VARIANT& in) {
  DWORD value = 0;
  if (!AtlExt::GetDwordFromVariant(in, value)) return FALSE;
  // Larger numbers are cut, not refused: 256 becomes 0.
  SetItemValue(static_cast<BYTE>(value & 0xFF));
  return TRUE;
}

// ---------------------------------------------------------------- CEnumSetupItemBase

int CEnumSetupItemBase::IndexOfValue(LONG value) const {
  // With two choices of equal value the first in table order wins. Given 1 "On" and 1 "Enabled",
  // the text "Enabled" loads as 1 and is stored again as "On".
  for (size_t i = 0; i < m_choices.size(); ++i)
    if (m_choices[i].value == value) return static_cast<int>(i);
  return -1;
}

BOOL CEnumSetupItemBase::GetChoiceValue(int index, LONG& value) const {
  if (index < 0 || index >= GetEnumCount()) return FALSE;
  value = m_choices[index].value;
  return TRUE;
}

BOOL CEnumSetupItemBase::GetChoiceName(int index, std::string& name) const {
  if (index < 0 || index >= GetEnumCount()) return FALSE;
  name = m_choices[index].name;
  return TRUE;
}

// With the choices 1 "Low" and 16 "High", "High" and "0x10" both give 16, while "high" and "5"
// fail. Whenever the result is FALSE, value is left as it was.
BOOL CEnumSetupItemBase::ValueOfText(const char* text, LONG& value) const {
  if (!text) return FALSE;
  // Names come before numbers, so a choice named "10" is preferred to a choice whose value is 10.
  for (const Choice& choice : m_choices)
    if (choice.name == text) {
      value = choice.value;
      return TRUE;
    }
  LONG number = 0;
  if (!StrVal(text, &number, NumTypeDetect)) return FALSE;
  // A number counts only when a choice has it as its value.
  const int index = IndexOfValue(number);
  if (index < 0) return FALSE;
  value = number;
  return TRUE;
}

const char* CEnumSetupItemBase::NameOfValue(LONG value) const {
  const int index = IndexOfValue(value);
  // Points into m_choices, so the text is valid only until the choices are changed.
  return index < 0 ? nullptr : m_choices[index].name.c_str();
}

void CEnumSetupItemBase::SetByText(const char* text) {
  LONG value = 0;
  SetItemValue(ValueOfText(text, value) ? value : m_variable);
}

// present: the entry holds a text; value: its choice when it names one.
BOOL CEnumSetupItemBase::Read(CZEBStorageWrapper& node, LONG& value, BOOL& present) const {
  std::string text;
  try {
    // The empty default makes a missing entry look like an empty one, and Read tells Load and
    // LoadValue so through present.
    node.ReadString(GetName(), text, "");
  } catch (const CZEBException&) {
    return FALSE;
  }
  present = !text.empty();
  // An absent entry is a success that leaves value alone; a text that names no choice is a
  // failure, like a failing node.
  return !present || ValueOfText(text.c_str(), value);
}

BOOL CEnumSetupItemBase::Load(CZEBStorageWrapper& node, CZEBDiagHelper*) {
  LONG value = 0;
  BOOL present = FALSE;
  if (!Read(node, value, present)) return FALSE;
  // A missing entry changes neither value nor variable, and Update is not run.
  if (present) SetVariable(value);
  return TRUE;
}

BOOL CEnumSetupItemBase::LoadValue(CZEBStorageWrapper& node, CZEBDiagHelper*) {
  LONG value = 0;
  BOOL present = FALSE;
  if (!Read(node, value, present)) return FALSE;
  SetItemValue(present ? value : m_variable);
  return TRUE;
}

BOOL CEnumSetupItemBase::Store(CZEBStorageWrapper& node, CZEBDiagHelper*) {
  if (!IsStored()) return TRUE;
  const char* name = NameOfValue(m_value);
  // A value outside the table has no name to write, so the entry in the node stays as it is and
  // the item is reported as failed.
  if (!name) return FALSE;
  try {
    return node.WriteString(GetName(), name);
  } catch (const CZEBException&) {
    return FALSE;
  }
}

// The choice a profile entry names; FALSE for an empty entry or a text that names none.
static BOOL EnumChoiceOfProfile(const CEnumSetupItemBase& item, Profile::CProfile& profile, const char* section,
                                LONG& value) {
  std::string text;
  profile.ReadString(section, item.GetName(), "", text, 255);
  return !text.empty() && item.ValueOfText(text.c_str(), value);
}

BOOL CEnumSetupItemBase::Load(Profile::CProfile& profile, const char* section, CZEBDiagHelper*) {
  LONG value = 0;
  // Here a missing entry gives FALSE, while the storage form takes it as a success. Both values
  // stay unchanged.
  if (!EnumChoiceOfProfile(*this, profile, section, value)) return FALSE;
  SetVariable(value);
  return TRUE;
}

BOOL CEnumSetupItemBase::LoadValue(Profile::CProfile& profile, const char* section, CZEBDiagHelper*) {
  // Runs before the read, so the value equals the variable even when the load fails. With value 3,
  // variable 1 and an entry that names 2, the owner is told twice: 3 to 1, then 1 to 2.
  SetItemValue(m_variable);
  LONG value = 0;
  if (!EnumChoiceOfProfile(*this, profile, section, value)) return FALSE;
  SetItemValue(value);
  return TRUE;
}

BOOL CEnumSetupItemBase::Store(Profile::CProfile& profile, const char* section, CZEBDiagHelper*) {
  if (!IsStored()) return TRUE;
  const char* name = NameOfValue(m_value);
  if (!name) return FALSE;
  profile.WriteString(section, GetName(), name);
  return TRUE;
}

BOOL CEnumSetupItemBase::Format(std::string& text) const {
  const char* name = NameOfValue(m_value);
  // A value outside the table gives an empty text, and GetValue hands that out too.
  text = name ? name : "";
  return TRUE;
}

void CEnumSetupItemBase::GetValue(VARIANT* out) const {
  if (!out) return;
  std::string text;
  Format(text);
  VariantClear(out);
  out->vt = VT_BSTR;
  // Handing out the name means that CopyFrom and IsEqual match choices by name, even if the tables
  // of two enumerations number them differently.
  out->bstrVal = platform::AllocBstr(text);
}

BOOL CEnumSetupItemBase::SetValue(const VARIANT& in) {
  if (in.vt == VT_BSTR) {
    LONG value = 0;
    // The temporary UTF-8 string lives until the whole condition is evaluated, so its c_str stays
    // valid during the look-up.
    if (!ValueOfText(in.bstrVal ? platform::BstrToUtf8(in.bstrVal).c_str() : "", value)) return FALSE;
    SetItemValue(value);
    return TRUE;
  }
  DWORD value = 0;
  if (!AtlExt::GetDwordFromVariant(in, value)) return FALSE;
  // After a number that no choice has, Format gives an empty text and Store answers FALSE until a
  // listed value is set.
  SetItemValue(static_cast<LONG>(value));
  return TRUE;
}

BOOL CEnumSetupItemBase::GetEnumValue(int index, VARIANT* value) const {
  LONG v = 0;
  if (!GetChoiceValue(index, v)) return FALSE;
  // A null value pointer turns the call into a test of whether the index exists. The result is the
  // choice's number, whereas GetValue hands out the name.
  if (value) {
    VariantClear(value);
    value->vt = VT_I4;
    value->lVal = v;
  }
  return TRUE;
}

BOOL CEnumSetupItemBase::GetEnumValueByName(const char* text, VARIANT* value) const {
  LONG v = 0;
  // Accepts the same texts as a load, so a number in text form also works when a choice has that
  // value.
  if (!ValueOfText(text, v)) return FALSE;
  if (value) {
    VariantClear(value);
    value->vt = VT_I4;
    value->lVal = v;
  }
  return TRUE;
}

BOOL CEnumSetupItemBase::GetEnumName(int index, std::string& text) const { return GetChoiceName(index, text); }
