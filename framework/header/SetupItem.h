// Setup items: named settings of a component that load from and store to a storage node or a
// profile section, convert to and from automation variants, compare and copy between two sets of
// settings, and tell their owner when their value changes. Collections group items; a collection
// is itself an item, so collections nest, and a nested collection keeps its items under a key (or
// profile section) of its own name.
//
//   class CMySetup : public CSetupItemCollection {
//    public:
//     CMySetup() : CSetupItemCollection(FALSE) {
//       m_baud.Init(this, "BaudRate", 115200, 0x0001, TRUE, FALSE);
//       AddItem(&m_baud);
//     }
//     CSetupItem_int m_baud;
//   };
//   setup.Load(node, &diag);        // missing entries keep their values
//   setup.m_baud.SetVariable(9600); // changed mask gains 0x0001
//
// Each item holds two values: the value (what is stored, reported and compared) and the variable,
// the component's working copy; loads and SetVariable put a new setting into the variable and
// Update carries it into the value. Load and store never raise: failures are FALSE and, in a
// collection, reported item by item through the component's diagnostic helper.
#pragma once

#include <string>
#include <vector>

#include "platform/com/Variant.h"
#include "platform/core/Types.h"

class CZEBStorageWrapper;
class CZEBStdioFileWrapper;
class CZEBDiagHelper;
class CSetupItemBase;
namespace Profile {
class CProfile;
}

// The object told of an item's change.
class CSetupItemCollectionBase {
 public:
  virtual ~CSetupItemCollectionBase() = default;
  virtual WORD OnItemChanged(const char* name, WORD id) = 0;
};

// What Accept hands each item to.
class CSetupItemVisitor {
 public:
  virtual ~CSetupItemVisitor() = default;
  virtual void Visit(CSetupItemBase& item) = 0;
};

class CSetupItemBase {
 public:
  CSetupItemBase() = default;
  CSetupItemBase(const CSetupItemBase&) = delete;
  CSetupItemBase& operator=(const CSetupItemBase&) = delete;
  virtual ~CSetupItemBase();

  // Clears owner, name, id and the nested bit; sets the stored bit; keeps the owned bit.
  virtual void Reset();
  virtual const char* GetTypeName() const = 0;
  // Reads the entry of the item's name into the variable, then Update.
  virtual BOOL Load(CZEBStorageWrapper& node, CZEBDiagHelper* diag) = 0;
  virtual BOOL Load(Profile::CProfile& profile, const char* section, CZEBDiagHelper* diag);
  // Reads the entry into the value only.
  virtual BOOL LoadValue(CZEBStorageWrapper& node, CZEBDiagHelper* diag) = 0;
  virtual BOOL LoadValue(Profile::CProfile& profile, const char* section, CZEBDiagHelper* diag);
  // Writes the value when the stored bit is set.
  virtual BOOL Store(CZEBStorageWrapper& node, CZEBDiagHelper* diag) = 0;
  virtual BOOL Store(Profile::CProfile& profile, const char* section, CZEBDiagHelper* diag);
  // When the variable differs from the value: value = variable, then NotifyChanged.
  virtual void Update() = 0;
  // The value as text; TRUE when the item has a text form.
  virtual BOOL Format(std::string& text) const = 0;
  virtual VARTYPE GetVarType() const = 0;
  virtual void GetValue(VARIANT* out) const = 0;
  // FALSE (nothing changed) when the variant does not convert.
  virtual BOOL SetValue(const VARIANT& in) = 0;
  // The other item's value through variants.
  virtual BOOL CopyFrom(const CSetupItemBase& other);
  // Same variant type and equal value.
  virtual BOOL IsEqual(const CSetupItemBase& other) const;
  virtual void NotifyChanged();
  virtual void Accept(CSetupItemVisitor& visitor) = 0;
  // Writes "  name:  text\n" when the item has a text form.
  virtual void Dump(CZEBStdioFileWrapper& file);
  // Enumeration items; the compiled items have no choices.
  virtual int GetEnumCount() const { return 0; }
  virtual BOOL GetEnumValue(int /*index*/, VARIANT* /*value*/) const { return FALSE; }
  virtual BOOL GetEnumValueByName(const char* /*text*/, VARIANT* /*value*/) const { return FALSE; }
  virtual BOOL GetEnumName(int /*index*/, std::string& /*text*/) const { return FALSE; }
  virtual BOOL GetEnumEntry(int /*index*/, VARIANT* /*entry*/) const { return FALSE; }

