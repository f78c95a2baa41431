// DOM documents over libxml2: safe parsing, saving, node creation and document properties.
#include "platform/xml/XmlDocument.h"

#include <fcntl.h>
#include <iconv.h>
#include <libxml/SAX2.h>
#include <libxml/encoding.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>
#include <mutex>

#include "platform/core/Text.h"
#include "platform/xml/XmlDocImpl.h"

namespace platform {

using xmldetail::DocImpl;
using xmldetail::NodeRef;
using xmldetail::X;

namespace {

// Our own refusals, in the range of parse errors.
constexpr LONG kErrExternalEntity = XML_E_PARSE_BASE | 0xF01;
constexpr LONG kErrDtdProhibited = XML_E_PARSE_BASE | 0xF02;
constexpr LONG kErrNoDocument = XML_E_PARSE_BASE | 0xF03;
constexpr LONG kErrEntityExpansion = XML_E_PARSE_BASE | 0xF04;

bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// No external resource is ever loaded, whatever asks for it.
xmlParserInputPtr RefuseExternal(const char*, const char*, xmlParserCtxtPtr) { return nullptr; }

void InitLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    xmlSetExternalEntityLoader(RefuseExternal);
  });
}

// Most text that entity references in one document may expand to. libxml2 catches reference
// loops and exponential bombs; this also stops one large entity referenced very often.
constexpr size_t kMaxEntityExpansion = 1024u * 1024u;
constexpr size_t kMaxEntityReferences = 100000u;

struct ParseState {
  bool failed = false;
  bool prohibitDtd = false;
  std::string_view bytes;
  XmlParseError error;
  size_t expanded = 0;
  size_t references = 0;
  std::map<xmlEntityPtr, size_t> entitySizes;
};

// The text of a 1-based line of an ASCII-compatible input, cut to a sensible length.
std::string LineText(std::string_view bytes, LONG line) {
  size_t pos = 0;
  for (LONG l = 1; l < line && pos < bytes.size(); ++l) {
    size_t nl = bytes.find('\n', pos);
    if (nl == std::string_view::npos) return "";
    pos = nl + 1;
  }
  size_t end = bytes.find_first_of("\r\n", pos);
  if (end == std::string_view::npos) end = bytes.size();
  return std::string(bytes.substr(pos, std::min<size_t>(end - pos, 256)));
}

void Fail(xmlParserCtxtPtr ctxt, LONG code, const std::string& reason, LONG line, LONG column) {
  auto* st = static_cast<ParseState*>(ctxt->_private);
  if (st->failed) return;
  st->failed = true;
  st->error.errorCode = code;
  st->error.reason = std::string(Trim(reason));
  st->error.line = line;
  st->error.linepos = column;
  long consumed = xmlByteConsumed(ctxt);
  st->error.filepos = consumed > 0 ? static_cast<LONG>(consumed) : 0;
  st->error.srcText = LineText(st->bytes, line);
}

void FailHere(xmlParserCtxtPtr ctxt, LONG code, const std::string& reason) {
  LONG line = ctxt->input != nullptr ? ctxt->input->line : 0;
  LONG col = ctxt->input != nullptr ? ctxt->input->col : 0;
  Fail(ctxt, code, reason, line, col);
  xmlStopParser(ctxt);
}

void OnError(void* user, xmlErrorPtr err) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(user);
  if (err == nullptr || ctxt == nullptr) return;
  // An entity that is not declared (possible only beside an external DTD, which is never read)
  // fails the load too, so no document holds unresolved references.
  if (err->level < XML_ERR_ERROR && err->code != XML_WAR_UNDECLARED_ENTITY) return;
  Fail(ctxt, XML_E_PARSE_BASE | (err->code & 0xFFF), err->message != nullptr ? err->message : "parse error", err->line,
       err->int2);
}

void OnEntityDecl(void* ctx, const xmlChar* name, int type, const xmlChar* publicId, const xmlChar* systemId,
                  xmlChar* content) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  if (type == XML_EXTERNAL_GENERAL_PARSED_ENTITY || type == XML_EXTERNAL_GENERAL_UNPARSED_ENTITY ||
      type == XML_EXTERNAL_PARAMETER_ENTITY) {
    FailHere(ctxt, kErrExternalEntity,
             std::string("external entities are not allowed: \"") + reinterpret_cast<const char*>(name) + "\"");
    return;
  }
  xmlSAX2EntityDecl(ctx, name, type, publicId, systemId, content);
}

