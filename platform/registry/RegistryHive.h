// One registry hive in memory (a tree of keys holding typed values) and its REGEDIT4 text form,
// the export format of the host platform's registry editor, which is how hives are kept on disk.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Types.h"

namespace platform {

struct RegValue {
  std::string name;  // "" is the key's default value
  DWORD type = 0;
  std::vector<BYTE> data;
};

// A key. Names of keys and values compare case-blind and keep the case they were created with.
// Sub-keys stay sorted case-blind (the order enumeration gives); values keep their creation order.
class RegNode {
 public:
  explicit RegNode(std::string name) : name_(std::move(name)) {}

  const std::string& Name() const { return name_; }
  const std::vector<std::unique_ptr<RegNode>>& Children() const { return children_; }
  const std::vector<RegValue>& Values() const { return values_; }

  RegNode* FindChild(std::string_view name) const;
  // The existing child of that name, or a new one.
  RegNode* AddChild(std::string_view name);
  bool RemoveChild(std::string_view name);

  const RegValue* FindValue(std::string_view name) const;
  // Sets a value; an existing value keeps its name's case and its place.
  void SetValue(std::string_view name, DWORD type, std::vector<BYTE> data);
  bool RemoveValue(std::string_view name);
  void Clear();

 private:
  std::string name_;
  std::vector<std::unique_ptr<RegNode>> children_;
  std::vector<RegValue> values_;
};

// Splits "A\B\C" into its names; empty names (doubled or edge backslashes) are skipped.
std::vector<std::string> SplitKeyPath(std::string_view path);

class RegistryHive {
 public:
  // rootName is the name the file gives the hive's top key, e.g. "HKEY_LOCAL_MACHINE".
  explicit RegistryHive(std::string rootName);

  RegNode& Root() { return *root_; }
  const RegNode& Root() const { return *root_; }
  const std::string& RootName() const { return root_->Name(); }

  // The key at path below the top key (nullptr when absent), or the key created along it.
  RegNode* Find(const std::vector<std::string>& path) const;
  RegNode* Create(const std::vector<std::string>& path);
  // Removes the key at path with everything below it; false when absent or path is empty.
  bool Remove(const std::vector<std::string>& path);

  // Replaces the content with the keys and values of a REGEDIT4 text (LF or CR LF lines).
  // Applies "[-KEY]" and "name"=- removals as an import would. In this hive's file, keys of
  // HKEY_CLASSES_ROOT stand for Software\Classes of the machine hive. On a malformed text
  // returns false, keeps the old content and describes the first fault (with its line number).
  bool Parse(std::string_view text, std::string* error);
  // The REGEDIT4 text of the hive, CR LF lines, keys depth first in enumeration order.
  std::string Serialize() const;

 private:
  std::unique_ptr<RegNode> root_;
};

}  // namespace platform
