// What every object of the target information tree shares: its kind, so that a pointer to this
// part identifies the object without asking its interfaces (the editor keeps such pointers as
// the item data of its tree).
#pragma once

class CInfoObjBase {
 public:
  enum ObjType { kTargbase = 0, kMcu = 1, kCore = 2, kMemDev = 3 };

  virtual ~CInfoObjBase() = default;
  virtual int GetObjType() const = 0;
};