// The length of the text an internal entity expands to, references inside it included.
size_t ExpandedSize(ParseState& st, xmlDocPtr doc, xmlEntityPtr ent, int depth) {
  constexpr size_t kHuge = SIZE_MAX / 4;
  if (depth > 40) return kHuge;
  if (auto it = st.entitySizes.find(ent); it != st.entitySizes.end()) return it->second;
  st.entitySizes[ent] = kHuge;  // a loop counts as huge
  size_t n = 0;
  const char* s = reinterpret_cast<const char*>(ent->content);
  for (size_t i = 0; s != nullptr && s[i] != 0 && n < kHuge;) {
    const char* semi = s[i] == '&' && s[i + 1] != '#' ? std::strchr(s + i, ';') : nullptr;
    if (semi == nullptr) {
      ++n;
      ++i;
      continue;
    }
    std::string name(s + i + 1, semi);
    xmlEntityPtr inner = xmlGetDocEntity(doc, X(name));
    if (inner != nullptr && inner->etype == XML_INTERNAL_GENERAL_ENTITY) {
      n += std::min(ExpandedSize(st, doc, inner, depth + 1), kHuge);
    } else {
      n += 1;
    }
    i = static_cast<size_t>(semi - s) + 1;
  }
  n = std::min(n, kHuge);
  st.entitySizes[ent] = n;
  return n;
}

xmlEntityPtr OnGetEntity(void* ctx, const xmlChar* name) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  xmlEntityPtr ent = xmlSAX2GetEntity(ctx, name);
  if (ent == nullptr || ctxt->inSubset != 0 || ent->etype != XML_INTERNAL_GENERAL_ENTITY) return ent;
  auto* st = static_cast<ParseState*>(ctxt->_private);
  st->expanded += ExpandedSize(*st, ctxt->myDoc, ent, 0);
  if (++st->references > kMaxEntityReferences) {
    FailHere(ctxt, kErrEntityExpansion, "more than " + std::to_string(kMaxEntityReferences) + " entity references");
    return nullptr;
  }
  if (st->expanded > kMaxEntityExpansion) {
    FailHere(ctxt, kErrEntityExpansion,
             "entity references expand to more than " + std::to_string(kMaxEntityExpansion) + " characters");
    return nullptr;
  }
  return ent;
}

void OnUnparsedEntityDecl(void* ctx, const xmlChar* name, const xmlChar*, const xmlChar*, const xmlChar*) {
  FailHere(static_cast<xmlParserCtxtPtr>(ctx), kErrExternalEntity,
           std::string("external entities are not allowed: \"") + reinterpret_cast<const char*>(name) + "\"");
}

void OnInternalSubset(void* ctx, const xmlChar* name, const xmlChar* externalId, const xmlChar* systemId) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  if (static_cast<ParseState*>(ctxt->_private)->prohibitDtd) {
    FailHere(ctxt, kErrDtdProhibited, "a DTD is prohibited");
    return;
  }
  xmlSAX2InternalSubset(ctx, name, externalId, systemId);
}

void OnExternalSubset(void*, const xmlChar*, const xmlChar*, const xmlChar*) {}  // never read

xmlParserInputPtr OnResolveEntity(void*, const xmlChar*, const xmlChar*) { return nullptr; }

// The pseudo-attributes of the XML declaration at the start of the input, if it has one. The
// declaration is ASCII; UTF-16 input is read byte by byte for it.
std::optional<std::string> DeclarationData(std::string_view b) {
  std::string ascii;
  auto wide = [&](size_t start) {
    for (size_t i = start; i < b.size() && ascii.size() < 512; i += 2) ascii += b[i];
    return std::string_view(ascii);
  };
  if (b.substr(0, 3) == "\xEF\xBB\xBF") {
    b.remove_prefix(3);
  } else if (b.substr(0, 2) == "\xFF\xFE") {
    b = wide(2);
  } else if (b.substr(0, 2) == "\xFE\xFF") {
    b = wide(3);
  } else if (b.substr(0, 4) == std::string_view("<\0?\0", 4)) {
    b = wide(0);
  } else if (b.substr(0, 4) == std::string_view("\0<\0?", 4)) {
    b = wide(1);
  }
  if (b.size() < 6 || b.substr(0, 5) != "<?xml" || !IsWhite(b[5])) return std::nullopt;
  size_t end = b.find("?>");
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(Trim(b.substr(5, end - 5)));
}

