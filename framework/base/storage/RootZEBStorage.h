// A legacy storage wrapper that owns a whole storage file: it opens or creates the file by
// path and type, chooses a type when none is given (opening tries a compound file, then XML;
// creating makes an XML file), remembers the path and the type, and switches the storage's
// immediate saving off, so that writes reach the file with Save or FullSave.
//
//   CRootZEBStorage file;
//   if (file.OpenExistingFile(path, ZEBStorageType(0), FALSE)) { ...; file.FullSave(); }
#pragma once

#include <string>

#include "framework/base/storage/ZEBLegacyStorageWrapper.h"

class CRootZEBStorage : public CZEBLegacyStorageWrapper {
 public:
  CRootZEBStorage() = default;
  ~CRootZEBStorage() override = default;

  void SetType(tagZEBStorageType type) { m_type = type; }
  // Refreshed from the node while the wrapper holds one (raises when the node fails); the last
  // known type otherwise (0 when none).
  tagZEBStorageType GetType();
  const std::string& GetPath() const { return m_strPath; }

  // Type 0: a compound file, else an XML file. Opening a missing file creates it.
  BOOL OpenExistingFile(const char* path, tagZEBStorageType type, int readOnly) {
    return OpenFile(path, FALSE, type, readOnly);
  }
  // Type 0: GetDefaultStorageType.
  BOOL CreateNewFile(const char* path, tagZEBStorageType type) { return OpenFile(path, TRUE, type, FALSE); }
  // Shares the other wrapper's storage object; takes its path and type.
  BOOL Open(CRootZEBStorage& other);
  // Takes the other wrapper's node, path and type; the other is empty afterwards.
  BOOL MoveObject(CRootZEBStorage& other);
  // The storage's immediate saving; every failure, an empty wrapper too, is ignored.
  void SetSaveOnWrite(int flag);

 protected:
  BOOL OpenFile(const char* path, int create, tagZEBStorageType type, int readOnly);
  // The type of a new file created without one: XML.
  virtual tagZEBStorageType GetDefaultStorageType(const char* path);

 private:
  tagZEBStorageType m_type = tagZEBStorageType(0);
  std::string m_strPath;
};
