// The listers through which the editor's pages receive what the database lists: controller
// families, types and silicon steps, debug protocols, memory device handlers and a handler's
// parameter values. Each implements the database's lister interface (IInfoLister, or
// IProtocolLister for protocols) and keeps what a page needs to look up later; a page that shows
// the entries derives from the lister and takes each entry through the class's own hook.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "components/targbase/CoreInfo.h"
#include "components/targbase/TargbaseConfig.h"

// Families: {family key, description} in order.
class CFamilyLister : public IInfoLister {
 public:
  void Clear() override { m_families.clear(); }
  void Add(int position, const std::string& key, const std::string& description) override;
  // The key at index; null when out of range.
  const char* GetFamilyName(int index) const;
  // The index of a key (case-insensitive); -1 when missing.
  int FindFamily(const std::string& key) const;
  int GetFamilyCount() const { return static_cast<int>(m_families.size()); }

 protected:
  // An entry was added at index.
  virtual void OnFamilyAdded(int /*index*/, const std::string& /*key*/, const std::string& /*description*/) {}

 private:
  std::vector<std::pair<std::string, std::string>> m_families;
};

// Types: nothing is kept.
class CTypeLister : public IInfoLister {
 public:
  void Clear() override {}
  void Add(int position, const std::string& name, const std::string& text) override;

 protected:
  virtual void OnTypeAdded(const std::string& /*name*/) {}
};

// Silicon steps: nothing is kept; the closing "(other)" entry has the other flag.
class CStepLister : public IInfoLister {
 public:
  void Clear() override {}
  void Add(int other, const std::string& step, const std::string& text) override;

 protected:
  virtual void OnStepAdded(const std::string& /*step*/, int /*other*/) {}
};

// Protocols: {name, description, needs-setup flag} in order.
class CProtocolLister : public IProtocolLister {
 public:
  struct Entry {
    std::string name;
    std::string description;
    int needsSetup = 0;
  };
  void Clear() override { m_protocols.clear(); }
  void Add(int index, const std::string& name, const std::string& description, bool canSetup) override;
  const char* GetProtocolName(int index) const;
  int NeedsSetup(int index) const;
  int FindProtocol(const std::string& name) const;
  int GetProtocolCount() const { return static_cast<int>(m_protocols.size()); }

 protected:
  virtual void OnProtocolAdded(int /*index*/, const Entry& /*entry*/) {}

 private:
  std::vector<Entry> m_protocols;
};

// Memory device handlers: {handler key, description} in order.
class CMemDevHandlerLister : public IInfoLister {
 public:
  void Clear() override { m_handlers.clear(); }
  void Add(int position, const std::string& key, const std::string& description) override;
  const char* GetHandlerName(int index) const;
  int FindHandler(const std::string& key) const;
  int GetHandlerCount() const { return static_cast<int>(m_handlers.size()); }

 protected:
  virtual void OnHandlerAdded(int /*index*/, const std::string& /*key*/, const std::string& /*description*/) {}

 private:
  std::vector<std::pair<std::string, std::string>> m_handlers;
};

// The values of one handler parameter: {description, value} in order, with the parameter's key
// and caption, which the caller sets from the database's parameter listing.
class CMemDevHandlerParamLister : public IInfoLister {
 public:
  void Clear() override { m_values.clear(); }
  void Add(int number, const std::string& description, const std::string& value) override;
  const char* GetValue(int index) const;
  // The index of a value (case-insensitive); -1 when missing.
  int FindValue(const std::string& value) const;
  int GetValueCount() const { return static_cast<int>(m_values.size()); }

  std::string m_strParamKey;
  std::string m_strParamCaption;

 protected:
  virtual void OnValueAdded(int /*index*/, const std::string& /*description*/, const std::string& /*value*/) {}

 private:
  std::vector<std::pair<std::string, std::string>> m_values;
};
