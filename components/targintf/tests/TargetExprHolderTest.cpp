// The expression holders against a fake expression trace service that keeps registrations and
// hands out scripted records and samples.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <vector>

#include "components/targintf/streams/TargetExprHolder.h"

using platform::ComPtr;

namespace {

// A fake trace service stands in for the real one: it logs each registration call as text and
// serves records and samples from queues keyed by registration handle. A test sets up descriptors,
// registers a holder so that it gets a handle, fills the queue of that handle and then fetches
// through the holder. Each queued record has a three-word header apart from its data, and the data
// is a run of entries, each a count word followed by that many value words. Filling a queue before
// the fetch matters, since the fake answers from what is there at the moment of the call.
struct Record {
  std::vector<DWORD> header;  // three words
  std::vector<DWORD> data;
};

class CoFakeTrace : public platform::ObjectRoot, public IZEBExpressionTrace {
 public:
  BEGIN_COM_MAP(CoFakeTrace)
    COM_INTERFACE_ENTRY(IZEBExpressionTrace)
  END_COM_MAP()

  HRESULT Register(DWORD p1, DWORD p2, DWORD p3, ULONG count, const tagTargetExprDescriptor* descriptors,
                   DWORD* handle, DWORD* result12, DWORD* result8) override {
    calls.push_back("register " + std::to_string(p1) + " " + std::to_string(p2) + " " + std::to_string(p3) + " " +
                    std::to_string(count) + " first size " + std::to_string(descriptors[0].dwDataSize));
    *handle = nextHandle;
    for (int i = 0; i < 3; ++i) result12[i] = block12[i];
    result8[0] = 8;
    return S_OK;
  }
  // Only the front record is tested against the mask, so one that does not match holds back those
  // behind it. The capacity is in bytes while the data is kept in words, hence the factor of 4.
  HRESULT GetNextRequest(DWORD handle, DWORD mask, ULONG capacity, LONG* found, LONG* remaining, DWORD* header,
                         DWORD* data) override {
    capacities.push_back(capacity);
    *found = 0;
    *remaining = 0;
    std::deque<Record>& queue = records[handle];
    if (queue.empty() || !(queue.front().header[0] & mask)) return ZEB_E_EXPRTRACE_NO_RECORD;
    if (queue.front().data.size() * 4 > capacity) {
      *remaining = static_cast<LONG>(queue.size());  // waits, but does not fit
      return ZEB_E_EXPRTRACE_NO_RECORD;
    }
    std::copy(queue.front().header.begin(), queue.front().header.end(), header);
    std::copy(queue.front().data.begin(), queue.front().data.end(), data);
    queue.pop_front();
    *found = 1;
    *remaining = static_cast<LONG>(queue.size());
    return S_OK;
  }
  HRESULT ReadSamples(DWORD handle, DWORD, LONG maximum, LONG words, LONG* count, LONG* remaining, DWORD* headers,
                      DWORD* data) override {
    // Logged before the failure check, so failed tries appear in the list too.
    asked.push_back(maximum);
    if (failures > 0) {
      --failures;
      return E_FAIL;
    }
    std::deque<Record>& queue = samples[handle];
    LONG n = 0;
    for (; n < maximum && !queue.empty(); ++n) {
      // Headers are packed three words apart and data `words` apart, so a sample shorter than its
      // slot leaves the rest of the slot untouched.
      std::copy(queue.front().header.begin(), queue.front().header.end(), headers + 3 * n);
      std::copy(queue.front().data.begin(), queue.front().data.end(), data + n * words);
      queue.pop_front();
    }
    *count = n;
    *remaining = queue.empty() ? -1 : static_cast<LONG>(queue.size());
    return S_OK;
  }
  HRESULT ResetRequests(DWORD, DWORD, DWORD*) override { return E_NOTIMPL; }
  HRESULT ReadLatest(DWORD, ULONG, DWORD*, DWORD*) override { return E_NOTIMPL; }
  HRESULT Unregister(DWORD handle) override {
    calls.push_back("unregister " + std::to_string(handle));
    // S_FALSE is a success code to SUCCEEDED, so a refusal shows only to a caller that compares
    // with S_OK.
    return refuseUnregister ? S_FALSE : S_OK;
  }
  HRESULT ModifyRegistration(DWORD handle, DWORD p1, DWORD p2, DWORD p3, DWORD* result8) override {
    calls.push_back("modify " + std::to_string(handle) + " " + std::to_string(p1) + " " + std::to_string(p2) + " " +
                    std::to_string(p3));
    // Writes the second word only, which lets a test tell a modification from a registration,
    // which writes the first.
    result8[1] = 9;
    return S_OK;
  }
  HRESULT GetVersion(DWORD*) override { return E_NOTIMPL; }

