#include "targintf/zircel2/HeskObjects.h"

#include <string>

#include "platform/core/Text.h"

// Items are bound to their collection, so that a change made through the setup object is
// announced to the object's clients; change class 0 leaves the change mask alone.
namespace {

template <class Item, class Value>
void BindHeskItem(CSetupItemCollection& owner, Item& item, const std::string& name, Value initial) {
  item.Init(&owner, name.c_str(), initial, 0, TRUE, FALSE);
  owner.AddItem(&item);
}

}  // namespace

CHeskSetup::CHeskSetup() {
  for (int n = 0; n < 3; ++n) BindHeskItem(*this, m_brkIn[n], platform::Format("TRC%d.BRKIN", n), -1);
  for (int p = 0; p < 8; ++p) BindHeskItem(*this, m_tiprPin[p], platform::Format("TIPR.PIN%d", p), -1);
  for (int p = 0; p < 8; ++p) BindHeskItem(*this, m_toprPin[p], platform::Format("TOPR.PIN%d", p), -1);
  for (int c = 0; c < 2; ++c) BindHeskItem(*this, m_tlccTgl[c], platform::Format("TLCC%d.TGL", c), -1);
  for (int c = 0; c < 2; ++c) BindHeskItem(*this, m_tlccLe[c], platform::Format("TLCC%d.LE", c), -1);
}

// The items are members: the list is emptied before they go.
CHeskSetup::~CHeskSetup() { RemoveAll(); }

CHeskInfo::CHeskInfo() {
  for (int n = 1; n < 8; ++n) BindHeskItem(*this, m_tls[n], platform::Format("TLS.TL%d", n), BOOL{FALSE});
  for (int n = 1; n < 8; ++n) BindHeskItem(*this, m_tctl[n], platform::Format("TCTL.TL%d", n), BOOL{FALSE});
  for (int c = 0; c < 2; ++c) BindHeskItem(*this, m_cv[c], platform::Format("TLCV%d.CV", c), DWORD{0});
  for (int c = 0; c < 2; ++c) BindHeskItem(*this, m_so[c], platform::Format("TLCV%d.SO", c), BOOL{FALSE});
}

CHeskInfo::~CHeskInfo() { RemoveAll(); }
