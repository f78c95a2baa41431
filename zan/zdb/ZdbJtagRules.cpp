// The core count and the class choice of JTAG, USB, COM and XCP ports. The two builds take the
// device family from different tables and count the newer devices by different lists.
#include "zan/common/ZanDeviceFamily.h"
#include "zan/mcd/McdZanPort.h"
#include "zan/zdb/ZdbBuild.h"
#include "zan/zdb/ZdbCoreInstance.h"
#include "zan/zdb/ZdbCoreInstanceQndJtagSmall.h"
#include "zan/zdb/ZdbCoreInstanceQndJtagZr.h"

namespace {

// Indexed by ZdbJtagClass, so the order must follow that enum; a null entry means that no instance
// can be created.
ZdbJtagCreator zdbJtagCreators[ZDB_JTAG_CLASSES] = {
    nullptr,          zdb_new_jtag_zr1,    zdb_new_usb_zr1,    zdb_new_jtag_zr2,
    zdb_new_jtag_pvx, zdb_new_jtag_pemrel, zdb_new_jtag_bravel};

uint32_t ZdbFamily(uint32_t idcode, uint32_t portType) {
  return kZdbZanBuild ? zan_device_family_of_port_id(idcode, portType) : zan_device_family_of_id(idcode);
}

// The families of one core apart from the 32-bit family, one row each with the class that debugs
// it; a family without a row has no core here.
struct ZdbSmallFamilyRow {
  uint32_t family;  // ZAN_FAMILY_*
  ZdbJtagClass kind;
};
constexpr ZdbSmallFamilyRow kSmallFamilies[] = {
    {ZAN_FAMILY_PEMREL, ZDB_JTAG_PEMREL},
    {ZAN_FAMILY_FENNIC, ZDB_JTAG_PEMREL},
    {ZAN_FAMILY_BRAVEL, ZDB_JTAG_BRAVEL},
};

ZdbJtagClass ZdbSmallCoreClass(uint32_t family) {
  for (const ZdbSmallFamilyRow& row : kSmallFamilies)
    if (row.family == family) return row.kind;
  return ZDB_JTAG_NONE;
}

bool ZdbSmallCoreFamily(uint32_t family) { return ZdbSmallCoreClass(family) != ZDB_JTAG_NONE; }

// The zan_zdb build's second-generation test (no device traffic).
bool ZdbSecondGeneration(uint32_t portType, uint32_t idcode, const zan_device_info& device) {
  // The conditional role counts only together with a value of 2 in maps[1]; the other role is
  // enough by itself. COM ports never pass this test.
  if (portType == ZAN_PORT_JTAG || portType == ZAN_PORT_XCP)
    return (zan_device_has_role(idcode, ZAN_ROLE_ZDB_GEN2_COND) && device.maps[1] == 2) ||
           zan_device_has_role(idcode, ZAN_ROLE_ZDB_GEN2);
  if (portType == ZAN_PORT_USB) return zan_device_has_role(idcode, ZAN_ROLE_ZDB_GEN2_USB);
  return false;
}

}  // namespace

// Counting already works in port state 2, while creating an instance needs state 3 or 4. A result
// of 0 without an error bit means that the device has no core served on this port type.
uint32_t zdb_core_count_of_port(zan_port* port, zan_error_word* error) {
  const uint32_t state = mcd_zan_port_state(port);
  if (state < 2 || state > 4 || !port->device) {
    *error |= ZAN_ERR_PORT_ACCESS;
    return 0;
  }
  const uint32_t type = mcd_zan_port_type(port);
  const zan_device_info& device = *port->device;
  const uint32_t id = device.id0;
  const uint32_t family = ZdbFamily(id, type);
  if (kZdbZanBuild) {
    if (family == ZAN_FAMILY_ZIRCEL) {
      if (ZdbSecondGeneration(type, id, device)) {
        if (type != ZAN_PORT_JTAG && type != ZAN_PORT_XCP) return 0;
        return zan_device_has_role(id, ZAN_ROLE_THREE_CORE) ? 3 : 2;
      }
      if (zan_device_has_role(id, ZAN_ROLE_ZDB_TWO_CORE)) return 2;
      return zan_device_has_role(id, ZAN_ROLE_ZDB_ONE_CORE) ? 1 : 0;
    }
    return ZdbSmallCoreFamily(family) ? 1 : 0;
  }
  if (type != ZAN_PORT_USB && family != ZAN_FAMILY_ZIRCEL) return ZdbSmallCoreFamily(family) ? 1 : 0;
  // Such devices are reached over JTAG and XCP only, with two or three cores; the other port types
  // report 0 here and do not fall through to the role tests below.
  if (mcd_zan_device_generation(type, id) >= 2 && device.maps[1] != 0) {
    if (type != ZAN_PORT_JTAG && type != ZAN_PORT_XCP) return 0;
    return zan_device_has_role(id, ZAN_ROLE_THREE_CORE) ? 3 : 2;
  }
  if (zan_device_has_role(id, ZAN_ROLE_SINGLE_CORE)) return 1;
  return zan_device_has_role(id, ZAN_ROLE_PVX_CORE) ? 2 : 0;
}

// The order of the tests matters. Small families are settled first, except on USB. Then each core
// after core 0 gets the PVX class, whatever the device's roles. For core 0 the ZR20 role is tested
// before the port type, so it wins on USB as well.
ZdbJtagClass zdb_jtag_class_choice(uint32_t portType, uint32_t idcode, uint16_t coreIndex) {
  const uint32_t family = ZdbFamily(idcode, portType);
  if (portType != ZAN_PORT_USB && family != ZAN_FAMILY_ZIRCEL) return ZdbSmallCoreClass(family);
  if (coreIndex > 0) return ZDB_JTAG_PVX;
  if (zan_device_has_role(idcode, ZAN_ROLE_ZR20)) return ZDB_JTAG_ZR2;
  return portType == ZAN_PORT_USB ? ZDB_JTAG_USB_ZR1 : ZDB_JTAG_ZR1;
}

// ZDB_JTAG_NONE and values outside the table are ignored, which keeps entry 0 null.
void zdb_set_jtag_creator(ZdbJtagClass kind, ZdbJtagCreator creator) {
  if (kind > ZDB_JTAG_NONE && kind < ZDB_JTAG_CLASSES) zdbJtagCreators[kind] = creator;
}

// The index counts from 0, so a count of 2 admits 0 and 1. A missing core, class or creator gives
// null without an error bit of its own; zdb_open_core turns that into COMMAND_FAILED. The caller
// owns the instance returned.
ZdbCoreInstanceBase* zdb_create_jtag_instance(zan_port* port, uint16_t coreIndex, zan_error_word* error) {
  const uint32_t state = mcd_zan_port_state(port);
  if (state != 3 && state != 4) {
    *error |= ZAN_ERR_PORT_ACCESS;
    return nullptr;
  }
  const uint32_t count = zdb_core_count_of_port(port, error);
  if (count == 0 || coreIndex >= count) return nullptr;
  const ZdbJtagClass kind = zdb_jtag_class_choice(mcd_zan_port_type(port), port->device->id0, coreIndex);
  return kind != ZDB_JTAG_NONE && zdbJtagCreators[kind] ? zdbJtagCreators[kind]() : nullptr;
}
