// The GUI object: how a component's menu and toolbar command is shown (title, menu and toolbar
// entries, texts, bitmap, accelerator), exchanged between the host, the framework's GUI items and
// the GUI entry filter.
#pragma once

#include "platform/com/Com.h"

// The framework's accelerator record for interfaces, passed by value: the same content and
// order as ACCEL (flags FVIRTKEY/FSHIFT/FCONTROL/FALT, key, command).
struct tagZEBACCEL {
  BYTE fVirt;
  WORD key;
  WORD cmd;
};