// Pseudo-attributes of a declaration: version first, then encoding and standalone, in order.
bool ParseDeclaration(std::string_view data, std::string* encoding) {
  static const char* const kNames[] = {"version", "encoding", "standalone"};
  size_t next = 0;
  size_t i = 0;
  bool first = true;
  while (true) {
    while (i < data.size() && IsWhite(data[i])) ++i;
    if (i == data.size()) return !first;
    size_t eq = data.find('=', i);
    if (eq == std::string_view::npos) return false;
    std::string_view name = Trim(data.substr(i, eq - i));
    size_t q = eq + 1;
    while (q < data.size() && IsWhite(data[q])) ++q;
    if (q >= data.size() || (data[q] != '"' && data[q] != '\'')) return false;
    size_t close = data.find(data[q], q + 1);
    if (close == std::string_view::npos) return false;
    std::string_view value = data.substr(q + 1, close - q - 1);
    while (next < 3 && name != kNames[next]) {
      if (first) return false;  // version must come first
      ++next;
    }
    if (next == 3 || value.empty()) return false;
    for (char c : value) {
      if (!(isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_')) return false;
    }
    if (next == 1 && encoding != nullptr) *encoding = std::string(value);
    ++next;
    first = false;
    i = close + 1;
    if (i < data.size() && !IsWhite(data[i])) return false;
  }
}

// Replaces every entity reference below top by a copy of the entity's content and joins the text
// nodes that meet. The parser leaves references in place (expanding them there costs time that
// grows with the square of the text), and the total they expand to was bounded while parsing.
void ExpandReferences(xmlDocPtr doc, xmlNodePtr top) {
  std::vector<xmlNodePtr> parents{top};
  while (!parents.empty()) {
    xmlNodePtr parent = parents.back();
    parents.pop_back();
    if (parent->type == XML_ELEMENT_NODE) {
      for (xmlAttrPtr a = parent->properties; a != nullptr; a = a->next) parents.push_back(reinterpret_cast<xmlNodePtr>(a));
    }
    bool expanded = false;
    for (xmlNodePtr c = parent->children; c != nullptr;) {
      xmlNodePtr next = c->next;
      if (c->type == XML_ENTITY_REF_NODE) {
        auto* ent = reinterpret_cast<xmlEntityPtr>(c->children);
        xmlNodePtr copy = ent != nullptr ? xmlDocCopyNodeList(doc, ent->children) : nullptr;
        xmlNodePtr first = copy;
        while (copy != nullptr) {
          xmlNodePtr following = copy->next;
          xmldetail::LinkChild(parent, copy, c);
          copy = following;
        }
        xmlUnlinkNode(c);
        xmlFreeNode(c);
        expanded = true;
        if (first != nullptr) next = first;  // references inside the copy come next
      } else if (c->type == XML_ELEMENT_NODE) {
        parents.push_back(c);
      }
      c = next;
    }
    if (!expanded) continue;
    for (xmlNodePtr c = parent->children; c != nullptr; c = c->next) {
      if (c->type != XML_TEXT_NODE || c->next == nullptr || c->next->type != XML_TEXT_NODE) continue;
      std::string text = reinterpret_cast<const char*>(c->content != nullptr ? c->content : BAD_CAST "");
      while (c->next != nullptr && c->next->type == XML_TEXT_NODE) {
        xmlNodePtr t = c->next;
        if (t->content != nullptr) text += reinterpret_cast<const char*>(t->content);
        xmlUnlinkNode(t);
        xmlFreeNode(t);
      }
      xmlNodeSetContent(c, X(text));
    }
  }
}

// Drops text nodes that hold nothing but white space, except where xml:space says "preserve".
void StripBlanks(xmlNodePtr element, bool preserve) {
  if (xmlChar* space = xmlGetNsProp(element, BAD_CAST "space", XML_XML_NAMESPACE)) {
    if (xmlStrEqual(space, BAD_CAST "preserve")) preserve = true;
    if (xmlStrEqual(space, BAD_CAST "default")) preserve = false;
    xmlFree(space);
  }
  xmlNodePtr c = element->children;
  while (c != nullptr) {
    xmlNodePtr next = c->next;
    if (c->type == XML_ELEMENT_NODE) {
      StripBlanks(c, preserve);
    } else if (c->type == XML_TEXT_NODE && !preserve) {
      bool blank = true;
      for (const xmlChar* p = c->content; p != nullptr && *p != 0 && blank; ++p) blank = IsWhite(static_cast<char>(*p));
      if (blank) {
        xmlUnlinkNode(c);
        xmlFreeNode(c);
      }
    }
    c = next;
  }
}

bool IsWideEncoding(const std::string& name) {
  std::string n = ToUpper(name);
  for (const char* p : {"UTF-16", "UTF16", "UCS-2", "UCS2", "UCS-4", "UCS4", "UTF-32", "UTF32"}) {
    if (n.rfind(p, 0) == 0) return true;
  }
  return false;
}

// Tells whether UTF-8 texts can be written in one encoding without character references.
class EncodingCheck {
 public:
  explicit EncodingCheck(const std::string& encoding) {
    if (ToUpper(encoding) != "UTF-8" && ToUpper(encoding) != "UTF8") cd_ = iconv_open(encoding.c_str(), "UTF-8");
  }
  ~EncodingCheck() {
    if (cd_ != kNone) iconv_close(cd_);
  }
  EncodingCheck(const EncodingCheck&) = delete;
  EncodingCheck& operator=(const EncodingCheck&) = delete;

  // An encoding iconv does not know is not judged here; libxml2 refuses it when saving.
  bool Holds(const xmlChar* text) {
    if (cd_ == kNone || text == nullptr) return true;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(reinterpret_cast<const char*>(text));
    size_t inLeft = std::strlen(in);
    char buffer[256];
    while (inLeft > 0) {
      char* out = buffer;
      size_t outLeft = sizeof buffer;
      if (iconv(cd_, &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1) && errno != E2BIG) return false;
    }
    return true;
  }

 private:
  static inline const iconv_t kNone = reinterpret_cast<iconv_t>(-1);
  iconv_t cd_ = kNone;
};

std::string Quoted(const xmlChar* text) { return "\"" + std::string(reinterpret_cast<const char*>(text)) + "\""; }

// What below node (node included) the encoding cannot hold, or empty. Only text and attribute
// values can carry character references; names, CDATA sections, comments and processing
// instructions are written as they are, so a character the encoding lacks would make the file
// unreadable (or, in the last three, change what is read back).
std::string Unwritable(xmlNodePtr node, EncodingCheck& check);

std::string UnwritableAmong(xmlNodePtr first, EncodingCheck& check) {
  for (xmlNodePtr n = first; n != nullptr; n = n->next) {
    std::string what = Unwritable(n, check);
    if (!what.empty()) return what;
  }
  return {};
}

std::string Unwritable(xmlNodePtr node, EncodingCheck& check) {
  switch (node->type) {
    case XML_ELEMENT_NODE: {
      if (!check.Holds(node->name)) return "the element name " + Quoted(node->name);
      if (node->ns != nullptr && !check.Holds(node->ns->prefix)) return "the prefix " + Quoted(node->ns->prefix);
      for (xmlNsPtr ns = node->nsDef; ns != nullptr; ns = ns->next) {
        if (!check.Holds(ns->prefix)) return "the prefix " + Quoted(ns->prefix);
      }
      for (xmlAttrPtr a = node->properties; a != nullptr; a = a->next) {
        if (!check.Holds(a->name)) return "the attribute name " + Quoted(a->name);
        if (a->ns != nullptr && !check.Holds(a->ns->prefix)) return "the prefix " + Quoted(a->ns->prefix);
      }
      return UnwritableAmong(node->children, check);
    }
    case XML_CDATA_SECTION_NODE:
      if (!check.Holds(node->content)) return "a CDATA section";
      break;
    case XML_COMMENT_NODE:
      if (!check.Holds(node->content)) return "a comment";
      break;
    case XML_PI_NODE:
      if (!check.Holds(node->name) || !check.Holds(node->content)) return "the processing instruction " + Quoted(node->name);
      break;
    default:
      break;
  }
  return {};
}

[[noreturn]] void ThrowErrno(int err, const std::string& what) {
  throw XmlException(HRESULT_FROM_WIN32(Win32ErrorFromErrno(err)), what + ": " + std::strerror(err));
}

// Replaces the file at path by data: written beside it, then renamed over it, so that a failed
// save leaves the old file whole. A link is followed; a file we may not write is not replaced.
void WriteFileAtomically(const std::string& path, const std::string& data) {
  std::string target = path;
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* real = realpath(path.c_str(), nullptr)) {
      target = real;
      free(real);
    }
  }
  bool exists = stat(target.c_str(), &st) == 0;
  if (exists) {
    if (S_ISDIR(st.st_mode)) ThrowErrno(EISDIR, "cannot save \"" + path + "\"");
    if (access(target.c_str(), W_OK) != 0) ThrowErrno(errno, "cannot save \"" + path + "\"");
  }
  static std::atomic<unsigned> counter{0};
  std::string temp;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    temp = target + ".~" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && (errno != EEXIST || attempt > 100)) ThrowErrno(errno, "cannot save \"" + path + "\"");
  }
  int err = 0;
  size_t done = 0;
  while (done < data.size() && err == 0) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno != EINTR) err = errno;
    if (n > 0) done += static_cast<size_t>(n);
  }
  if (err == 0 && exists && fchmod(fd, st.st_mode & 07777) != 0) err = errno;
  if (err == 0 && fsync(fd) != 0) err = errno;
  if (close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && rename(temp.c_str(), target.c_str()) != 0) err = errno;
  if (err != 0) {
    unlink(temp.c_str());
    ThrowErrno(err, "cannot save \"" + path + "\"");
  }
}

}  // namespace