  // Sets owner, name, id and the stored and owned bits; keeps the nested bit.
  void Init(CSetupItemCollectionBase* owner, const char* name, WORD id, BOOL stored, BOOL owned);
  BOOL IsStored() const { return (m_dwFlags & kStored) != 0; }
  BOOL IsNested() const { return (m_dwFlags & kNested) != 0; }
  BOOL IsOwned() const { return (m_dwFlags & kOwned) != 0; }
  void SetStored(BOOL stored) { SetBit(kStored, stored); }
  void SetId(WORD id) { m_dwFlags = (m_dwFlags & ~kIdMask) | (static_cast<DWORD>(id) << kIdShift); }
  WORD GetId() const { return static_cast<WORD>((m_dwFlags & kIdMask) >> kIdShift); }
  void SetName(const char* name) { m_strName = name ? name : ""; }
  const char* GetName() const { return m_strName.c_str(); }
  CSetupItemCollectionBase* GetOwner() const { return m_pOwner; }

 protected:
  static constexpr DWORD kStored = 1u << 0;
  static constexpr DWORD kNested = 1u << 1;
  static constexpr DWORD kOwned = 1u << 2;
  static constexpr DWORD kIdShift = 3;
  static constexpr DWORD kIdMask = 0xFFFFu << kIdShift;

  void SetBit(DWORD bit, BOOL on) { m_dwFlags = on ? (m_dwFlags | bit) : (m_dwFlags & ~bit); }

  CSetupItemCollectionBase* m_pOwner = nullptr;
  std::string m_strName;
  DWORD m_dwFlags = kStored;
};

// An item of type T: its value and the component's working copy of it.
template <class T>
class CSetupItem : public CSetupItemBase {
 public:
  void Update() override {
    if (m_variable != m_value) {
      m_value = m_variable;
      NotifyChanged();
    }
  }
  void Accept(CSetupItemVisitor& visitor) override { visitor.Visit(*this); }

  virtual void Init(const char* name, const T& initial, WORD id, BOOL stored, BOOL owned) {
    Init(nullptr, name, initial, id, stored, owned);
  }
  // The value and the variable take the initial value without a notification.
  virtual void Init(CSetupItemCollectionBase* owner, const char* name, const T& initial, WORD id, BOOL stored,
                    BOOL owned) {
    CSetupItemBase::Init(owner, name, id, stored, owned);
    m_variable = m_value = initial;
  }
  virtual void SetVariable(const T& v) {
    m_variable = v;
    Update();
  }
  virtual void SetItemValue(const T& v) {
    if (v != m_value) {
      m_value = v;
      NotifyChanged();
    }
  }
  virtual const T& GetItemValue() const { return m_value; }
  virtual const T& GetVariable() const { return m_variable; }
  // value = variable, without a notification.
  virtual void Sync() { m_value = m_variable; }

 protected:
  T m_value{};
  T m_variable{};
};

class CSetupItem_int : public CSetupItem<int> {
 public:
  using CSetupItemBase::Load;
  using CSetupItemBase::LoadValue;
  using CSetupItemBase::Store;
  const char* GetTypeName() const override { return "int"; }
  BOOL Load(CZEBStorageWrapper& node, CZEBDiagHelper* diag) override;
  BOOL Load(Profile::CProfile& profile, const char* section, CZEBDiagHelper* diag) override;
  BOOL LoadValue(CZEBStorageWrapper& node, CZEBDiagHelper* diag) override;
  BOOL LoadValue(Profile::CProfile& profile, const char* section, CZEBDiagHelper* diag) override;
  BOOL Store(CZEBStorageWrapper& node, CZEBDiagHelper* diag) override;
  BOOL Store(Profile::CProfile& profile, const char* section, CZEBDiagHelper* diag) override;
  BOOL Format(std::string& text) const override;
  VARTYPE GetVarType() const override { return VT_I4; }
  void GetValue(VARIANT* out) const override;
  BOOL SetValue(const VARIANT& in) override;

 private:
  // The entry of the item's name, or the variable when it is missing; FALSE when the node fails.
  BOOL Read(CZEBStorageWrapper& node, int& value) const;
};

