// Hardware debug resources: every register or register field of the core's breakpoint, watchpoint
// and cross-trigger units is a named resource that clients ("users") allocate with the value they
// need. A resource is shared by every user that asks for the value it already holds, so two
// breakpoints on one word cost one comparator; it becomes free, with the value 0, when its last
// user leaves. A manager lists the resources of one unit and the users that allocate them.
//
//   CFPBComp comp;                     // held as a member of the configuration
//   comp.SetName("FPB_COMP0.COMP");
//   CResourceUser user;
//   if (comp.Use(0x2000, &user)) ...   // held with 0x2000; a second user may share it
//   user.ReleaseAll();                 // the comparator is free again
//
// Nothing here throws or locks; the owner serialises every call. Resources and users unlink
// themselves from each other when they are destroyed.
#pragma once

#include <string>
#include <vector>

#include "platform/core/Types.h"

class CResourceUser;

class CResource {
 public:
  CResource() = default;
  CResource(const CResource&) = delete;
  CResource& operator=(const CResource&) = delete;
  virtual ~CResource();

  // Resets the value and takes the name; returns this resource.
  virtual CResource* SetName(const char* name);
  // Resets the value and empties the name.
  virtual void Cleanup();
  virtual void ResetValue() {}
  virtual void FormatValue(std::string& /*text*/) const {}
  // Allocates the resource for the user with the value; non-zero on success.
  virtual BOOL Use(DWORD value, CResourceUser* user) = 0;

  // The sharing rule: a free resource takes the value, a held one accepts only its own value.
  BOOL TryUse(DWORD value, CResourceUser* user);
  // The replace-mode rule (modes 1 remap, 2 lower halfword, 3 upper halfword, 4 both).
  BOOL UseReplaceMode(DWORD mode, CResourceUser* user);
  BOOL HasName(const char* name) const { return name && m_strName == name; }
  // Appends a user entry (a null user is ignored).
  void AddUser(CResourceUser* user);
  // Removes one entry of the user; the last user leaving resets the value.
  void RemoveUser(CResourceUser* user);
  BOOL IsUsedBy(const CResourceUser* user) const;
  // Moves every user of the other resource here (this resource's own users are dropped) and
  // points each moved user at this resource.
  void TakeOverUsers(CResource& other);

  const std::string& GetName() const { return m_strName; }
  DWORD GetValue() const { return m_dwValue; }
  size_t GetUserCount() const { return m_users.size(); }
  BOOL IsFree() const { return m_users.empty(); }
  BOOL IsOwned() const { return m_dwOwned != 0; }
  void SetOwned(BOOL owned) { m_dwOwned = owned ? 1 : 0; }

 protected:
  // Links user and resource after a granted request.
  void Link(CResourceUser* user);

  DWORD m_dwOwned = 0;
  std::string m_strName = "NoName";
  std::vector<CResourceUser*> m_users;
  DWORD m_dwValue = 0;

  friend class CResourceUser;
};

// A register or field that shares its value unchanged and shows it as "0x%08X".
class CRegisterResource : public CResource {
 public:
  void ResetValue() override { m_dwValue = 0; }
  void FormatValue(std::string& text) const override;
  BOOL Use(DWORD value, CResourceUser* user) override { return TryUse(value, user); }
};

class CVCR : public CRegisterResource {};
class CBCR : public CRegisterResource {};
class CBVR : public CRegisterResource {};
class CWCR : public CRegisterResource {};
class CWVR : public CRegisterResource {};
class CFPBRemap : public CRegisterResource {};
class CDWTComp : public CRegisterResource {};
class CDWTMask : public CRegisterResource {};
class CDWTDatavAddr0 : public CRegisterResource {};
class CDWTDatavAddr1 : public CRegisterResource {};
class CDWTDatavSize : public CRegisterResource {};

// The address field of an FPB comparator: bits 28:2 of the value.
class CFPBComp : public CRegisterResource {
 public:
  BOOL Use(DWORD value, CResourceUser* user) override { return TryUse(value & 0x1FFFFFFC, user); }
};

// The upper address bits of an FPB comparator of the Vargul block: bits 31:29.
class CFPBCompHigh : public CRegisterResource {
 public:
  BOOL Use(DWORD value, CResourceUser* user) override { return TryUse(value & 0xE0000000, user); }
};

