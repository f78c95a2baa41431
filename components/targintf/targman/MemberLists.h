// The member lists of the target model: CCoreList (the slaves of a master core, with the marks
// by which the master undoes exactly what it did to them) and CMcuList (the copies of an MCU).
// Each entry is a client wrapper of the listed object and holds a reference to it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "components/targintf/wrappers/TargetManagerWrappers.h"

class CCoreList;

class CListedCoreWrapper : public CZEBCoreWrapper {
 public:
  explicit CListedCoreWrapper(CCoreList* owner) : m_pOwner(owner) {}
  ~CListedCoreWrapper() override { Detach(); }
  BOOL m_bDisabled = FALSE;
  BOOL m_bUnloaded = FALSE;
  BOOL m_bDisconnected = FALSE;
  CCoreList* m_pOwner;
};

class CCoreList {
 public:
  CCoreList() = default;
  CCoreList(const CCoreList&) = delete;
  CCoreList& operator=(const CCoreList&) = delete;
  virtual ~CCoreList() { Clear(); }
  virtual void Clear();

  BOOL Add(IDispatch* core);
  void Remove(IDispatch* core);
  size_t GetCount() const { return m_entries.size(); }
  // The held DIZEBCore at a position, without a reference; null past the end.
  DIZEBCore* GetAt(size_t index) const;
  // The first entry whose name equals the text exactly; null when none does.
  DIZEBCore* FindByName(const std::string& name) const;

  // The cascades; each member call that fails is skipped.
  void DisableAll();
  void ReenableMarked();
  void UnloadAll();
  void DisconnectAll();
  void ReconnectMarked();
  BOOL NoneConnected();
  void ResetConnected();

 private:
  std::vector<std::unique_ptr<CListedCoreWrapper>> m_entries;
};

class CMcuList;

class CListedMcuWrapper : public CZEBMcuWrapper {
 public:
  explicit CListedMcuWrapper(CMcuList* owner) : m_pOwner(owner) {}
  ~CListedMcuWrapper() override { Detach(); }
  CMcuList* m_pOwner;
};

class CMcuList {
 public:
  CMcuList() = default;
  CMcuList(const CMcuList&) = delete;
  CMcuList& operator=(const CMcuList&) = delete;
  virtual ~CMcuList() { Clear(); }
  virtual void Clear() { m_entries.clear(); }

  BOOL Add(IDispatch* mcu);
  void Remove(IDispatch* mcu);
  size_t GetCount() const { return m_entries.size(); }
  DIZEBMcu* GetAt(size_t index) const;
  DIZEBMcu* FindByName(const std::string& name) const;

 private:
  std::vector<std::unique_ptr<CListedMcuWrapper>> m_entries;
};