class CSetupItem_CString : public CSetupItem<std::string> {
 public:
  using CSetupItemBase::Load;
  using CSetupItemBase::LoadValue;
  using CSetupItemBase::Store;
  const char* GetTypeName() const override { return "CString"; }
  BOOL Load(CZEBStorageWrapper& node, CZEBDiagHelper* diag) override;
  BOOL Load(Profile::CProfile& profile, const char* section, CZEBDiagHelper* diag) override;
  BOOL LoadValue(CZEBStorageWrapper& node, CZEBDiagHelper* diag) override;
  BOOL LoadValue(Profile::CProfile& profile, const char* section, CZEBDiagHelper* diag) override;
  BOOL Store(CZEBStorageWrapper& node, CZEBDiagHelper* diag) override;
  BOOL Store(Profile::CProfile& profile, const char* section, CZEBDiagHelper* diag) override;
  BOOL Format(std::string& text) const override;
  VARTYPE GetVarType() const override { return VT_BSTR; }
  void GetValue(VARIANT* out) const override;
  BOOL SetValue(const VARIANT& in) override;

 private:
  BOOL Read(CZEBStorageWrapper& node, std::string& value) const;
};

// A flag: stored as a storage flag (in a profile section as 1 or 0), shown as "y" or "n", handed
// out as VT_BOOL, or as VT_I4 holding 1 or 0 once SetVariantAsI4 was called (its variant type
// stays VT_BOOL).
class CSetupItem_BOOL : public CSetupItem<BOOL> {
 public:
  using CSetupItemBase::Load;
  using CSetupItemBase::LoadValue;
  using CSetupItemBase::Store;
  const char* GetTypeName() const override { return "BOOL"; }
  BOOL Load(CZEBStorageWrapper& node, CZEBDiagHelper* diag) override;
  BOOL Load(Profile::CProfile& profile, const char* section, CZEBDiagHelper* diag) override;
  BOOL LoadValue(CZEBStorageWrapper& node, CZEBDiagHelper* diag) override;
  BOOL LoadValue(Profile::CProfile& profile, const char* section, CZEBDiagHelper* diag) override;
  BOOL Store(CZEBStorageWrapper& node, CZEBDiagHelper* diag) override;
  BOOL Store(Profile::CProfile& profile, const char* section, CZEBDiagHelper* diag) override;
  BOOL Format(std::string& text) const override;
  VARTYPE GetVarType() const override { return VT_BOOL; }
  void GetValue(VARIANT* out) const override;
  BOOL SetValue(const VARIANT& in) override;
  // Any non-zero value is kept as TRUE.
  void SetVariable(const BOOL& v) override { CSetupItem<BOOL>::SetVariable(v ? TRUE : FALSE); }
  void SetItemValue(const BOOL& v) override { CSetupItem<BOOL>::SetItemValue(v ? TRUE : FALSE); }
  void SetVariantAsI4(BOOL on) { m_bVariantI4 = on ? TRUE : FALSE; }

 private:
  BOOL Read(CZEBStorageWrapper& node, BOOL& value) const;

  BOOL m_bVariantI4 = FALSE;
};

// A 32-bit number stored as a storage number and handed out as VT_I4; the item types differ in
// their text form and in whether a storage writes them in hexadecimal with eight digits.
class CSetupItemNumber : public CSetupItem<DWORD> {
 public:
  using CSetupItemBase::Load;
  using CSetupItemBase::LoadValue;
  using CSetupItemBase::Store;
  BOOL Load(CZEBStorageWrapper& node, CZEBDiagHelper* diag) override;
  BOOL LoadValue(CZEBStorageWrapper& node, CZEBDiagHelper* diag) override;
  BOOL Store(CZEBStorageWrapper& node, CZEBDiagHelper* diag) override;
  // A profile section keeps every number type in decimal.
  BOOL Load(Profile::CProfile& profile, const char* section, CZEBDiagHelper* diag) override;
  BOOL LoadValue(Profile::CProfile& profile, const char* section, CZEBDiagHelper* diag) override;
  BOOL Store(Profile::CProfile& profile, const char* section, CZEBDiagHelper* diag) override;
  VARTYPE GetVarType() const override { return VT_I4; }
  void GetValue(VARIANT* out) const override;
  BOOL SetValue(const VARIANT& in) override;

