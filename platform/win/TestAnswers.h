// Answers for message boxes and file dialogs in tests, without any toolkit: while one of these
// objects lives, it answers every box (or dialog) of the process and keeps what was asked. The
// innermost one wins; it always wins over a presenter and over the no-display answers.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "platform/win/CommonDialogs.h"

namespace platform {

class ScopedMessageBoxAnswer {
 public:
  explicit ScopedMessageBoxAnswer(int answer);
  explicit ScopedMessageBoxAnswer(std::function<int(const MessageBoxRequest&)> answer);
  ScopedMessageBoxAnswer(const ScopedMessageBoxAnswer&) = delete;
  ScopedMessageBoxAnswer& operator=(const ScopedMessageBoxAnswer&) = delete;
  ~ScopedMessageBoxAnswer();

  std::vector<MessageBoxRequest> Requests() const;
  // Used by MessageBox: records the request and answers it.
  int Answer(const MessageBoxRequest& request);
  // Whether one lives now: message dialogs of the program's own then leave their boxes to it.
  static bool Active();

 private:
  std::function<int(const MessageBoxRequest&)> m_answer;
  mutable std::mutex m_lock;
  std::vector<MessageBoxRequest> m_requests;
  ScopedMessageBoxAnswer* m_previous;
};

class ScopedFileAnswer {
 public:
  // Answers every dialog with these paths; none: cancelled.
  explicit ScopedFileAnswer(std::vector<std::string> paths);
  // The user's steps in every dialog (an explorer hook hears them), then these paths.
  ScopedFileAnswer(std::vector<FileStep> steps, std::vector<std::string> paths);
  explicit ScopedFileAnswer(std::function<FileAnswer(const FileRequest&)> answer);
  ScopedFileAnswer(const ScopedFileAnswer&) = delete;
  ScopedFileAnswer& operator=(const ScopedFileAnswer&) = delete;
  ~ScopedFileAnswer();

  std::vector<FileRequest> Requests() const;
  FileAnswer Answer(const FileRequest& request);

 private:
  std::function<FileAnswer(const FileRequest&)> m_answer;
  mutable std::mutex m_lock;
  std::vector<FileRequest> m_requests;
  ScopedFileAnswer* m_previous;
};

// Answers every colour dialog: OK with the colour, or cancelled.
class ScopedColourAnswer {
 public:
  explicit ScopedColourAnswer(bool ok, COLORREF colour = 0);
  ScopedColourAnswer(const ScopedColourAnswer&) = delete;
  ScopedColourAnswer& operator=(const ScopedColourAnswer&) = delete;
  ~ScopedColourAnswer();

  std::vector<ColourRequest> Requests() const;
  // Used by ChooseColor: records the request; whether it is answered OK, with the colour.
  bool Answer(const ColourRequest& request, COLORREF& colour);

 private:
  bool m_ok;
  COLORREF m_colour;
  mutable std::mutex m_lock;
  std::vector<ColourRequest> m_requests;
  ScopedColourAnswer* m_previous;
};

// Hears every MessageBeep of the process while it lives (the innermost one), in order.
class ScopedBeepCounter {
 public:
  ScopedBeepCounter();
  ScopedBeepCounter(const ScopedBeepCounter&) = delete;
  ScopedBeepCounter& operator=(const ScopedBeepCounter&) = delete;
  ~ScopedBeepCounter();

  size_t Count() const;
  std::vector<UINT> Types() const;
  // Used by MessageBeep.
  void Heard(UINT type);

 private:
  mutable std::mutex m_lock;
  std::vector<UINT> m_types;
  ScopedBeepCounter* m_previous;
};

}  // namespace platform