  DWORD nextHandle = 7;
  // Copied out during Register, so a change takes effect only for registrations made after it.
  DWORD block12[3] = {0, 0, 0};
  bool refuseUnregister = false;
  int failures = 0;
  std::vector<std::string> calls;
  std::vector<ULONG> capacities;
  std::vector<LONG> asked;
  std::map<DWORD, std::deque<Record>> records, samples;
};

tagTargetExprDescriptor Descriptor(DWORD dataSize, DWORD type = VT_I4, DWORD kind = 0) {
  tagTargetExprDescriptor d{};
  d.dwKind = kind;
  d.dwType = type;
  d.dwDataSize = dataSize;
  return d;
}

// A new fake is created for each test, so handles start at 7 and the queues and logs start empty.
class ExprHolderTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(platform::CreateInstance(&trace_), S_OK); }
  IUnknown* Service() { return trace_->GetUnknown(); }
  ComPtr<CoFakeTrace> trace_;
};

TEST_F(ExprHolderTest, RegistrationFollowsTheParameters) {
  CTargetExprHolder holder("set");
  const tagTargetExprDescriptor descriptors[] = {Descriptor(2), Descriptor(99, VT_I4, 1), Descriptor(1)};
  holder.SetDescriptors(descriptors, 3);
  // Each descriptor of kind 0 takes its data size plus one count word: (1 + 2) + (1 + 1) = 5.
  EXPECT_EQ(holder.TotalWords(), 3u + 2u);  // the descriptor of another kind has no data

  EXPECT_TRUE(holder.Register(Service()));  // first parameter 0: nothing registered
  EXPECT_TRUE(trace_->calls.empty());
  EXPECT_TRUE(holder.SetParameters(1, 2, 3, Service()));
  EXPECT_EQ(holder.GetHandle(), 7u);
  EXPECT_EQ(holder.GetResult8()[0], 8u);
  EXPECT_TRUE(holder.SetParameters(4, 5, 6, Service()));  // registered: modified
  EXPECT_EQ(holder.GetResult8()[1], 9u);
  trace_->nextHandle = 8;
  // Gives up handle 7 and registers again with the parameters last set, 4 5 6, as the call log
  // below shows.
  EXPECT_TRUE(holder.Reregister(Service()));
  EXPECT_EQ(holder.GetHandle(), 8u);
  EXPECT_TRUE(holder.SetParameters(0, 0, 0, Service()));  // 0 unregisters
  EXPECT_EQ(holder.GetHandle(), 0u);
  // The count passed is 3: the descriptor of the other kind is still registered, though it adds
  // nothing to the total words.
  EXPECT_EQ(trace_->calls, (std::vector<std::string>{"register 1 2 3 3 first size 2", "modify 7 4 5 6", "unregister 7",
                                                     "register 4 5 6 3 first size 2", "unregister 8"}));

  trace_->refuseUnregister = true;
  holder.SetParameters(1, 0, 0, Service());
  // With no service passed, the holder has to use the one it kept from registering. The refusal
  // makes the call fail and the handle stays.
  EXPECT_FALSE(holder.Unregister(nullptr));
  EXPECT_NE(holder.GetHandle(), 0u);
  EXPECT_FALSE(holder.Unregister(nullptr));  // the service is gone with the first try
}