// The REPLACE field of an FPB comparator. Use takes the field value 0 to 3 (mode 1 to 4); the
// value held is the mode.
class CFPBReplaceMode : public CRegisterResource {
 public:
  BOOL Use(DWORD value, CResourceUser* user) override;
  void FormatValue(std::string& text) const override;
};

// The FUNCTION field of a DWT comparator: the values 0 to 11.
class CDWTFunction : public CRegisterResource {
 public:
  BOOL Use(DWORD value, CResourceUser* user) override { return value <= 11 ? TryUse(value, user) : FALSE; }
  void FormatValue(std::string& text) const override;
};

// A one-bit field: any non-zero request is 1; shown as "%d".
class CBoolResource : public CResource {
 public:
  void ResetValue() override { m_dwValue = 0; }
  void FormatValue(std::string& text) const override;
  BOOL Use(DWORD value, CResourceUser* user) override { return TryUse(value ? 1 : 0, user); }
};

class CFPBEnable : public CBoolResource {};
class CDWTLNK1ENA : public CBoolResource {};
class CDWTCycMatch : public CBoolResource {};
class CDWTEmitRange : public CBoolResource {};
class CDWTDatavMatch : public CBoolResource {};

// One client of resources: the resources it holds, one entry per granted request.
class CResourceUser {
 public:
  CResourceUser() = default;
  explicit CResourceUser(BOOL owned) : m_dwOwned(owned ? 1 : 0) {}
  CResourceUser(const CResourceUser&) = delete;
  CResourceUser& operator=(const CResourceUser&) = delete;
  virtual ~CResourceUser();

  virtual void SetName(const char* name) { m_strName = name ? name : ""; }
  // Empties the name; subclasses release more.
  virtual void Cleanup() { m_strName.clear(); }

  BOOL HasName(const char* name) const { return name && m_strName == name; }
  // Leaves every resource in its list (one entry each) and empties the list.
  void ReleaseAll();
  // Leaves the resource once (when it holds it) and drops that entry from its list.
  void Release(CResource* resource);
  // Replaces the first entry equal to the old resource.
  void ReplaceResource(CResource* old, CResource* now);

  const std::string& GetName() const { return m_strName; }
  const std::vector<CResource*>& GetResources() const { return m_resources; }
  BOOL IsOwned() const { return m_dwOwned != 0; }
  void SetOwned(BOOL owned) { m_dwOwned = owned ? 1 : 0; }

 protected:
  DWORD m_dwOwned = 0;
  std::string m_strName;
  std::vector<CResource*> m_resources;

  friend class CResource;
};

// The user of a program trace trigger: the DWT comparator it got, -1 while none.
class CEtmTriggerResourceUser : public CResourceUser {
 public:
  using CResourceUser::CResourceUser;
  LONG m_nComparator = -1;
};

// The resources of one unit and the users that allocate them. Users and resources with their
// owned flag set are deleted when the manager clears or removes them.
class CResourceManager {
 public:
  CResourceManager() = default;
  CResourceManager(const CResourceManager&) = delete;
  CResourceManager& operator=(const CResourceManager&) = delete;
  // A subclass that holds its resources as members clears in its own destructor.
  virtual ~CResourceManager() { Clear(); }

  // Cleans up every user (deleting owned ones), empties the user list; then the same for the
  // resources.
  virtual void Clear();

  void AddResource(CResource* resource);
  void AddUser(CResourceUser* user);
  CResource* FindResource(const char* name) const;
  CResourceUser* FindUser(const char* name) const;
  // The user whose address is the handle; null when none.
  CResourceUser* FindUserByHandle(const void* handle) const;
  void RemoveUser(CResourceUser* user, BOOL destroy);
  void RemoveResource(CResource* resource, BOOL destroy);
  void ReleaseAllUsers();

  size_t GetResourceCount() const { return m_resources.size(); }
  size_t GetUserCount() const { return m_users.size(); }
  CResource* GetResource(size_t index) const { return index < m_resources.size() ? m_resources[index] : nullptr; }
  CResourceUser* GetUser(size_t index) const { return index < m_users.size() ? m_users[index] : nullptr; }

 protected:
  std::vector<CResource*> m_resources;
  std::vector<CResourceUser*> m_users;
};
