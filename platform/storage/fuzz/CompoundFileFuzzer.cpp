// Opens arbitrary bytes as a compound file and walks it: every storage enumerated, every
// stream read whole; then edits a writable copy (create, write, destroy, rename, copy) and
// walks the result again. Any crash, leak or sanitizer report is a bug.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/storage/Backing.h"
#include "platform/storage/CompoundFile.h"
#include "platform/storage/Docfile.h"

using namespace platform::storage;

namespace {

// Feeds one input through three passes: a read-only walk, a round of edits through DocStorage
// followed by a second walk, and edits through CompoundFile whose flushed bytes are opened and
// walked again. Most results are ignored, because a refused operation is a normal outcome for
// arbitrary bytes. An input that does not open ends the run early.
constexpr DWORD kRO = STGM_READ | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kRW = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

void Walk(const std::shared_ptr<DocStorage>& root) {
  // An explicit stack, so deeply nested storages use heap and not call stack.
  std::vector<std::shared_ptr<DocStorage>> todo{root};
  std::vector<uint8_t> buf(4096);
  size_t visited = 0;
  // The limit is tested between storages, so a storage already listed is finished even when it
  // passes 5000.
  while (!todo.empty() && visited < 5000) {
    auto st = todo.back();
    todo.pop_back();
    std::vector<ElementInfo> kids;
    if (FAILED(st->Elements(&kids))) continue;
    for (const auto& k : kids) {
      ++visited;
      if (k.type == STGTY_STORAGE) {
        std::shared_ptr<DocStorage> sub;
        if (SUCCEEDED(st->OpenStorage(k.name, kRO, &sub))) todo.push_back(sub);
      } else {
        std::shared_ptr<DocStream> s;
        if (FAILED(st->OpenStream(k.name, kRO, &s))) continue;
        ULONG n = 0;
        // At most 64 reads of 4096 bytes, or 256 KiB per stream, which bounds the time a huge
        // stream can take.
        for (int i = 0; i < 64 && SUCCEEDED(s->Read(buf.data(), static_cast<ULONG>(buf.size()), &n)) && n; ++i) {
        }
        ElementInfo info;
        s->Stat(&info, STATFLAG_DEFAULT);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  {
    std::shared_ptr<DocStorage> root;
    if (FAILED(DocStorage::OpenMemory(bytes, kRO, &root))) return 0;
    Walk(root);
  }
  std::shared_ptr<DocStorage> root;
  if (FAILED(DocStorage::OpenMemory(bytes, kRW, &root))) return 0;
  std::vector<ElementInfo> kids;
  // Listed before the edits, so these names are the input's own and do not include fuzz-new.
  root->Elements(&kids);
  {
    std::shared_ptr<DocStream> s;
    if (SUCCEEDED(root->CreateStream(u"fuzz-new", kRW | STGM_CREATE, &s))) {
      std::vector<uint8_t> payload(5000, 0xAB);
      // The two writes reach 5100 bytes, past the 4096-byte cut-off, and SetSize(10) brings the
      // stream back below it.
      s->Write(payload.data(), 100, nullptr);
      s->Write(payload.data(), static_cast<ULONG>(payload.size()), nullptr);
      s->SetSize(10);
    }
  }
  if (!kids.empty()) {
    const auto& first = kids.front();
    if (first.type == STGTY_STREAM) {
      std::shared_ptr<DocStream> s;
      if (SUCCEEDED(root->OpenStream(first.name, kRW, &s))) {
        s->Seek(0, STREAM_SEEK_END, nullptr);
        s->Write("grow", 4, nullptr);
        s->SetSize(5000);
      }
    } else {
      std::shared_ptr<DocStorage> sub;
      if (SUCCEEDED(root->CreateStorage(u"fuzz-copy", kRW, &sub))) {
        std::shared_ptr<DocStorage> src;
        if (SUCCEEDED(root->OpenStorage(first.name, kRO, &src))) src->CopyTo(*sub, {});
      }
    }
    // The handles above are out of scope by now; an element that is still open cannot be renamed.
    // With two elements, the last is also kids[1], so after a successful rename the destroy below
    // looks for a name that is gone.
    root->RenameElement(kids.back().name, u"fuzz-renamed");
    if (kids.size() > 1) root->DestroyElement(kids[1].name);
  }
  root->Commit(STGC_DEFAULT);
  Walk(root);

  // The engine alone: edit, write out, and read back what was written.
  MemoryBacking mem(bytes);
  std::unique_ptr<CompoundFile> cf;
  if (FAILED(CompoundFile::Open(&mem, true, &cf))) return 0;
  uint32_t id;
  if (SUCCEEDED(cf->Add(CompoundFile::kRootId, u"engine", kTypeStream, 0, &id))) {
    std::vector<uint8_t> payload(9000, 0x5C);
    // Starting at offset 3 leaves a gap and gives 9003 bytes; the resize to 300 then crosses the
    // cut-off downwards.
    cf->Write(id, 3, payload.data(), payload.size());
    cf->Resize(id, 300);
  }
  if (!cf->At(CompoundFile::kRootId).children.empty()) cf->Remove(cf->At(CompoundFile::kRootId).children.front());
  if (FAILED(cf->Flush())) return 0;
  // The engine works on `mem` through a pointer, so it is released before the flushed bytes are
  // read back.
  cf.reset();
  std::shared_ptr<DocStorage> again;
  if (SUCCEEDED(DocStorage::OpenMemory(mem.Bytes(), kRO, &again))) Walk(again);
  return 0;
}