TEST_F(ExprHolderTest, FetchedRecordsAreHandedOutOldestFirst) {
  CTargetExprHolder holder;
  const tagTargetExprDescriptor descriptors[] = {Descriptor(1), Descriptor(2)};
  holder.SetDescriptors(descriptors, 2);
  holder.SetParameters(1, 0, 0, Service());
  // The first record reads as header word 1, time 100 and two entries: one word (11), then two
  // words (21, 22).
  trace_->records[7] = {{{1, 100, 2}, {1, 11, 2, 21, 22}}, {{1, 101, 2}, {1, 12, 2, 23, 24}},
                        {{2, 102, 2}, {1, 13, 2, 25, 26}}};
  EXPECT_EQ(holder.FetchRequests(1, trace_.Get()), 2);  // the third does not match the mask
  EXPECT_EQ(trace_->capacities.front(), 5u * 4);  // the whole sample in bytes

  BOOL found = FALSE;
  LONG remaining = 0;
  DWORD header[3] = {}, data[5] = {};
  // 16 bytes against the 20 the record needs. This is reported through found and remaining, not
  // through the return code.
  EXPECT_EQ(holder.GetNextData(4 * 4, &found, &remaining, header, data), S_OK);
  EXPECT_FALSE(found);  // too small a buffer: the record stays
  EXPECT_EQ(remaining, 2);
  EXPECT_EQ(holder.GetNextData(sizeof data, &found, &remaining, header, data), S_OK);
  EXPECT_TRUE(found);
  EXPECT_EQ(remaining, 1);
  EXPECT_EQ(header[1], 100u);
  EXPECT_EQ(std::vector<DWORD>(data, data + 5), (std::vector<DWORD>{1, 11, 2, 21, 22}));
  holder.GetNextData(sizeof data, &found, &remaining, header, data);
  // Both records have been taken, and an empty queue is an error, unlike a buffer that is too
  // small.
  EXPECT_EQ(holder.GetNextData(sizeof data, &found, &remaining, header, data), E_INVALIDARG);

  // A record larger than the sample is never delivered, and the fetch does not wait for it.
  trace_->records[7] = {{{1, 103, 2}, std::vector<DWORD>(9, 1)}};
  // Nine words are 36 bytes against a capacity of 20, so the fake reports one remaining but none
  // found. A fetch that looped on the remaining count alone would not end.
  EXPECT_EQ(holder.FetchRequests(1, trace_.Get()), 0);
}

