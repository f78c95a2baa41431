// The USB box's port slots and transport: each slot is a port table entry of the server library
// that carries request packets unchanged over the box's bulk OUT pipe and hands the reply packets
// of its bulk IN pipe back to the library. A driver object holds the 16 slots; a box is attached
// to a slot by its unique identifier, the slot's reader and writer threads then run until the box
// goes, a pipe fails or the server frees the slot.
//
// The USB access is platform/devices/UsbDevice.h (the device list of the box's JTAG interface
// class, descriptors, configuration, bulk pipes with queued transfers).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/Guid.h"
#include "platform/devices/UsbDevice.h"
#include "zan/serverlib/ZslDevicePort.h"

// The box's JTAG interface class.
inline constexpr GUID ZSU_JTAG_INTERFACE_CLASS = {
    0x994001B5, 0x0EC9, 0x4446, {0x82, 0xAC, 0x52, 0xA4, 0xE7, 0xBD, 0xD6, 0x29}};

constexpr uint32_t ZSU_MAX_DEVICES = 16;
constexpr uint8_t ZSU_READER_ENDPOINT = 0x81;
constexpr uint8_t ZSU_WRITER_ENDPOINT = 0x02;
constexpr size_t ZSU_READER_BUFFERS = 12, ZSU_READER_BUFFER_SIZE = 4096;
constexpr size_t ZSU_WRITER_BUFFERS = 12, ZSU_WRITER_BUFFER_SIZE = 8192;
constexpr size_t ZSU_MAX_PACKET = 1088;
constexpr size_t ZSU_GATHER_LIMIT = 6080;
constexpr size_t ZSU_WRITE_GRANULARITY = 64;
constexpr uint32_t ZSU_MAX_ERRORS = 10;  // more in a row fail the pipe
constexpr uint8_t ZSU_CONFIGURATION = 1;
constexpr uint32_t ZSU_MAX_TRANSFER_SIZE = 16000;
constexpr size_t ZSU_DEVICE_PATH_MAX = 1024;

// Transport error codes.
constexpr uint32_t ZSU_ERR_OPEN = 0xF0000001;         // open or class identifier failed
constexpr uint32_t ZSU_ERR_DIRECTION = 0xF0000003;    // endpoint of the wrong direction
constexpr uint32_t ZSU_ERR_BOUND = 0xF0000004;        // already bound
constexpr uint32_t ZSU_ERR_WRITER = 0xF0000005;       // the writer failed
constexpr uint32_t ZSU_ERR_EVENTS = 0xF0000006;       // creating the events failed
constexpr uint32_t ZSU_ERR_THREAD = 0xF0000007;       // thread start failed
constexpr uint32_t ZSU_ERR_NOT_OPEN = 0xF0000008;     // slot not open
constexpr uint32_t ZSU_ERR_INTERFACE = 0xF0000009;    // no interface with two endpoints
constexpr uint32_t ZSU_ERR_DEVICE_LIST = 0xF0000010;  // creating the device list failed
// The USB layer's own: opening the device failed.
constexpr uint32_t ZSU_ERR_USB_OPEN = 0xE0001100;

// A worker thread: start creates it, stop sets the stop flag, wakes the thread and waits for its
// end (a thread that stops itself does not wait for itself).
class CThreadBase {
 public:
  virtual ~CThreadBase() = default;
  bool StartThread();
  void ShutdownThread();
  bool Running() const { return thread_.joinable() && !terminate_; }

 protected:
  virtual void ThreadRoutine() = 0;
  // Wakes the thread so that it sees the stop flag.
  virtual void WakeThread() = 0;
  // At the end of the owner: waits for a thread that stopped itself.
  void JoinThread();
  std::atomic<bool> terminate_{false};

 private:
  std::thread thread_;
};

class CZSU1_CfiDev;

// A bulk pipe with its worker thread, transfer buffers and error handling.
class CZSU1_Pipe : public CThreadBase {
 public:
  CZSU1_Pipe(size_t buffers, size_t bufferSize) : count_(buffers), size_(bufferSize) {}
  ~CZSU1_Pipe() override;
  // Checks the direction, binds the endpoint, resets the pipe, allocates the buffers, resets
  // again, waits 50 ms and starts the thread.
  uint32_t BindEndpoint(platform::usb::UsbDevice& device, uint8_t endpoint);
  // Stops the thread, aborts what is pending and unbinds.
  void Unbind();
  bool Failed() const { return failed_; }
  void SetCallbacks(zan_fetch_fn fetch, zan_deliver_fn deliver, zan_error_notify_fn notify, void* context);
  uint32_t ConsecutiveErrors() const { return errors_; }

 protected:
  virtual bool WantDirection(uint8_t endpoint) const = 0;
  void WakeThread() override;
  // Waits until woken, a transfer completed or the stop flag is set.
  void WaitForWork(int timeoutMs);
  uint8_t* TakeFree();
  void PutFree(uint8_t* buffer);
  // Counts a failed transfer: waits 20 ms and runs the error handling.
  void TransferFailed(platform::usb::UsbStatus status);
  // Aborts the pending transfers; fails the pipe after too many errors or on a status that says
  // the device is gone, else resets it. false: the pipe failed.
  bool ErrorHandling(platform::usb::UsbStatus status);
  void Fail(platform::usb::UsbStatus status);
  // A transfer handed back by an abort (it may have completed first).
  virtual void Salvage(const platform::usb::UsbTransfer&) {}