// ---- text checks -----------------------------------------------------------------------------

namespace xmldetail {

void CheckName(std::string_view name, bool qualified) {
  std::string s(name);
  bool ok = !name.empty() && name.find('\0') == std::string_view::npos &&
            (qualified ? xmlValidateQName(X(s), 0) == 0 : xmlValidateName(X(s), 0) == 0);
  if (!ok) throw XmlException(E_INVALIDARG, "\"" + s + "\" is not a valid XML name");
}

void CheckText(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    uint32_t c = *p;
    int extra = 0;
    if (c < 0x80) {
    } else if ((c & 0xE0) == 0xC0) {
      c &= 0x1F;
      extra = 1;
    } else if ((c & 0xF0) == 0xE0) {
      c &= 0x0F;
      extra = 2;
    } else if ((c & 0xF8) == 0xF0) {
      c &= 0x07;
      extra = 3;
    } else {
      throw XmlException(E_INVALIDARG, "the text is not valid UTF-8");
    }
    if (end - p <= extra) throw XmlException(E_INVALIDARG, "the text is not valid UTF-8");
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) throw XmlException(E_INVALIDARG, "the text is not valid UTF-8");
      c = (c << 6) | (p[i] & 0x3F);
    }
    static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (c < kMin[extra]) throw XmlException(E_INVALIDARG, "the text is not valid UTF-8");
    bool allowed = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
                   (c >= 0x10000 && c <= 0x10FFFF);
    if (!allowed) throw XmlException(E_INVALIDARG, platform::Format("the text holds the character U+%04X, which XML cannot hold", c));
    p += extra + 1;
  }
}

