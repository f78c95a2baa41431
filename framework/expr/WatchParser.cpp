/*
 * Parses a watch expression into a tree and settles who frees its nodes. Parse wraps the text in
 * parentheses, runs the grammar under a process-wide lock and then rewinds the streams for
 * reading. While the grammar runs, the nodes belong to the chain; after success the tree under
 * m_root owns those it reaches and the others are freed, and after failure the chain frees them
 * all. FreeNodes tells these states apart by m_root alone.
 */
#include "framework/expr/WatchParser.h"

#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>
#include <unordered_set>

namespace {

// Parses run one at a time in the process, as the front ends that share a symbol server expect;
// each parser still keeps its own scanner and parser state.
std::mutex& ParseLock() {
  static std::mutex lock;
  return lock;
}

char* CopyText(const char* text) {
  const size_t length = std::strlen(text);
  char* copy = new char[length + 1];
  std::memcpy(copy, text, length + 1);
  return copy;
}

// Stops at a node already seen, so a node reached twice is followed once.
void Collect(const node_tag* node, std::unordered_set<const node_tag*>& seen) {
  if (!node || !seen.insert(node).second) return;
  Collect(node->left, seen);
  Collect(node->right, seen);
  Collect(node->third, seen);
}

// Frees one node and its text, not its children.
void FreeOne(node_tag* node) {
  if (NodeHasText(node)) delete[] node->value.text;
  delete node;
}

}  // namespace

// Decides whether value.text is the live union member. Freeing and copying rely on it, so a new
// kind with text must be listed here, or its text leaks.
bool NodeHasText(const node_tag* node) {
  switch (node->kind) {
    case NODE_TYPE_NAME:
    case NODE_IDENTIFIER:
    case NODE_STRUCT_TYPE:
    case NODE_UNION_TYPE:
    case NODE_ENUM_TYPE:
      return true;
    default:
      return false;
  }
}

// The node is not put on a parser's chain here; the caller owns it.
node_tag* NewNode(NODE_TYPEtag kind) {
  auto* node = new node_tag;
  node->kind = kind;
  return node;
}

node_tag* NewTextNode(NODE_TYPEtag kind, const char* text) {
  node_tag* node = NewNode(kind);
  node->value.text = CopyText(text);
  return node;
}

node_tag* CopyNodeTree(const node_tag* node) {
  if (!node) return nullptr;
  node_tag* copy = NewNode(node->kind);
  if (NodeHasText(node))
    copy->value.text = CopyText(node->value.text);
  else
    copy->value = node->value;
  copy->left = CopyNodeTree(node->left);
  copy->right = CopyNodeTree(node->right);
  copy->third = CopyNodeTree(node->third);
  return copy;
}

void ClearNode(node_tag* node) {
  // This must run before the kind changes, because __FreeBranches reads the kind to find out
  // whether there is text to free.
  CZEBWatchParser::__FreeBranches(node);
  node->kind = NODE_OPERATOR;
  node->value = {};
}

// Four bytes are the least that hold both parentheses, one character and the terminator.
CZEBWatchParser::CZEBWatchParser(CAddressValue address, CSymbolProcessing* symbols, ULONG bufferSize)
    : m_bufferSize(bufferSize < 4 ? 4 : bufferSize),
      m_expression(new char[m_bufferSize]()),
      m_token(new char[m_bufferSize]()),
      m_address(address),
      m_pSymbols(symbols) {}

CZEBWatchParser::~CZEBWatchParser() {
  m_trace.Close();
  m_error.Close();
  CZEBWatchParser::FreeNodes();
  delete[] m_expression;
  delete[] m_token;
}

void CZEBWatchParser::CStream::Close() {
  if (!stream) return;
  std::fclose(stream);
  stream = nullptr;
  if (!file.empty()) std::remove(file.c_str());
  file.clear();
}

void CZEBWatchParser::CStream::Rewind() {
  if (!stream) return;
  if (std::fflush(stream) != 0) {
    Close();
    return;
  }
  std::rewind(stream);
}