 protected:
  virtual BOOL IsHex() const { return FALSE; }

 private:
  BOOL Read(CZEBStorageWrapper& node, DWORD& value) const;
};

// Signed decimal text ("%d").
class CSetupItem_ULONG : public CSetupItemNumber {
 public:
  const char* GetTypeName() const override { return "ULONG"; }
  BOOL Format(std::string& text) const override;
};

// Unsigned decimal text ("%u").
class CSetupItem_UINT : public CSetupItemNumber {
 public:
  const char* GetTypeName() const override { return "UINT"; }
  BOOL Format(std::string& text) const override;
};

// Hexadecimal text ("0x%08X"), stored with the hexadecimal flag and eight digits.
class CSetupItem_DWORD : public CSetupItemNumber {
 public:
  const char* GetTypeName() const override { return "DWORD"; }
  BOOL Format(std::string& text) const override;

 protected:
  BOOL IsHex() const override { return TRUE; }
};

// A 16-bit register value: hexadecimal text ("0x%04X"), stored as a number in hexadecimal with four
// digits and handed out as VT_I4; a stored or handed-in value keeps its low 16 bits.
class CSetupItem_WORD : public CSetupItem<WORD> {
 public:
  using CSetupItemBase::Load;
  using CSetupItemBase::LoadValue;
  using CSetupItemBase::Store;
  const char* GetTypeName() const override { return "WORD"; }
  BOOL Load(CZEBStorageWrapper& node, CZEBDiagHelper* diag) override;
  BOOL Load(Profile::CProfile& profile, const char* section, CZEBDiagHelper* diag) override;
  BOOL LoadValue(CZEBStorageWrapper& node, CZEBDiagHelper* diag) override;
  BOOL LoadValue(Profile::CProfile& profile, const char* section, CZEBDiagHelper* diag) override;
  BOOL Store(CZEBStorageWrapper& node, CZEBDiagHelper* diag) override;
  BOOL Store(Profile::CProfile& profile, const char* section, CZEBDiagHelper* diag) override;
  BOOL Format(std::string& text) const override;
  VARTYPE GetVarType() const override { return VT_I4; }
  void GetValue(VARIANT* out) const override;
  BOOL SetValue(const VARIANT& in) override;

 private:
  BOOL Read(CZEBStorageWrapper& node, WORD& value) const;
};

// An 8-bit register value: hexadecimal text ("0x%02X"), stored as a number in hexadecimal with two
// digits and handed out as VT_I4; a stored or handed-in value keeps its low 8 bits.
class CSetupItem_BYTE : public CSetupItem<BYTE> {
 public:
  using CSetupItemBase::Load;
  using CSetupItemBase::LoadValue;
  using CSetupItemBase::Store;
  const char* GetTypeName() const override { return "BYTE"; }
  BOOL Load(CZEBStorageWrapper& node, CZEBDiagHelper* diag) override;
  BOOL Load(Profile::CProfile& profile, const char* section, CZEBDiagHelper* diag) override;
  BOOL LoadValue(CZEBStorageWrapper& node, CZEBDiagHelper* diag) override;
  BOOL LoadValue(Profile::CProfile& profile, const char* section, CZEBDiagHelper* diag) override;
  BOOL Store(CZEBStorageWrapper& node, CZEBDiagHelper* diag) override;
  BOOL Store(Profile::CProfile& profile, const char* section, CZEBDiagHelper* diag) override;
  BOOL Format(std::string& text) const override;
  VARTYPE GetVarType() const override { return VT_I4; }
  void GetValue(VARIANT* out) const override;
  BOOL SetValue(const VARIANT& in) override;

 private:
  BOOL Read(CZEBStorageWrapper& node, BYTE& value) const;
};