void CheckComment(std::string_view text) {
  CheckText(text);
  if (text.find("--") != std::string_view::npos || (!text.empty() && text.back() == '-')) {
    throw XmlException(E_INVALIDARG, "a comment cannot hold \"--\" or end with \"-\"");
  }
}

void CheckPiData(std::string_view text) {
  CheckText(text);
  if (text.find("?>") != std::string_view::npos) throw XmlException(E_INVALIDARG, "a processing instruction cannot hold \"?>\"");
}

void CheckCData(std::string_view text) {
  CheckText(text);
  if (text.find("]]>") != std::string_view::npos) throw XmlException(E_INVALIDARG, "a CDATA section cannot hold \"]]>\"");
}

}  // namespace xmldetail

// ---- XmlDocument -----------------------------------------------------------------------------

XmlDocument::XmlDocument() {
  InitLibrary();
  auto impl = std::make_shared<DocImpl>();
  ref_ = DocImpl::RefOf(reinterpret_cast<xmlNodePtr>(impl->doc), impl);
  ++ref_->refs;
}

DocImpl& XmlDocument::impl() const { return *require()->doc; }

bool XmlDocument::load(const std::string& path) {
  DocImpl& d = impl();
  std::string bytes;
  int err = 0;
  bool tooLarge = false;
  {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0) {
      err = errno;
    } else if (fstat(fd, &st) != 0) {
      err = errno;
    } else if (S_ISDIR(st.st_mode)) {
      err = EISDIR;
    } else {
      char buffer[65536];
      while (true) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          err = errno;
          break;
        }
        if (n == 0) break;
        if (bytes.size() + static_cast<size_t>(n) > kMaxXmlDocumentBytes) {
          tooLarge = true;
          break;
        }
        bytes.append(buffer, static_cast<size_t>(n));
      }
    }
    if (fd >= 0) close(fd);
  }
  if (err != 0 || tooLarge) {
    parseInto("", false, path);  // leaves the document empty, as a failed load does
    d.parseError = XmlParseError{};
    d.parseError.url = path;
    if (tooLarge) {
      d.parseError.errorCode = E_OUTOFMEMORY;
      d.parseError.reason = "the file is larger than " + std::to_string(kMaxXmlDocumentBytes) + " bytes";
    } else {
      d.parseError.errorCode = HRESULT_FROM_WIN32(Win32ErrorFromErrno(err));
      d.parseError.reason = std::strerror(err);
    }
    return false;
  }
  return parseInto(bytes, false, path);
}

bool XmlDocument::loadXML(std::string_view text) {
  if (text.size() > kMaxXmlDocumentBytes) {
    DocImpl& d = impl();
    parseInto("", true, "");
    d.parseError = XmlParseError{};
    d.parseError.errorCode = E_OUTOFMEMORY;
    d.parseError.reason = "the text is larger than " + std::to_string(kMaxXmlDocumentBytes) + " bytes";
    return false;
  }
  return parseInto(text, true, "");
}

