/*
 * Lays one storage node over another behind a single DIZEBStorage interface, and keeps such nodes
 * in a map by name. CreateInfoStg is the entry point: it makes the object and hands it both layers
 * before anyone can call it. From then on a call either goes straight to the primary or, for the
 * typed reads, passes through Read, which tries the secondary when the primary does not return
 * S_OK. OpenKey repeats the pairing one level down by calling CreateInfoStg on the two sub-keys.
 */
#include "components/targbase/InfoStg.h"

#include "platform/com/Com.h"

namespace {

class CoInfoStg : public platform::ObjectRoot, public platform::DispatchImpl<DIZEBStorage> {
 public:
  BEGIN_COM_MAP(CoInfoStg)
    COM_INTERFACE_ENTRY(DIZEBStorage)
    COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()

  void Set(DIZEBStorage* primary, DIZEBStorage* secondary) {
    // Must run before any other method, because the forwarding methods use primary_ without a null
    // check. CreateInfoStg ensures this by refusing a null primary; secondary_ may stay null and
    // is tested wherever it is used.
    primary_ = primary;
    secondary_ = secondary;
  }

  // Served by the configuration node.
  HRESULT GetName(BSTR* name) override { return primary_->GetName(name); }
  HRESULT IsReadOnly(LONG* readOnly) override { return primary_->IsReadOnly(readOnly); }
  HRESULT GetType(LONG* type) override { return primary_->GetType(type); }
  HRESULT GetPath(BSTR* path) override { return primary_->GetPath(path); }
  HRESULT RemoveKey(BSTR name) override { return primary_->RemoveKey(name); }
  // Asks the primary alone, so a read can succeed for an entry that this does not report.
  HRESULT ExistEntry(BSTR name, LONG* exists) override { return primary_->ExistEntry(name, exists); }
  // Removing an entry can uncover the layer below: with 8 in the primary and 4 in the secondary,
  // reads give 4 once the primary no longer answers S_OK for that name.
  HRESULT RemoveEntry(BSTR name) override { return primary_->RemoveEntry(name); }
  HRESULT WriteLong(BSTR name, LONG value, LONG hex, LONG digits) override {
    return primary_->WriteLong(name, value, hex, digits);
  }
  HRESULT WriteDouble(BSTR name, DOUBLE value) override { return primary_->WriteDouble(name, value); }
  HRESULT WriteString(BSTR name, BSTR value) override { return primary_->WriteString(name, value); }
  HRESULT WriteFlag(BSTR name, LONG flag, LONG reserved) override { return primary_->WriteFlag(name, flag, reserved); }
  HRESULT CreateEnum(DIZEBStorageEnum** enumerator) override { return primary_->CreateEnum(enumerator); }
  HRESULT GetValid(LONG* valid) override { return primary_->GetValid(valid); }
  HRESULT GetFileModified(LONG* modified) override { return primary_->GetFileModified(modified); }
  HRESULT GetSaveOnWrite(LONG* saveOnWrite) override { return primary_->GetSaveOnWrite(saveOnWrite); }
  HRESULT SetSaveOnWrite(LONG saveOnWrite) override { return primary_->SetSaveOnWrite(saveOnWrite); }
  HRESULT Save() override { return primary_->Save(); }
  HRESULT RenameElement(BSTR oldName, BSTR newName) override { return primary_->RenameElement(oldName, newName); }
  HRESULT Copy(DIZEBStorage* source) override { return primary_->Copy(source); }
  HRESULT GetFolder(BSTR* folder) override { return primary_->GetFolder(folder); }
  HRESULT WritePath(BSTR name, BSTR path, VARIANT base) override { return primary_->WritePath(name, path, base); }
  HRESULT WriteText(BSTR name, BSTR text) override { return primary_->WriteText(name, text); }
  HRESULT RemoveText(BSTR name) override { return primary_->RemoveText(name); }
  HRESULT GetParent(DIZEBStorage** parent) override { return primary_->GetParent(parent); }
  HRESULT GetRoot(DIZEBStorage** root) override { return primary_->GetRoot(root); }
  HRESULT WriteInt64(BSTR name, LONGLONG value, LONG hex, LONG digits) override {
    return primary_->WriteInt64(name, value, hex, digits);
  }
  HRESULT GetNodeModified(LONG* modified) override { return primary_->GetNodeModified(modified); }