// An enumeration: a 32-bit value out of a table of named choices, stored and shown by the
// choice's name. A text names a choice by its name (case-sensitive) or by its value as a number
// (radix detected: "0x", "h" and "b"); the value handed out through a variant is the name.
class CEnumSetupItemBase : public CSetupItem<LONG> {
 public:
  using CSetupItemBase::Load;
  using CSetupItemBase::LoadValue;
  using CSetupItemBase::Store;
  const char* GetTypeName() const override { return "enum"; }
  BOOL Load(CZEBStorageWrapper& node, CZEBDiagHelper* diag) override;
  BOOL LoadValue(CZEBStorageWrapper& node, CZEBDiagHelper* diag) override;
  BOOL Store(CZEBStorageWrapper& node, CZEBDiagHelper* diag) override;
  // A profile section holds the choice's name (read up to 255 characters); an empty or missing
  // entry names no choice and fails the load. LoadValue first goes back to the variable.
  BOOL Load(Profile::CProfile& profile, const char* section, CZEBDiagHelper* diag) override;
  BOOL LoadValue(Profile::CProfile& profile, const char* section, CZEBDiagHelper* diag) override;
  BOOL Store(Profile::CProfile& profile, const char* section, CZEBDiagHelper* diag) override;
  BOOL Format(std::string& text) const override;
  VARTYPE GetVarType() const override { return VT_I4; }
  void GetValue(VARIANT* out) const override;
  // A text goes through the choice look-up and fails without a match; any other value is taken as
  // a number, unchecked.
  BOOL SetValue(const VARIANT& in) override;
  int GetEnumCount() const override { return static_cast<int>(m_choices.size()); }
  BOOL GetEnumValue(int index, VARIANT* value) const override;
  BOOL GetEnumValueByName(const char* text, VARIANT* value) const override;
  BOOL GetEnumName(int index, std::string& text) const override;
  // This item has no extra texts.
  BOOL GetEnumEntry(int, VARIANT*) const override { return FALSE; }

  int GetChoiceCount() const { return GetEnumCount(); }
  BOOL GetChoiceValue(int index, LONG& value) const;
  BOOL GetChoiceName(int index, std::string& name) const;
  // The choice a text names; FALSE when none.
  BOOL ValueOfText(const char* text, LONG& value) const;
  // The name of the choice with the value; null when none.
  const char* NameOfValue(LONG value) const;
  // The choice a text names, else the variable.
  void SetByText(const char* text);
  // The extra text of a value: none in this system.
  BOOL GetExtraText(LONG, std::string& text) const {
    text.clear();
    return FALSE;
  }

 protected:
  void AddChoice(LONG value, const char* name) { m_choices.push_back({value, name ? name : ""}); }
  void ClearChoices() { m_choices.clear(); }
  int IndexOfValue(LONG value) const;

 private:
  BOOL Read(CZEBStorageWrapper& node, LONG& value, BOOL& present) const;
  struct Choice {
    LONG value;
    std::string name;
  };
  std::vector<Choice> m_choices;
};

// An enumeration over the value type E whose choices come from a static table of entries S
// (each with `value` and `name`), copied in table order. The table ends at the first entry
// whose name is null, or, with `endsAtZero`, at the first entry whose value is 0.
template <class E, class S>
class CEnumSetupItem : public CEnumSetupItemBase {
 public:
  CEnumSetupItem(const S* table, BOOL endsAtZero = FALSE) {
    for (const S* entry = table; entry && entry->name && !(endsAtZero && entry->value == 0); ++entry) AddChoice(*entry);
  }
  E GetEnum() const { return static_cast<E>(GetItemValue()); }
  void AddChoice(const S& entry) {
    CEnumSetupItemBase::AddChoice(static_cast<LONG>(entry.value), entry.name);
    m_entries.push_back(entry);
  }
  // The static entry of the n-th choice, of a text or of a value; null when none.
  const S* GetEntry(int index) const {
    return index >= 0 && index < static_cast<int>(m_entries.size()) ? &m_entries[index] : nullptr;
  }
  const S* EntryOfText(const char* text) const {
    LONG value = 0;
    return ValueOfText(text, value) ? EntryOfValue(value) : nullptr;
  }
  const S* EntryOfValue(LONG value) const { return GetEntry(IndexOfValue(value)); }
  // Takes the other item's choices and its value.
  void CopyChoicesFrom(const CEnumSetupItem& other) {
    ClearChoices();
    m_entries.clear();
    for (const S& entry : other.m_entries) AddChoice(entry);
    SetItemValue(other.GetItemValue());
  }

 private:
  std::vector<S> m_entries;
};

// An ordered set of items (null entries are allowed and skipped). Items are the component's;
// the collection deletes an item it removes only when it was built with auto-delete or the
// item's owned bit is set.
class CSetupItemCollection : public CSetupItemCollectionBase, public CSetupItemBase {
 public:
  explicit CSetupItemCollection(BOOL autoDelete = FALSE) : m_bAutoDelete(autoDelete) {}
  ~CSetupItemCollection() override;