bool XmlDocument::parseInto(std::string_view bytes, bool isText, const std::string& url) {
  InitLibrary();
  DocImpl& d = impl();
  ParseState state;
  state.prohibitDtd = d.prohibitDtd;
  state.bytes = bytes;

  xmlDocPtr fresh = nullptr;
  if (!bytes.empty()) {
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (ctxt == nullptr) throw std::bad_alloc();
    ctxt->_private = &state;
    ctxt->sax->serror = OnError;
    ctxt->sax->entityDecl = OnEntityDecl;
    ctxt->sax->getEntity = OnGetEntity;
    ctxt->sax->unparsedEntityDecl = OnUnparsedEntityDecl;
    ctxt->sax->internalSubset = OnInternalSubset;
    ctxt->sax->externalSubset = OnExternalSubset;
    ctxt->sax->resolveEntity = OnResolveEntity;
    // Internal entities are expanded afterwards; external ones never load.
    int options = XML_PARSE_NONET | XML_PARSE_NODICT;
    if (isText) options |= XML_PARSE_IGNORE_ENC;
    fresh = xmlCtxtReadMemory(ctxt, bytes.data(), static_cast<int>(bytes.size()), url.empty() ? nullptr : url.c_str(),
                              isText ? "UTF-8" : nullptr, options);
    if (!state.failed && (fresh == nullptr || !ctxt->wellFormed)) {
      Fail(ctxt, kErrNoDocument, "the text is not a well-formed XML document", ctxt->input ? ctxt->input->line : 0, 0);
    }
    xmlFreeParserCtxt(ctxt);
    if (state.failed && fresh != nullptr) {
      xmlFreeDoc(fresh);
      fresh = nullptr;
    }
    if (fresh != nullptr && xmlDocGetRootElement(fresh) == nullptr) {
      xmlFreeDoc(fresh);
      fresh = nullptr;
      state.failed = true;
      state.error.errorCode = kErrNoDocument;
      state.error.reason = "the document has no document element";
    }
  } else {
    state.failed = true;
    state.error.errorCode = XML_E_PARSE_BASE | XML_ERR_DOCUMENT_EMPTY;
    state.error.reason = "the document is empty";
  }

  if (fresh == nullptr) {
    fresh = xmlNewDoc(BAD_CAST "1.0");
    if (fresh == nullptr) throw std::bad_alloc();
  } else {
    ExpandReferences(fresh, xmlDocGetRootElement(fresh));
    if (!d.preserveWhiteSpace) StripBlanks(xmlDocGetRootElement(fresh), false);
    if (auto decl = DeclarationData(bytes)) {
      xmlNodePtr pi = xmlNewDocPI(fresh, BAD_CAST "xml", X(*decl));
      if (pi == nullptr) {
        xmlFreeDoc(fresh);
        throw std::bad_alloc();
      }
      xmldetail::LinkChild(reinterpret_cast<xmlNodePtr>(fresh), pi, fresh->children);
    }
  }
  // In memory every text is UTF-8, whatever the file was.
  if (fresh->encoding != nullptr) xmlFree(const_cast<xmlChar*>(fresh->encoding));
  fresh->encoding = xmlStrdup(BAD_CAST "UTF-8");

  // The old tree goes: its nodes become orphans (handles on them stay valid); the document's own
  // handle moves to the new tree.
  xmlDocPtr old = d.doc;
  NodeRef* self = ref_;
  d.DetachChildren(reinterpret_cast<xmlNodePtr>(old));
  old->_private = nullptr;
  fresh->_private = self;
  self->node = reinterpret_cast<xmlNodePtr>(fresh);
  d.doc = fresh;
  bool oldInUse = false;
  for (xmlNodePtr n : d.orphans) oldInUse = oldInUse || n->doc == old;
  if (oldInUse) {
    d.retired.push_back(old);
  } else {
    xmlFreeDoc(old);
  }
  ++d.version;

  d.parseError = state.failed ? state.error : XmlParseError{};
  if (state.failed) d.parseError.url = url;
  d.url = state.failed ? std::string() : url;
  return !state.failed;
}

XmlParseError XmlDocument::parseError() const { return impl().parseError; }

std::string XmlDocument::url() const { return impl().url; }

std::string XmlDocument::saveEncoding() const {
  DocImpl& d = impl();
  std::string encoding = "UTF-8";
  xmlNodePtr first = d.doc->children;
  if (first != nullptr && first->type == XML_PI_NODE && xmlStrEqual(first->name, BAD_CAST "xml")) {
    std::string declared;
    if (!ParseDeclaration(reinterpret_cast<const char*>(first->content != nullptr ? first->content : BAD_CAST ""), &declared)) {
      throw XmlException(E_FAIL, "the XML declaration of the document is not valid");
    }
    if (!declared.empty()) encoding = declared;
  }
  return encoding;
}

std::string XmlDocument::unwritable(const XmlNode& node) const {
  EncodingCheck check(saveEncoding());
  return Unwritable(node.require()->node, check);
}

