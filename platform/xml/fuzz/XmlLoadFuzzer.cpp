// Feeds arbitrary text to loadXML. Whatever loads must serialize to text that loads again, and
// the tree must survive selections and changes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/xml/XmlDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  platform::XmlDocument doc;
  if (!doc.loadXML(text)) return 0;
  std::string xml = doc.xml();
  platform::XmlDocument again;
  if (!again.loadXML(xml)) abort();
  try {
    platform::XmlNode root = doc.documentElement();
    (void)root.text();
    platform::XmlNodeList all = doc.selectNodes("//node() | //@*");
    for (size_t i = 0; i < all.length(); ++i) (void)all.item(i).xml();
    platform::XmlNode clone = root.cloneNode(true);
    doc.removeChild(root);
    again.documentElement().appendChild(clone);
    again.documentElement().appendChild(root);
    if (!doc.loadXML(again.xml())) abort();
  } catch (const platform::XmlException&) {
  }
  return 0;
}