  // Served by the configuration, else by the description.
  HRESULT ReadLong(BSTR name, LONG defaultValue, LONG* value) override {
    // Both layers get the same default, so when neither holds the entry the caller sees the result
    // and value left by the layer asked last.
    return Read([&](DIZEBStorage* s) { return s->ReadLong(name, defaultValue, value); });
  }
  HRESULT ReadDouble(BSTR name, DOUBLE defaultValue, DOUBLE* value) override {
    return Read([&](DIZEBStorage* s) { return s->ReadDouble(name, defaultValue, value); });
  }
  HRESULT ReadString(BSTR name, BSTR* value) override {
    return Read([&](DIZEBStorage* s) { return s->ReadString(name, value); });
  }
  HRESULT ReadFlag(BSTR name, LONG defaultValue, LONG* flag) override {
    return Read([&](DIZEBStorage* s) { return s->ReadFlag(name, defaultValue, flag); });
  }
  HRESULT ReadPath(BSTR name, VARIANT base, BSTR* path) override {
    return Read([&](DIZEBStorage* s) { return s->ReadPath(name, base, path); });
  }
  HRESULT ReadText(BSTR name, BSTR* text) override {
    return Read([&](DIZEBStorage* s) { return s->ReadText(name, text); });
  }
  HRESULT ReadInt64(BSTR name, LONGLONG defaultValue, LONGLONG* value) override {
    return Read([&](DIZEBStorage* s) { return s->ReadInt64(name, defaultValue, value); });
  }
  HRESULT ReadStringExt(BSTR name, LONG maxLength, BSTR* value) override {
    return Read([&](DIZEBStorage* s) { return s->ReadStringExt(name, maxLength, value); });
  }

  // Pairs the sub-keys of both layers.
  HRESULT OpenKey(BSTR name, LONG create, DIZEBStorage** key) override {
    if (!key) return E_POINTER;
    *key = nullptr;
    platform::ComPtr<DIZEBStorage> fromPrimary, fromSecondary;
    // Only the primary gets the caller's create flag; the secondary is opened with 0 below, so
    // opening a key does not ask the description to add one.
    const HRESULT hr = primary_->OpenKey(name, create, &fromPrimary);
    // Success codes other than S_OK, such as S_FALSE, also count as not opened here.
    if (hr != S_OK) {
      // With no second layer, the caller gets the primary's result unchanged, both the code and
      // whatever pointer came with it.
      if (!secondary_) return *key = fromPrimary.Detach(), hr;
      return secondary_->OpenKey(name, 0, key);  // what the configuration gave is released
    }
    if (secondary_ && secondary_->OpenKey(name, 0, &fromSecondary) == S_OK && fromSecondary) {
      // If the pair cannot be made, control falls through and the caller still gets the primary's
      // sub-key on its own.
      if (platform::ComPtr<DIZEBStorage> both = CreateInfoStg(fromPrimary.Get(), fromSecondary.Get())) {
        *key = both.Detach();
        return hr;
      }
    }
    *key = fromPrimary.Detach();
    return hr;
  }

 private:
  // Runs read on the primary and, on anything but S_OK, again on the secondary, whose result then
  // replaces the first one. For example, S_FALSE from the primary followed by S_OK and 5 from the
  // secondary gives the caller S_OK and 5. The callback may therefore run twice and write the same
  // output argument twice.
  template <class F>
  HRESULT Read(F read) {
    const HRESULT hr = read(primary_.Get());
    return hr != S_OK && secondary_ ? read(secondary_.Get()) : hr;
  }

  platform::ComPtr<DIZEBStorage> primary_;
  platform::ComPtr<DIZEBStorage> secondary_;
};

}  // namespace

platform::ComPtr<DIZEBStorage> CreateInfoStg(DIZEBStorage* primary, DIZEBStorage* secondary) {
  platform::ComPtr<DIZEBStorage> result;
  if (!primary) return result;
  CoInfoStg* object = nullptr;
  if (FAILED(platform::CreateInstance(&object)) || !object) return result;
  object->Set(primary, secondary);
  // Attach takes over the reference the new object already has; an assignment would add a second
  // one that nobody releases.
  result.Attach(object);
  return result;
}

// The pointer is borrowed: it is good only while the map holds the object, so a caller that keeps
// it past a later Add or ReleaseAll needs its own reference.
DIZEBStorage* CInfoStgCont::Find(const std::u16string& name) const {
  const auto found = m_map.find(name);
  return found == m_map.end() ? nullptr : found->second;
}

void CInfoStgCont::Add(const std::u16string& name, DIZEBStorage* object) {
  if (!object) return;
  // The new reference is taken before the old one is released, so adding the same object again
  // under its name cannot destroy it in between.
  object->AddRef();
  // Indexing creates a null slot for a new name, hence the test before Release.
  DIZEBStorage*& slot = m_map[name];
  if (slot) slot->Release();
  slot = object;
}

void CInfoStgCont::ReleaseAll() {
  std::map<std::u16string, DIZEBStorage*> held;
  // The map is emptied before the first Release, so code that runs during an object's destruction
  // and comes back here finds no pointers that are about to die.
  held.swap(m_map);
  for (auto& [name, object] : held) object->Release();
}