void XmlDocument::save(const std::string& path) const {
  DocImpl& d = impl();
  const std::string encoding = saveEncoding();
  {
    EncodingCheck check(encoding);
    const std::string what = UnwritableAmong(d.doc->children, check);
    if (!what.empty()) throw XmlException(E_INVALIDARG, what + " cannot be written in " + encoding);
  }
  if (IsWideEncoding(encoding)) throw XmlException(E_NOTIMPL, "saving in " + encoding + " is not supported");
  xmlCharEncodingHandlerPtr handler = xmlFindCharEncodingHandler(encoding.c_str());
  if (handler == nullptr) throw XmlException(E_INVALIDARG, "unknown encoding \"" + encoding + "\"");
  xmlCharEncCloseFunc(handler);

  // Lines end with CR LF. A line feed inside text becomes CR LF too, which a reader turns back
  // into a line feed; a carriage return inside text is written as a character reference.
  std::string out;
  xmlSaveCtxtPtr ctx = xmlSaveToIO(
      [](void* context, const char* buffer, int len) -> int {
        auto* s = static_cast<std::string*>(context);
        for (int i = 0; i < len; ++i) {
          if (buffer[i] == '\n') s->push_back('\r');
          s->push_back(buffer[i]);
        }
        return len;
      },
      nullptr, &out, encoding.c_str(), XML_SAVE_NO_DECL | XML_SAVE_AS_XML | (d.preserveWhiteSpace ? 0 : XML_SAVE_FORMAT));
  if (ctx == nullptr) throw XmlException(E_INVALIDARG, "cannot write the encoding \"" + encoding + "\"");
  for (xmlNodePtr c = d.doc->children; c != nullptr; c = c->next) {
    xmlSaveTree(ctx, c);
    xmlSaveFlush(ctx);
    out += "\r\n";
  }
  xmlSaveClose(ctx);
  WriteFileAtomically(path, out);
}

XmlNode XmlDocument::documentElement() const {
  NodeRef* r = require();
  return DocImpl::Wrap(xmlDocGetRootElement(r->doc->doc), r->doc);
}

void XmlDocument::setDocumentElement(const XmlNode& element) {
  if (element.nodeType() != NODE_ELEMENT) throw XmlException(E_INVALIDARG, "the document element must be an element");
  XmlNode old = documentElement();
  if (old.isNull()) {
    appendChild(element);
  } else {
    replaceChild(element, old);
  }
}

XmlNode XmlDocument::createElement(std::string_view name) { return createNode(NODE_ELEMENT, name, ""); }
XmlNode XmlDocument::createTextNode(std::string_view text) {
  XmlNode n = createNode(NODE_TEXT, "", "");
  n.setNodeValue(text);
  return n;
}
XmlNode XmlDocument::createComment(std::string_view text) {
  XmlNode n = createNode(NODE_COMMENT, "", "");
  n.setNodeValue(text);
  return n;
}
XmlNode XmlDocument::createCDATASection(std::string_view text) {
  XmlNode n = createNode(NODE_CDATA_SECTION, "", "");
  n.setNodeValue(text);
  return n;
}
XmlNode XmlDocument::createProcessingInstruction(std::string_view target, std::string_view data) {
  if (target == "xml" && !ParseDeclaration(data, nullptr)) throw XmlException(E_INVALIDARG, "not a valid XML declaration: " + std::string(data));
  XmlNode n = createNode(NODE_PROCESSING_INSTRUCTION, target, "");
  n.setNodeValue(data);
  return n;
}
XmlNode XmlDocument::createAttribute(std::string_view name) { return createNode(NODE_ATTRIBUTE, name, ""); }