void CZEBWatchParser::CStream::Empty() {
  // Rewinding comes first: cutting the file while the position stays further on would leave a gap
  // of zeros before the next write.
  Rewind();
  if (stream && ftruncate(fileno(stream), 0) != 0) Close();
}

void CZEBWatchParser::AttachErrorStream(FILE* stream, const char* file) {
  m_error.Close();
  m_error.stream = stream;
  m_error.file = file ? file : "";
}

void CZEBWatchParser::AttachTraceStream(FILE* stream, const char* file) {
  m_trace.Close();
  m_trace.stream = stream;
  m_trace.file = file ? file : "";
}

node_tag* CZEBWatchParser::Parse(const char* text, int) {
  FreeNodes();
  if (!text) text = "";
  const size_t length = std::strlen(text);
  bool ok = false;
  m_error.Empty();  // the stream holds the report of the last parse only
  {
    std::lock_guard<std::mutex> lock(ParseLock());
    // Two parentheses and the terminator take 3 bytes, so a buffer of 24 holds 21 characters of
    // text.
    if (length + 3 <= m_bufferSize) {
      m_expression[0] = '(';
      std::memcpy(m_expression + 1, text, length);
      m_expression[length + 1] = ')';
      m_expression[length + 2] = '\0';
      ok = RunGrammar() == 0 && m_root;
    } else if (m_error.stream) {
      // Text that does not fit the buffer is refused as a syntax error at its start.
      std::fprintf(m_error.stream, "(%s) (0)\n^\nparse error\n", text);
    }
  }
  m_trace.Rewind();
  m_error.Rewind();
  if (!ok) {
    // Nulling the root sends FreeNodes down the chain, which also reaches nodes not yet joined to
    // a tree.
    m_root = nullptr;
    FreeNodes();
    return nullptr;
  }
  // Pieces after the first one are not part of the result: free them now.
  std::unordered_set<const node_tag*> used;
  Collect(m_root, used);
  for (node_chain_tag* link = m_chain; link; link = link->next) {
    // Only the node itself is freed, as its children have links of their own; clearing link->node
    // then leaves the kept nodes to the tree.
    if (!used.count(link->node)) FreeOne(link->node);
    link->node = nullptr;
  }
  return m_root;
}

void CZEBWatchParser::FreeChainLinks() {
  while (m_chain) {
    node_chain_tag* next = m_chain->next;
    delete m_chain;
    m_chain = next;
  }
  m_chainTail = nullptr;
}

void CZEBWatchParser::FreeNodes() {
  if (m_root) {
    __FreeNode(&m_root);
    FreeChainLinks();
  } else {
    __FreeGarbage(m_chain);
    m_chain = m_chainTail = nullptr;
  }
}

const char* CZEBWatchParser::ReadLine(CStream& stream) {
  if (!stream.stream) return nullptr;
  // Both streams share m_token, so a line lasts until the next read or parse; an overlong line
  // continues in the next call.
  return std::fgets(m_token, static_cast<int>(m_bufferSize), stream.stream);
}

const char* CZEBWatchParser::Error() { return ReadLine(m_error); }
const char* CZEBWatchParser::Diagnose() { return ReadLine(m_trace); }

void CZEBWatchParser::__FreeNode(node_tag** node) {
  if (!node || !*node) return;
  __FreeBranches(*node);
  delete *node;
  *node = nullptr;
}

void CZEBWatchParser::__FreeBranches(node_tag* node) {
  if (!node) return;
  __FreeNode(&node->left);
  __FreeNode(&node->right);
  __FreeNode(&node->third);
  if (NodeHasText(node)) {
    delete[] node->value.text;
    node->value.text = nullptr;
  }
}

void CZEBWatchParser::__FreeGarbage(node_chain_tag* chain) {
  while (chain) {
    node_chain_tag* next = chain->next;
    if (chain->node) FreeOne(chain->node);
    delete chain;
    chain = next;
  }
}