TEST_F(ExprHolderTest, CombinedRecordsAreCutIntoEachHoldersEntries) {
  CTargetExprArrayHolder array;
  auto first = std::make_unique<CTargetExprHolder>("first");
  auto second = std::make_unique<CTargetExprHolder>("second");
  const tagTargetExprDescriptor one[] = {Descriptor(1)}, two[] = {Descriptor(2), Descriptor(1)};
  first->SetDescriptors(one, 1);
  second->SetDescriptors(two, 2);
  // The array takes ownership and returns the index of the new holder; a null holder is refused
  // with -1.
  EXPECT_EQ(array.Add(std::move(first)), 0);
  EXPECT_EQ(array.Add(std::move(second)), 1);
  EXPECT_EQ(array.Add(nullptr), -1);

  CTargetExprHolder combined;
  EXPECT_EQ(array.CollectDescriptors(combined), 2);
  EXPECT_EQ(combined.GetDescriptorCount(), 3u);
  // The entries of both holders in array order: 2 words for the first, then 3 + 2 for the second.
  EXPECT_EQ(combined.TotalWords(), 7u);
  combined.SetParameters(1, 0, 0, Service());
  trace_->records[7] = {{{1, 100, 3}, {1, 11, 2, 21, 22, 1, 31}}, {{1, 101, 3}, {1, 12, 2, 23, 24, 1, 32}}};
  ASSERT_EQ(combined.FetchRequests(1, trace_.Get()), 2);
  // Cuts by descriptor count: the first holder gets {1, 11}, the second {2, 21, 22, 1, 31}. The
  // order of the holders must therefore still be that of CollectDescriptors.
  EXPECT_TRUE(array.Distribute(combined));
  EXPECT_EQ(combined.GetPendingCount(), 0u);
  EXPECT_EQ(array.Get(0)->GetPendingCount(), 2u);

  BOOL found = FALSE;
  LONG remaining = 0;
  DWORD header[3] = {}, data[8] = {};
  ASSERT_EQ(array.Get(1)->GetNextData(sizeof data, &found, &remaining, header, data), S_OK);
  // The first word and the time are kept, but the entry count becomes the holder's own, 2 instead
  // of 3.
  EXPECT_EQ(std::vector<DWORD>(header, header + 3), (std::vector<DWORD>{1, 100, 2}));
  EXPECT_EQ(std::vector<DWORD>(data, data + 5), (std::vector<DWORD>{2, 21, 22, 1, 31}));
  EXPECT_EQ(array.GetData(0, sizeof data, &found, &remaining, header, data), S_OK);  // "first": handle 0
  EXPECT_EQ(array.GetData(5, sizeof data, &found, &remaining, header, data), E_INVALIDARG);

  // A record whose counts run past its data is not cut.
  trace_->records[7] = {{{1, 102, 3}, {1, 11, 6, 21, 22, 1, 31}}};
  ASSERT_EQ(combined.FetchRequests(1, trace_.Get()), 1);
  // The second entry claims 6 words where 4 are left. The record is still removed from the
  // combined holder, so it cannot block later ones.
  EXPECT_FALSE(array.Distribute(combined));
  EXPECT_EQ(combined.GetPendingCount(), 0u);

  array.DrainAll();
  EXPECT_EQ(array.Get(0)->GetPendingCount(), 0u);
  EXPECT_TRUE(array.Remove("first"));
  EXPECT_FALSE(array.Remove("first"));
  // Removal moves the later holders down, so an index kept from Add may no longer fit.
  EXPECT_EQ(array.Get(0)->GetName(), "second");
  array.Clear();
  EXPECT_EQ(array.GetCount(), 0u);
}

