// Target file requests in a channel's byte flow: detection, the host's view of a request, and
// the reply bytes the target gets back, for both protocols in both word sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "components/targintf/tests/UserStreamTestSupport.h"
#include "framework/header/ZEBDiagHelper.h"
#include "tests/support/TempDir.h"

using platform::Bstr;

namespace {

const Bytes kFss(kFSSSignature, kFSSSignature + 8);
const Bytes kVx(kVXSignature, kVXSignature + 8);

// A field of the layout's width.
Bytes F(int bits, int64_t v) { return bits == 16 ? Le16(static_cast<int>(v)) : Le32(static_cast<uint32_t>(v)); }
// A structure of fields of one width whose first field is its length.
Bytes Struct(int bits, std::initializer_list<int64_t> fields) {
  Bytes body;
  for (int64_t f : fields) body = body + F(bits, f);
  return F(bits, static_cast<int64_t>(body.size() + bits / 8)) + body;
}
Bytes Zeros(size_t n) { return Bytes(n, 0); }

FILETIME FileTimeOfUnix(int64_t seconds) {
  const uint64_t ticks = static_cast<uint64_t>((seconds + 11644473600LL) * 10000000LL);
  return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// A request whose texts are freed with it.
struct Request : tagTargetFileRequest {
  Request() : tagTargetFileRequest{} {}
  ~Request() { FreeTargetFileRequest(*this); }
  std::string Text(int i) const { return param[i].bstrValue ? platform::BstrToUtf8(param[i].bstrValue) : ""; }
};

class FileSystemTest : public UserStreamFixture {
 protected:
  void SetUp() override { Use(32); }
  void Use(LONG wordSize) {
    if (handler_) handler_->RemoveAll();
    MakeHandler(wordSize);
    ASSERT_EQ(Stream()->Open(0), S_OK);
    ASSERT_EQ(Fs()->SetEnabled(1), S_OK);
  }
  IZEBTargetFileSystem* Fs() { return channel_.Get(); }
  ULONG Count() {
    ULONG n = 99;
    EXPECT_EQ(Fs()->GetRequestCount(&n), S_OK);
    return n;
  }
  // The host code and the numeric parameters of request index.
  std::vector<DWORD> Numbers(ULONG index, std::initializer_list<int> which) {
    Request r;
    EXPECT_EQ(Fs()->GetRequest(index, &r), S_OK);
    std::vector<DWORD> out{r.dwCode};
    for (int i : which) out.push_back(r.param[i].dwValue);
    return out;
  }
  HRESULT Respond(ULONG index, LONG result, LONG error = 0) {
    tagTargetFileResponse response{};
    response.lResult = result;
    response.lError = error;
    return Fs()->SetResponse(index, &response);
  }
};

TEST_F(FileSystemTest, RequestsLeaveTheByteFlow) {
  Use(16);
  const Bytes close = Struct(16, {2, 5});
  struct Case {
    const char* what;
    std::vector<Bytes> deliveries;
    std::string forHost;
  } cases[] = {
      {"between ordinary bytes", {B("xx") + kFss + close + B("yy")}, "xxyy"},
      {"signature split over two deliveries", {B("ab") + Bytes(kFss.begin(), kFss.begin() + 3),
                                               Bytes(kFss.begin() + 3, kFss.end()) + close + B("z")}, "abz"},
      {"one ordinary byte before", {B("q") + kFss + close}, "q"},
      {"a first signature byte before", {Bytes{0x01} + kFss + close}, "\x01"},
      {"request split over three deliveries", {kFss + Bytes(close.begin(), close.begin() + 1),
                                               Bytes(close.begin() + 1, close.begin() + 4),
                                               Bytes(close.begin() + 4, close.end()) + B("!")}, "!"},
  };
  for (const Case& c : cases) {
    for (const Bytes& d : c.deliveries) EXPECT_EQ(Put(d), d.size()) << c.what;
    EXPECT_EQ(ReadAll(), B(c.forHost)) << c.what;
    ASSERT_EQ(Count(), 1u) << c.what;
    EXPECT_EQ(Numbers(0, {0}), (std::vector<DWORD>{2, 5})) << c.what;
    EXPECT_EQ(Fs()->Reset(), S_OK);
  }

  // The start of a signature that does not go on reaches the host after all, in order.
  const Bytes start(kFss.begin(), kFss.begin() + 5);
  Put(B("ab") + start);
  EXPECT_EQ(ReadAll(), B("ab"));
  Put(B("cd"));
  EXPECT_EQ(ReadAll(), start + B("cd"));
  EXPECT_EQ(Count(), 0u);

  // Detection off: every byte goes to the host.
  Fs()->SetEnabled(0);
  LONG enabled = 1;
  EXPECT_EQ(Fs()->GetEnabled(&enabled), S_OK);
  EXPECT_EQ(enabled, 0);
  Put(kFss + close);
  EXPECT_EQ(ReadAll(), kFss + close);
}

TEST_F(FileSystemTest, PayloadsFollowTheStructure) {
  Use(16);
  // Rename: the name lengths lie where the structure's length says.
  for (int length : {12, 16}) {
    Bytes rename = length == 12 ? Struct(16, {13, 0, 3, 0, 4}) : Struct(16, {13, 0, 0, 3, 0, 0, 4});
    ASSERT_EQ(rename.size(), static_cast<size_t>(length));
    Put(kFss + rename + B("a.cb.tx") + B("rest"));
    EXPECT_EQ(ReadAll(), B("rest")) << length;
    Request r;
    ASSERT_EQ(Fs()->GetRequest(0, &r), S_OK);
    EXPECT_EQ(r.dwCode, 11u);
    EXPECT_EQ(r.Text(0), "a.c");
    EXPECT_EQ(r.param[1].dwValue, 3u);
    EXPECT_EQ(r.Text(2), "b.tx");
    EXPECT_EQ(r.param[3].dwValue, 4u);
    Fs()->Reset();
  }

  // VX read: no payload, the bytes after it are ordinary.
  Bytes vxRead = Le16(14) + Le16(0) + Le16(4) + Le16(0xFFFE) + Le16(100) + Le32(0);
  Put(kVx + vxRead + B("tail"));
  EXPECT_EQ(ReadAll(), B("tail"));
  EXPECT_EQ(Numbers(0, {0, 1}), (std::vector<DWORD>{4, 0xFFFE, 100}));  // the handle zero-extended
  Fs()->Reset();

  // FSS write with its data behind the structure, more bytes following.
  Use(32);
  Put(kFss + Struct(32, {7, 9, 4}) + B("DATA") + B("more"));
  EXPECT_EQ(ReadAll(), B("more"));
  EXPECT_EQ(Numbers(0, {0, 1}), (std::vector<DWORD>{5, 9, 4}));
  Bytes data(4);
  EXPECT_EQ(Fs()->GetWriteData(0, 3, data.data()), E_INVALIDARG);
  EXPECT_EQ(Fs()->GetWriteData(0, 4, data.data()), S_OK);
  EXPECT_EQ(data, B("DATA"));
  EXPECT_EQ(Fs()->GetWriteData(1, 4, data.data()), E_INVALIDARG);
  EXPECT_EQ(Fs()->GetWriteData(0, 4, nullptr), E_POINTER);

  // FSS write with its data inside the structure: the length counts it.
  Fs()->Reset();
  Bytes inlineWrite = Le32(12 + 6) + Le32(6) + Le32(9) + B("inline");
  Put(kFss + inlineWrite);
  EXPECT_EQ(Numbers(0, {0, 1}), (std::vector<DWORD>{5, 9, 6}));
  data.resize(6);
  EXPECT_EQ(Fs()->GetWriteData(0, 6, data.data()), S_OK);
  EXPECT_EQ(data, B("inline"));
}

// One request and its reply, byte for byte.
struct RoundTrip {
  const char* what;
  LONG wordSize;
  Bytes request;
  std::vector<DWORD> seen;  // host code and parameters 0 and 1
  LONG result;
  std::string readData;  // empty: no read data
  Bytes reply;
};

TEST_F(FileSystemTest, RoundTripsByteForByte) {
  const RoundTrip trips[] = {
      {"FSS 16 read inline", 16, kFss + Le16(16) + Le16(4) + Le16(3) + Le16(10) + Zeros(8), {4, 3, 10}, 3, "abc",
       kFss + Le16(16) + Le16(3) + Le16(0) + B("abc") + Zeros(7)},
      {"FSS 32 read after", 32, kFss + Struct(32, {5, 3, 10}), {4, 3, 10}, 3, "abc",
       kFss + Le32(16) + Le32(3) + Le32(0) + Le32(10) + B("abc")},
      {"FSS 16 close", 16, kFss + Struct(16, {2, 7}), {2, 7, 0}, 0, "", kFss + Le16(6) + Le16(0) + Le16(0)},
      {"FSS 32 open", 32, kFss + Le32(24) + Le32(1) + Le32(0x102) + B("file.tx") + Zeros(5), {1, 0, 0x102}, 4, "",
       kFss + Le32(24) + Le32(4) + Le32(0) + B("file.tx") + Zeros(5)},
      {"VX 16 read", 16, kVx + Le16(14) + Le16(0) + Le16(4) + Le16(3) + Le16(10) + Le32(0), {4, 3, 10}, 3, "abc",
       kVx + Le16(14) + Le16(0) + Le16(4) + Le16(3) + Le16(10) + Le32(0) + B("abc")},
      {"VX 32 read", 32, kVx + Le32(24) + Le32(0) + Le32(4) + Le32(3) + Le32(10) + Le32(0), {4, 3, 10}, 3, "abc",
       kVx + Le32(24) + Le32(0) + Le32(4) + Le32(3) + Le32(10) + Le32(0) + B("abc")},
      {"VX 32 close", 32, kVx + Le32(24) + Le32(0) + Le32(7) + Le32(3) + Le32(0) + Le32(0), {2, 3, 0}, 0, "",
       kVx + Le32(24) + Le32(0) + Le32(7) + Le32(0) + Le32(0) + Le32(0)},
      {"VX 16 seek", 16, kVx + Le16(14) + Le16(0) + Le16(6) + Le16(3) + Le16(1) + Le32(100000), {7, 3, 100000},
       100000, "", kVx + Le16(14) + Le16(0) + Le16(6) + Le32(100000) + Le32(100000)},
  };
  for (const RoundTrip& t : trips) {
    Use(t.wordSize);
    Put(t.request);
    ASSERT_EQ(Count(), 1u) << t.what;
    Request r;
    ASSERT_EQ(Fs()->GetRequest(0, &r), S_OK);
    std::vector<DWORD> seen{r.dwCode};
    for (int i : {0, 1}) seen.push_back(t.seen[0] == 1 && i == 0 ? 0 : r.param[i].dwValue);
    if (t.seen[0] == 1) {
      EXPECT_EQ(r.Text(0), "file.tx") << t.what;
    }
    EXPECT_EQ(seen, t.seen) << t.what;
    ASSERT_EQ(Respond(0, t.result), S_OK) << t.what;
    if (!t.readData.empty()) {
      EXPECT_EQ(channel_->GetHostDataCount(), 0u) << t.what << ": waits for its data";
      const Bytes data = B(t.readData);
      ASSERT_EQ(Fs()->SetReadData(0, static_cast<ULONG>(data.size()), data.data()), S_OK) << t.what;
    }
    EXPECT_EQ(Fetch(), t.reply) << t.what;
    EXPECT_EQ(Count(), 0u) << t.what;
  }
}

TEST_F(FileSystemTest, RepliesOfTheSpecialOperations) {
  // A read answered with a negative result goes out at once, without data.
  Use(16);
  Put(kFss + Struct(16, {5, 3, 10}));
  ASSERT_EQ(Respond(0, -1, 9), S_OK);
  EXPECT_EQ(Fetch(), kFss + Le16(8) + Le16(-1) + Le16(9) + Le16(10));
  Use(32);
  Put(kVx + Le32(24) + Le32(0) + Le32(4) + Le32(3) + Le32(10) + Le32(0));
  ASSERT_EQ(Respond(0, -2, 5), S_OK);
  EXPECT_EQ(Fetch(), kVx + Le32(24) + Le32(5) + Le32(4) + Le32(-2) + Le32(10) + Le32(0));

  // An FSS seek carries the whole new position.
  Use(16);
  Put(kFss + Le16(12) + Le16(9) + Le16(3) + Le32(5) + Le16(1));
  EXPECT_EQ(Numbers(0, {0, 1, 2}), (std::vector<DWORD>{7, 3, 5, 1}));
  ASSERT_EQ(Respond(0, 100000), S_OK);
  EXPECT_EQ(Fetch(), kFss + Le16(12) + Le16(9) + Le16(0) + Le32(100000) + Le16(1));

  // Read directory entry: the name goes into the reply.
  Put(kFss + Struct(16, {10, 4}));
  tagTargetFileResponse entry{};
  entry.lResult = 1;
  Bstr name("entry.txt");
  entry.nameOrStat1.bstrValue = name;
  ASSERT_EQ(Fs()->SetResponse(0, &entry), S_OK);
  EXPECT_EQ(Fetch(), kFss + Le16(6 + 9) + Le16(1) + Le16(0) + B("entry.txt"));

  // Status: a time before 1900 is 0.
  Use(32);
  Put(kFss + Le32(16) + Le32(8) + B("a.b") + Zeros(5));
  tagTargetFileResponse stat{};
  stat.nameOrStat1.dwValue = 0x11;
  stat.wStat2 = 0x22;
  stat.wStat3 = 0x33;
  stat.wStat8 = 0xFFFF;
  stat.times[0] = FileTimeOfUnix(-3000000000LL);  // 1874
  stat.times[1] = FileTimeOfUnix(1000000000);
  stat.times[2] = FileTimeOfUnix(0);
  ASSERT_EQ(Fs()->SetResponse(0, &stat), S_OK);
  const Bytes reply = Fetch();
  EXPECT_EQ(reply, kFss + Le32(40) + Le32(0) + Le32(0) + Le32(0x11) + Le32(0x22) + Le32(0x33) + Le32(0xFFFFFFFF) +
                       Le32(0) + Le32(1000000000) + Le32(0));

  // VX status with the 30-byte record.
  Put(kVx + Le32(24) + Le32(0) + Le32(13) + Le32(3) + Le32(30) + Le32(0) + B("a.b"));
  stat.wStat4 = 0x44;
  stat.wStat5 = 0x55;
  stat.wStat6 = 0x66;
  stat.wStat7 = 0x77;
  ASSERT_EQ(Fs()->SetResponse(0, &stat), S_OK);
  EXPECT_EQ(Fetch(), kVx + Le32(24) + Le32(0) + Le32(13) + Le32(0) + Le32(30) + Le32(0) + Le16(0x11) + Le16(0x44) +
                         Le16(0x22) + Le16(0x33) + Le16(0x55) + Le16(0x66) + Le16(0x77) + Le32(0xFFFF) + Le32(0) +
                         Le32(1000000000) + Le32(0));
}

TEST_F(FileSystemTest, QueueOperationsAndTheirErrors) {
  Use(16);
  for (int handle : {1, 2, 3}) Put(kFss + Struct(16, {2, handle}));
  ASSERT_EQ(Count(), 3u);
  ASSERT_EQ(Respond(1, 0), S_OK);  // the middle one goes, the last moves down
  EXPECT_EQ(Numbers(1, {0}), (std::vector<DWORD>{2, 3}));
  Request r;
  EXPECT_EQ(Fs()->GetRequest(2, &r), E_INVALIDARG);
  EXPECT_EQ(Fs()->GetRequest(0, nullptr), E_POINTER);
  EXPECT_EQ(Respond(2, 0), E_INVALIDARG);
  BYTE data[4] = {};
  EXPECT_EQ(Fs()->SetReadData(0, 1, data), E_INVALIDARG);  // no read
  EXPECT_EQ(Fs()->GetWriteData(0, 4, data), E_INVALIDARG);  // no write
  Put(kFss + Struct(16, {2, 4}));
  EXPECT_EQ(Fs()->Reset(), S_OK);
  EXPECT_EQ(Count(), 0u);
  Fetch();

  // More read data than asked for; a result beyond the data supplied drops the request.
  Put(kFss + Struct(16, {5, 3, 2}));
  EXPECT_EQ(Fs()->SetReadData(0, 3, data), E_INVALIDARG);
  EXPECT_EQ(Fs()->SetReadData(0, 2, data), S_OK);
  EXPECT_EQ(Respond(0, 3), E_INVALIDARG);
  EXPECT_EQ(Count(), 0u);
  EXPECT_EQ(channel_->GetHostDataCount(), 0u);

  // VX read: too much data leaves the result at -1.
  Put(kVx + Le16(14) + Le16(0) + Le16(4) + Le16(3) + Le16(2) + Le32(0));
  EXPECT_EQ(Fs()->SetReadData(0, 3, data), E_INVALIDARG);
  EXPECT_EQ(Count(), 1u);
}

TEST_F(FileSystemTest, RepliesWaitForAnOpenChannel) {
  Use(16);
  Stream()->Close();
  Put(kFss + Struct(16, {2, 5}));  // the family delivers to a closed channel too
  ASSERT_EQ(Count(), 1u);
  EXPECT_EQ(Respond(0, 0), S_OK);
  EXPECT_EQ(Count(), 1u);  // not sent
  Stream()->Open(0);
  EXPECT_EQ(Respond(0, 0), S_OK);
  EXPECT_EQ(Count(), 0u);
  EXPECT_EQ(Fetch(), kFss + Le16(6) + Le16(0) + Le16(0));
}

TEST_F(FileSystemTest, LengthsFromTheTargetAreChecked) {
  TempDir folder;
  CZEBDiagHelper diag(&IID_IUnknown);
  ASSERT_TRUE(diag.OpenDiagLog((folder / "diag.log").c_str(), 10));
  Use(16);
  handler_->SetDiagHelper(&diag);
  const Bytes close = Struct(16, {2, 5});
  struct Case {
    const char* what;
    Bytes delivery;
    std::string forHost;
  } cases[] = {
      {"structure length 0", kFss + Le16(0) + kFss + close, ""},
      {"structure length beyond the layout", kFss + Le16(263) + B("rest") + kFss + close, "rest"},
      {"negative name length", kFss + Struct(16, {13, 0, 3, 0, -4}) + kFss + close, ""},
      {"VX status record of 29 bytes",
       kVx + Le16(14) + Le16(0) + Le16(13) + Le16(1) + Le16(29) + Le32(0) + B("n") + kFss + close, "n"},
  };
  for (const Case& c : cases) {
    Put(c.delivery);
    EXPECT_EQ(ReadAll(), B(c.forHost)) << c.what;
    ASSERT_EQ(Count(), 1u) << c.what;  // detection goes on with the next request
    EXPECT_EQ(Numbers(0, {0}), (std::vector<DWORD>{2, 5})) << c.what;
    Fs()->Reset();
  }
  handler_->SetDiagHelper(nullptr);
  diag.OpenDiagLog(nullptr, 0);
  EXPECT_NE(::ReadAll(folder / "diag.log").find("Target file request dropped: invalid structure length"),
            std::string::npos);

  // A word size without a layout: no detection.
  Use(8);
  Put(kFss + close);
  EXPECT_EQ(ReadAll(), kFss + close);
}


// A host file service over memory, working the queue as a host service does: the oldest request
// first, write data fetched before the operation, read data supplied after the answer.
class CMemoryFileService {
 public:
  explicit CMemoryFileService(IZEBTargetFileSystem* fs) : fs_(fs) {}
  // Answers every queued request; the number answered.
  int Poll() {
    int answered = 0;
    ULONG count = 0;
    while (fs_->GetRequestCount(&count) == S_OK && count > 0) {
      Request r;
      if (fs_->GetRequest(0, &r) != S_OK) break;
      tagTargetFileResponse response{};
      std::string readData;
      switch (r.dwCode) {
        case 1: {
          const std::string path = r.Text(0);
          files[path];
          open_[next_] = {path, 0};
          response.lResult = next_++;
          break;
        }
        case 5: {
          Bytes data(r.param[1].dwValue);
          EXPECT_EQ(fs_->GetWriteData(0, static_cast<ULONG>(data.size()), data.data()), S_OK);
          auto& [path, pos] = open_.at(r.param[0].dwValue);
          files[path].replace(pos, data.size(), std::string(data.begin(), data.end()));
          pos += data.size();
          response.lResult = static_cast<LONG>(data.size());
          break;
        }
        case 4: {
          auto& [path, pos] = open_.at(r.param[0].dwValue);
          readData = files[path].substr(std::min(pos, files[path].size()), r.param[1].dwValue);
          pos += readData.size();
          response.lResult = static_cast<LONG>(readData.size());
          break;
        }
        case 2:
          open_.erase(r.param[0].dwValue);
          break;
        default:
          response.lResult = -1;
          response.lError = 2;
          break;
      }
      if (fs_->SetResponse(0, &response) != S_OK) break;
      if (r.dwCode == 4 && fs_->SetReadData(0, static_cast<ULONG>(readData.size()),
                                            reinterpret_cast<const BYTE*>(readData.data())) != S_OK)
        break;
      ++answered;
    }
    return answered;
  }
  std::map<std::string, std::string> files;

 private:
  IZEBTargetFileSystem* fs_;
  std::map<DWORD, std::pair<std::string, size_t>> open_;
  DWORD next_ = 3;
};

TEST_F(FileSystemTest, TargetWritesAndReadsAFileThroughAHostService) {
  CMemoryFileService service(Fs());
  // The target program's side, in the 32-bit FSS layout: each request and the reply it waits for.
  auto exchange = [&](const Bytes& request, size_t replySize) {
    Put(kFss + request);
    EXPECT_EQ(service.Poll(), 1);
    Bytes reply = Fetch();
    EXPECT_EQ(reply.size(), 8 + replySize);
    EXPECT_TRUE(std::equal(kFss.begin(), kFss.end(), reply.begin()));
    return Bytes(reply.begin() + 8, reply.end());
  };
  auto word = [](const Bytes& b, size_t at) {
    return static_cast<DWORD>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24);
  };
  const Bytes open = Le32(21) + Le32(1) + Le32(0) + B("log.txt") + Zeros(2);
  Bytes reply = exchange(open, 21);
  const DWORD handle = word(reply, 4);
  EXPECT_EQ(handle, 3u);
  reply = exchange(Struct(32, {7, handle, 5}) + B("hello"), 16);
  EXPECT_EQ(word(reply, 4), 5u);
  exchange(Struct(32, {2, handle}), 12);
  EXPECT_EQ(service.files["log.txt"], "hello");

  const DWORD again = word(exchange(open, 21), 4);
  reply = exchange(Struct(32, {5, again, 10}), 16 + 5);
  EXPECT_EQ(word(reply, 4), 5u);
  EXPECT_EQ(Bytes(reply.begin() + 16, reply.end()), B("hello"));
  reply = exchange(Le32(12) + Le32(11) + Zeros(4), 12);  // a path command the service does not know
  EXPECT_EQ(static_cast<LONG>(word(reply, 4)), -1);
  EXPECT_EQ(word(reply, 8), 2u);
  EXPECT_EQ(ReadAll(), Bytes());  // nothing of it reached the host's terminal
}

}  // namespace
