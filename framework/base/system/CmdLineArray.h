// The white-space separated words of a command text, one element per word, in their order.
#pragma once

#include <string>
#include <vector>

class CCmdLineArray : public std::vector<std::string> {
 public:
  // An empty array, then BreakIntoArray(text) when text is not null (not empty).
  explicit CCmdLineArray(const char* text = nullptr);
  explicit CCmdLineArray(const std::string& text);
  virtual ~CCmdLineArray() = default;

  // Replaces the contents with the words of the text (separated by runs of tabs, newlines and
  // spaces; no quoting). Returns the number of words, 0 when memory runs out.
  int BreakIntoArray(const char* text);
  int BreakIntoArray(const std::string& text);

  // out becomes the elements from index `first` to the last, joined with one space; returns the
  // number of elements joined (0 and an empty out when first is at or beyond the end). A negative
  // first throws std::invalid_argument.
  int GetStringFromArray(int first, std::string& out) const;

 private:
  int BreakString(const char* text, int countOnly);
};