  CZSU1_CfiDev* dev_ = nullptr;
  platform::usb::UsbPipe pipe_;
  size_t count_, size_;
  std::vector<uint8_t> pool_;  // one block for all buffers
  std::mutex freeLock_;
  std::vector<uint8_t*> free_;
  std::mutex wakeLock_;
  std::condition_variable wake_;
  bool woken_ = false;
  std::atomic<uint32_t> errors_{0};
  std::atomic<bool> failed_{false};
  zan_fetch_fn fetch_ = nullptr;
  zan_deliver_fn deliver_ = nullptr;
  zan_error_notify_fn notify_ = nullptr;
  void* context_ = nullptr;

  friend class CZSU1_CfiDev;
};

// The box's IN pipe: keeps every free buffer queued as a read and reassembles reply packets.
class CZSU1_CfiReader : public CZSU1_Pipe {
 public:
  CZSU1_CfiReader() : CZSU1_Pipe(ZSU_READER_BUFFERS, ZSU_READER_BUFFER_SIZE) {}
  // The IN stream's packets: what a completed read brought.
  void Process(const uint8_t* data, size_t size);
  void ResetAssembly() { have_ = need_ = skip_ = 0; }

 protected:
  bool WantDirection(uint8_t endpoint) const override { return (endpoint & 0x80) != 0; }
  void ThreadRoutine() override;
  void Salvage(const platform::usb::UsbTransfer& t) override;

 private:
  // A box that sends garbage must not fill the log: the first bad reply head of a run is
  // written, the next ones are counted and written as one line at most every 10 seconds, when a
  // good reply comes, and when the reader stops.
  static constexpr std::chrono::seconds kBadHeadLinePeriod{10};
  void QueueReads();
  void NoteBadHead(uint16_t length, unsigned dropped);
  void ReportBadHeads();
  uint8_t packet_[ZSU_MAX_PACKET] = {};
  size_t have_ = 0, need_ = 0, skip_ = 0;
  unsigned badHeads_ = 0;  // counted since the last line
  uint64_t badBytes_ = 0;
  bool badLineWritten_ = false;
  std::chrono::steady_clock::time_point lastBadLine_{};
};

// The box's OUT pipe: gathers request packets into transfers.
class CZSU1_CfiWriter : public CZSU1_Pipe {
 public:
  CZSU1_CfiWriter() : CZSU1_Pipe(ZSU_WRITER_BUFFERS, ZSU_WRITER_BUFFER_SIZE) {}
  void Work();

 protected:
  bool WantDirection(uint8_t endpoint) const override { return (endpoint & 0x80) == 0; }
  void ThreadRoutine() override;

 private:
  void Gather();
  std::atomic<bool> work_{false};
  bool noBuffer_ = false;
};

// One device slot: state 0 new, 1 bound, 2 open, 3 closed.
class CZSU1_CfiDev {
 public:
  CZSU1_CfiDev();
  ~CZSU1_CfiDev();
  int State() const { return state_; }
  uint32_t UniqueId() const { return uid_; }
  bool Attached() const { return attached_; }
  const std::string& Path() const { return path_; }
  zan_port_executor* Entry() { return &entry_; }
  // Slot number (for the log).
  int number = 0;
  std::FILE* log = nullptr;

  uint32_t Bind(zan_fetch_fn fetch, zan_deliver_fn deliver, zan_error_notify_fn notify, void* context);
  uint32_t Submit();
  // Opens the slot on the device path: configuration, pipes (state 2).
  uint32_t Open(const std::string& path);
  // Stops and unbinds both pipes, unconfigures and closes the device; the slot stays bound to
  // the library (state 1) unless `freed`.
  uint32_t Close(bool freed = false);
  // Attach: note the path, open, read the unique identifier again, mark attached.
  bool AttachTo(const std::string& path);
  // Whether the open slot's box still answers.
  bool BoxAnswers();
  // A pipe failed (on its own thread): the slot closes.
  void PipeFailed();
  // Hard reset handling of the writer: the reader's thread stops and starts again.
  void StopReader() { reader_.ShutdownThread(); }
  void StartReader();
  CZSU1_CfiReader& Reader() { return reader_; }
  CZSU1_CfiWriter& Writer() { return writer_; }

 private:
  // Takes the slot's lock on a pipe's thread; false when the slot is closing or not open.
  bool LockFromPipe(std::unique_lock<std::recursive_mutex>& guard);

  std::recursive_mutex lock_;
  std::atomic<int> state_{0};
  std::atomic<bool> closing_{false};
  bool attached_ = false;
  std::string path_;
  uint32_t uid_ = 0;
  GUID cls_{};
  platform::usb::UsbDevice device_;
  CZSU1_CfiReader reader_;
  CZSU1_CfiWriter writer_;
  zan_port_executor entry_;
};

// The unique identifier of a box: the 4 bytes after the head of its string descriptor 5 (0 when
// unreadable).
uint32_t zsu_read_unique_id(platform::usb::UsbDevice& device);

// The driver object: 16 slots and their port table entries.
class CZSU1_CfiDrv {
 public:
  CZSU1_CfiDrv();
  ~CZSU1_CfiDrv();
  // Creates `count` slots (capped at 16); ZSU_ERR_BOUND when done before.
  uint32_t CreateSlots(uint32_t count, std::FILE* log);
  uint32_t Slots() const { return slots_; }
  zan_port_executor* Entry(uint32_t i) { return i < slots_ ? devs_[i].Entry() : nullptr; }
  CZSU1_CfiDev& Dev(uint32_t i) { return devs_[i]; }
  // Attaches the box with this unique identifier to a slot; the slot's number, or -1.
  int AttachBox(uint32_t uid);
  // Closes every open slot whose box no longer answers.
  void Refresh();

 private:
  std::recursive_mutex mutex_;
  uint32_t slots_ = 0;
  bool created_ = false;
  CZSU1_CfiDev devs_[ZSU_MAX_DEVICES];
};
