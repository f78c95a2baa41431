// Settings in a node of a framework storage (through the storage node wrapper): a null or empty
// section is the node itself, any other section a child key of it (a name with full stops opens
// level by level). Values keep the node's own types.
//
// Missing values read as defaults. Storage errors other than a missing value (a failing storage
// component) reach the caller as CZEBException, except in the removals, which answer 0.
#pragma once

#include "framework/base/profile/Profile.h"
#include "framework/base/storage/ZEBStorageWrapper.h"

namespace Profile {

class CStgProfile : public CProfile {
 public:
  CStgProfile() = default;
  // Attached to the node object.
  explicit CStgProfile(IStorage* node);
  // The child key `name` of the node `parent` (created when asked) as this profile's node.
  CStgProfile(const char* name, int create, IUnknown* parent);
  CStgProfile(const char* name, int create, IStorage* parent);
  // A copy holds its own references to the same node.
  CStgProfile(const CStgProfile&) = default;
  CStgProfile& operator=(const CStgProfile&) = default;
  ~CStgProfile() override = default;

  // Attaches to a node object; 0 for null or an object that is no storage node.
  virtual int Open(IUnknown* node);
  // Releases the current node, then opens parent's child key `name` (created when asked).
  virtual int Open(const char* name, int create, IStorage* parent);
  virtual int Open(IStorage* node);
  // Releases the node.
  virtual void Close();
  // Saves the node's storage.
  virtual void Commit();
  // Hands the node's structured storage view to the caller (one reference; null when the node
  // has none) and releases the node.
  virtual IStorage* Detach();

  CZEBStorageWrapper& GetNode() { return m_node; }

  int IsValid() override { return m_node.IsValid() ? 1 : 0; }
  // Removes the child key `section`; 0 (never an exception) when that fails.
  int RemoveKey(const char* section) override;
  // Removes the entry `key` of the section; 0 (never an exception) when that fails.
  int RemoveEntry(const char* section, const char* key) override;

 protected:
  int _WriteLong(const char* section, const char* key, LONG value, tagNumType type) override;
  int _ReadLong(const char* section, const char* key, LONG defaultValue, LONG* value) override;
  int _WriteLongLong(const char* section, const char* key, LONGLONG value, tagNumType type) override;
  int _ReadLongLong(const char* section, const char* key, LONGLONG defaultValue, LONGLONG* value) override;
  int _WriteString(const char* section, const char* key, const char* text) override;
  // A stored text that equals the default (or no stored text) gives the default and 0.
  int _ReadString(const char* section, const char* key, const char* defaultValue, char* buffer,
                  ULONG size) override;
  int _WriteBin(const char* section, const char* key, BYTE* data, ULONG size) override;
  int _ReadBin(const char* section, const char* key, BYTE* buffer, ULONG size, ULONG* read) override;

 private:
  // The node a primitive works on: the profile's node for an empty section, else the child key
  // opened into `holder`; null when it cannot be opened (or nothing is attached).
  CZEBStorageWrapper* Section(const char* section, bool create, CZEBStorageWrapper& holder);

  CZEBStorageWrapper m_node;
};

}  // namespace Profile