TEST_F(ExprHolderTest, SamplesBecomeValuesWithTheirTimes) {
  // Each run registers a fresh holder, which gets handle 7 again, and replaces the samples left by
  // the run before. The arrays have at least one element, so a maximum of 0 is tested with valid
  // pointers.
  auto run = [&](DWORD type, std::deque<Record> samples, LONG maximum, std::vector<VARIANT>& values,
                 std::vector<VARIANT>& times, LONG* count, LONG* remaining) {
    CTargetExprHolder holder;
    const tagTargetExprDescriptor d[] = {Descriptor(2, type)};
    holder.SetDescriptors(d, 1);
    holder.SetParameters(1, 0, 0, Service());
    trace_->samples[7] = std::move(samples);
    values.assign(static_cast<size_t>(std::max<LONG>(maximum, 1)), VARIANT{});
    times = values;
    return holder.ReadValues(1, maximum, count, remaining, values.data(), times.data());
  };
  std::vector<VARIANT> values, times;
  LONG count = 0, remaining = 0;
  EXPECT_EQ(run(VT_I4, {{{1, 500, 1}, {1, 42, 0}}, {{1, 501, 1}, {1, 43, 0}}}, 5, values, times, &count, &remaining),
            S_OK);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(remaining, 0);  // the service's -1
  EXPECT_EQ(values[1].vt, VT_I4);
  EXPECT_EQ(values[1].lVal, 43);
  EXPECT_EQ(times[0].vt, VT_UI4);
  EXPECT_EQ(times[0].ulVal, 500u);

  const float f = 1.5f;
  const double d = -2.25;
  DWORD fw = 0, dw[2] = {};
  std::memcpy(&fw, &f, 4);
  std::memcpy(dw, &d, 8);
  // The count word decides how a VT_R8 value is read: one word is a float to be widened, two words
  // are a double. Both numbers are exact in binary, so no rounding enters the comparison.
  EXPECT_EQ(run(VT_R8, {{{1, 1, 1}, {1, fw, 0}}, {{1, 2, 1}, {2, dw[0], dw[1]}}}, 2, values, times, &count,
                &remaining),
            S_OK);
  EXPECT_DOUBLE_EQ(values[0].dblVal, 1.5);
  EXPECT_DOUBLE_EQ(values[1].dblVal, -2.25);

  // A failed read is tried again up to three times in a row.
  trace_->failures = 2;
  EXPECT_EQ(run(VT_I4, {{{1, 1, 1}, {1, 1, 0}}}, 1, values, times, &count, &remaining), S_OK);
  EXPECT_EQ(count, 1);
  // Three failures use up all the tries, so the sample waiting in the queue is not reached.
  trace_->failures = 3;
  EXPECT_EQ(run(VT_I4, {{{1, 1, 1}, {1, 1, 0}}}, 1, values, times, &count, &remaining), E_FAIL);
  EXPECT_EQ(count, 0);
  trace_->failures = 0;
  EXPECT_EQ(run(VT_I4, {}, 0, values, times, &count, &remaining), E_INVALIDARG);

  // Asked for no more than the registration's sample count at a time.
  trace_->block12[0] = 2;
  trace_->asked.clear();
  EXPECT_EQ(run(VT_I4, {{{1, 1, 1}, {1, 1, 0}}, {{1, 1, 1}, {1, 2, 0}}, {{1, 1, 1}, {1, 3, 0}}}, 5, values, times,
                &count, &remaining),
            S_OK);
  EXPECT_EQ(count, 3);
  // The first call brings 2 samples. The second asks for min(2, 5 - 2) = 2, gets the last one and
  // reports -1, which ends the reading before the maximum of 5.
  EXPECT_EQ(trace_->asked, (std::vector<LONG>{2, 2}));
}

TEST(ExprReqDataHolderTest, MatchesAndReads) {
  // Room for three data words. The header has a fourth word, the handle, which the matching uses.
  CTargetExprReqDataHolder record(3);
  DWORD* h = record.Header();
  h[0] = 0x6;
  h[1] = 9;
  h[2] = 1;
  h[3] = 7;
  EXPECT_TRUE(record.MatchesHandle(7, 0x2));
  // 0x6 and 0x1 share no bit, whereas 0x2 above is one of the bits of 0x6, and one common bit is
  // enough.
  EXPECT_FALSE(record.MatchesHandle(7, 0x1));
  EXPECT_FALSE(record.MatchesHandle(8, 0x2));
  EXPECT_TRUE(record.MatchesRequest(7, 0x6, 9));
  EXPECT_FALSE(record.MatchesRequest(7, 0x6, 8));
  DWORD header[3] = {}, data[3] = {};
  // The size is in bytes, and three words need 12.
  EXPECT_FALSE(record.ReadData(11, header, data));
  EXPECT_TRUE(record.ReadData(12, header, data));
  EXPECT_EQ(header[2], 1u);
  // The data starts zeroed, and an entry with count 0 still takes its count word, so three entries
  // fill the three words and a fourth would lie past the end.
  EXPECT_TRUE(record.Slice(0, 3));  // three empty entries
  EXPECT_FALSE(record.Slice(0, 4));
  // The first entry now takes 1 + 2 = 3 words, the whole record, so no second entry can begin.
  record.Data()[0] = 2;
  EXPECT_TRUE(record.Slice(0, 1));
  EXPECT_FALSE(record.Slice(1, 1));
}

}  // namespace