XmlNode XmlDocument::createNode(DOMNodeType type, std::string_view name, std::string_view namespaceURI) {
  NodeRef* r = require();
  DocImpl& d = *r->doc;
  xmlDocPtr doc = d.doc;
  std::string n(name), uri(namespaceURI), prefix, local = n;
  if (type == NODE_ELEMENT || type == NODE_ATTRIBUTE) {
    xmldetail::CheckName(name, true);
    xmldetail::CheckText(namespaceURI);
    if (size_t colon = n.find(':'); colon != std::string::npos) {
      prefix = n.substr(0, colon);
      local = n.substr(colon + 1);
      if (uri.empty() && !(type == NODE_ATTRIBUTE && prefix == "xml")) {
        throw XmlException(E_INVALIDARG, "\"" + n + "\" has a prefix but no namespace");
      }
    }
  }
  xmlNodePtr node = nullptr;
  switch (type) {
    case NODE_ELEMENT: {
      node = xmlNewDocNode(doc, nullptr, X(local), nullptr);
      if (node != nullptr && !uri.empty()) {
        xmlNsPtr ns = xmlNewNs(node, X(uri), prefix.empty() ? nullptr : X(prefix));
        if (ns == nullptr) {
          xmlFreeNode(node);
          throw XmlException(E_INVALIDARG, "the namespace cannot be declared");
        }
        node->ns = ns;
      }
      break;
    }
    case NODE_ATTRIBUTE: {
      node = reinterpret_cast<xmlNodePtr>(xmlNewDocProp(doc, X(local), nullptr));
      if (node != nullptr && prefix == "xml") {
        node->ns = xmlSearchNs(doc, reinterpret_cast<xmlNodePtr>(doc), BAD_CAST "xml");
      } else if (node != nullptr && !uri.empty()) {
        xmlNsPtr ns = xmlNewNs(nullptr, X(uri), prefix.empty() ? nullptr : X(prefix));
        if (ns != nullptr) {
          ns->next = d.spareNs;
          d.spareNs = ns;
        }
        node->ns = ns;
      }
      break;
    }
    case NODE_TEXT: node = xmlNewDocText(doc, BAD_CAST ""); break;
    case NODE_CDATA_SECTION: node = xmlNewCDataBlock(doc, BAD_CAST "", 0); break;
    case NODE_COMMENT: node = xmlNewDocComment(doc, BAD_CAST ""); break;
    case NODE_PROCESSING_INSTRUCTION:
      xmldetail::CheckName(name, false);
      node = xmlNewDocPI(doc, X(n), nullptr);
      break;
    default: throw XmlException(E_NOTIMPL, "nodes of type " + std::to_string(static_cast<int>(type)) + " cannot be created");
  }
  if (node == nullptr) throw std::bad_alloc();
  d.orphans.insert(node);
  return DocImpl::Wrap(node, r->doc);
}

bool XmlDocument::async() const { return impl().async; }
void XmlDocument::setAsync(bool async) { impl().async = async; }
bool XmlDocument::preserveWhiteSpace() const { return impl().preserveWhiteSpace; }
void XmlDocument::setPreserveWhiteSpace(bool preserve) { impl().preserveWhiteSpace = preserve; }

void XmlDocument::setProperty(std::string_view name, std::string_view value) {
  DocImpl& d = impl();
  if (EqualsNoCase(name, "SelectionLanguage")) {
    if (!EqualsNoCase(value, "XPath") && !EqualsNoCase(value, "XSLPattern")) {
      throw XmlException(E_INVALIDARG, "unknown selection language \"" + std::string(value) + "\"");
    }
    d.selectionLanguage = std::string(value);
  } else if (EqualsNoCase(name, "SelectionNamespaces")) {
    // xmlns:p='uri' declarations separated by white space.
    std::map<std::string, std::string> map;
    std::string_view rest = value;
    while (!(rest = Trim(rest)).empty()) {
      size_t eq = rest.find('=');
      if (eq == std::string_view::npos || eq + 1 >= rest.size()) throw XmlException(E_INVALIDARG, "bad SelectionNamespaces");
      std::string_view attr = Trim(rest.substr(0, eq));
      char quote = rest[eq + 1];
      size_t close = rest.find(quote, eq + 2);
      if ((quote != '\'' && quote != '"') || close == std::string_view::npos) throw XmlException(E_INVALIDARG, "bad SelectionNamespaces");
      std::string uri(rest.substr(eq + 2, close - eq - 2));
      if (attr.substr(0, 6) == "xmlns:" && attr.size() > 6) {
        std::string prefix(attr.substr(6));
        if (xmlValidateNCName(X(prefix), 0) != 0) throw XmlException(E_INVALIDARG, "bad namespace prefix \"" + prefix + "\"");
        map[prefix] = uri;
      } else if (attr != "xmlns") {
        throw XmlException(E_INVALIDARG, "bad SelectionNamespaces");
      }
      rest = rest.substr(close + 1);
    }
    d.namespaces = std::move(map);
    d.selectionNamespaces = std::string(value);
  } else if (EqualsNoCase(name, "ProhibitDTD")) {
    if (EqualsNoCase(value, "true") || value == "-1" || value == "1") {
      d.prohibitDtd = true;
    } else if (EqualsNoCase(value, "false") || value == "0") {
      d.prohibitDtd = false;
    } else {
      throw XmlException(E_INVALIDARG, "ProhibitDTD takes true or false");
    }
  } else {
    throw XmlException(E_INVALIDARG, "unknown document property \"" + std::string(name) + "\"");
  }
}

std::string XmlDocument::getProperty(std::string_view name) const {
  DocImpl& d = impl();
  if (EqualsNoCase(name, "SelectionLanguage")) return d.selectionLanguage;
  if (EqualsNoCase(name, "SelectionNamespaces")) return d.selectionNamespaces;
  if (EqualsNoCase(name, "ProhibitDTD")) return d.prohibitDtd ? "true" : "false";
  throw XmlException(E_INVALIDARG, "unknown document property \"" + std::string(name) + "\"");
}

}  // namespace platform