  // ---- its own operations ----
  // ORs id into the changed mask; returns id.
  WORD OnItemChanged(const char* name, WORD id) override;
  virtual BOOL IsCollection() const { return TRUE; }
  // Resets every item, deletes the ones the collection owns, empties the list.
  virtual void RemoveAll();
  // Names the collection as a nested item of owner.
  virtual CSetupItemBase* InitNested(CSetupItemCollectionBase* owner, const char* name);
  // FALSE for a null item.
  virtual BOOL AddItem(CSetupItemBase* item);
  virtual void UpdateAll();
  // Copies item by item (by name); FALSE when an item has no namesake or does not copy.
  virtual BOOL CopyFrom(const CSetupItemCollection& other);
  virtual BOOL IsEqual(const CSetupItemCollection& other) const;
  // A path names an item through nested collections, the names joined with ".".
  virtual BOOL GetValueByPath(const char* path, VARIANT* out) const;
  virtual BOOL SetValueByPath(const char* path, const VARIANT& in);

  // ---- the collection as an item ----
  using CSetupItemBase::CopyFrom;
  using CSetupItemBase::IsEqual;
  void Reset() override;
  const char* GetTypeName() const override { return "Collection"; }
  BOOL Load(CZEBStorageWrapper& node, CZEBDiagHelper* diag) override;
  BOOL Load(Profile::CProfile& profile, const char* section, CZEBDiagHelper* diag) override;
  BOOL LoadValue(CZEBStorageWrapper& node, CZEBDiagHelper* diag) override;
  BOOL LoadValue(Profile::CProfile& profile, const char* section, CZEBDiagHelper* diag) override;
  BOOL Store(CZEBStorageWrapper& node, CZEBDiagHelper* diag) override;
  BOOL Store(Profile::CProfile& profile, const char* section, CZEBDiagHelper* diag) override;
  void Update() override {}
  BOOL Format(std::string&) const override { return TRUE; }
  VARTYPE GetVarType() const override { return VT_EMPTY; }
  void GetValue(VARIANT*) const override {}
  BOOL SetValue(const VARIANT&) override { return TRUE; }
  void Accept(CSetupItemVisitor& visitor) override;
  void Dump(CZEBStdioFileWrapper& file) override;

  // ---- look-ups ----
  // With nested search, a nested collection answers for its items (and the walk ends there).
  CSetupItemBase* FindItem(const char* name, BOOL nested) const;
  CSetupItemBase* GetItem(UINT index) const { return index < m_items.size() ? m_items[index] : nullptr; }
  UINT GetCount() const { return static_cast<UINT>(m_items.size()); }
  // The value get and set of the setup interface; a collection may serve names its own way.
  virtual BOOL GetItemValue(const char* name, VARIANT* out) const;
  virtual BOOL SetItemValue(const char* name, const VARIANT& in);
  BOOL UpdateItem(const char* name);
  BOOL GetItemEnumCount(const char* name, int* count) const;
  BOOL GetItemEnumValue(const char* name, int index, VARIANT* out) const;
  BOOL GetItemEnumValueByName(const char* name, const char* text, VARIANT* out) const;
  BOOL GetItemEnumName(const char* name, int index, std::string& text) const;
  BOOL GetItemEnumEntry(const char* name, int index, VARIANT* out) const;
  // The OR of the ids of the items whose value changed since the last Reset.
  DWORD GetChangedMask() const { return m_dwChangedMask; }
  void ResetChangedMask() { m_dwChangedMask = 0; }

 private:
  enum class Op { Load, LoadValue, Store };
  BOOL Walk(Op op, CZEBStorageWrapper& node, CZEBDiagHelper* diag);
  BOOL Walk(Op op, Profile::CProfile& profile, const char* section, CZEBDiagHelper* diag);
  template <class F>
  BOOL WalkItems(bool store, CZEBDiagHelper* diag, F&& apply);
  static CSetupItemCollection* AsCollection(CSetupItemBase* item);
  // The plain item a path names through nested collections; null when there is none.
  CSetupItemBase* ItemAtPath(const char* path) const;

  BOOL m_bAutoDelete;
  std::vector<CSetupItemBase*> m_items;
  DWORD m_dwChangedMask = 0;
};
