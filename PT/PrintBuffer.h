// The printout of a tree, formed in a buffer and handed to the stream in
// large pieces.
#ifndef PRINT_BUFFER_H
#define PRINT_BUFFER_H

#include <charconv>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>

#include "PrefixTreeTypes.h"

// Lines formed in a buffer and handed to the stream in pieces of about
// kPiece bytes: the same characters as inserting each number and string
// into the stream, at a fraction of the cost of a stream insertion each.
class PrintBuffer {
 public:
  explicit PrintBuffer(std::ostream& os)
      : os_(os), text_(new char[kPiece + kSlack]), room_(kPiece + kSlack) {}
  ~PrintBuffer() { Flush(); }
  PrintBuffer(const PrintBuffer&) = delete;
  PrintBuffer& operator=(const PrintBuffer&) = delete;

  // "<prefix><item>\t\t\t\t\t<count><status word>\n"; prefix is the
  // prefix's items each followed by a comma.
  void Line(const std::string& prefix, Item item, int count,
            PrefixNodeStatus status) {
    const char* word = StatusWord(status);
    const size_t wordLength = std::strlen(word);
    char* p = Room(prefix.size() + wordLength + kSlack);
    p = Put(p, prefix.data(), prefix.size());
    p = Put(p, item);
    p = Put(p, "\t\t\t\t\t", 5);
    p = Put(p, count);
    p = Put(p, word, wordLength);
    *p++ = '\n';
    Commit(p);
  }
  // "<prefix> (<count>)\n", the line of an itemset file.
  void CountLine(const std::string& prefix, int count) {
    char* p = Room(prefix.size() + kSlack);
    p = Put(p, prefix.data(), prefix.size());
    p = Put(p, " (", 2);
    p = Put(p, count);
    p = Put(p, ")\n", 2);
    Commit(p);
  }
  void Flush() {
    os_.write(text_.get(), static_cast<std::streamsize>(size_));
    size_ = 0;
  }
  // Appends v in decimal to text.
  static void Append(long v, std::string* text) {
    char digits[24];
    text->append(digits, Put(digits, v));
  }

 private:
  static constexpr size_t kPiece = 64 * 1024;
  // Room for the numbers and fixed parts of a line.
  static constexpr size_t kSlack = 64;

  static char* Put(char* p, const char* s, size_t n) {
    std::memcpy(p, s, n);
    return p + n;
  }
  static char* Put(char* p, long v) { return std::to_chars(p, p + 24, v).ptr; }
  // Where n more characters go, the buffer grown for a line longer than it.
  char* Room(size_t n) {
    if (size_ + n > room_) {
      Flush();
      if (n > room_) {
        text_.reset(new char[n]);
        room_ = n;
      }
    }
    return text_.get() + size_;
  }
  // Takes the characters up to end; hands the buffer over once full.
  void Commit(char* end) {
    size_ = static_cast<size_t>(end - text_.get());
    if (size_ >= kPiece) Flush();
  }

  std::ostream& os_;
  std::unique_ptr<char[]> text_;
  size_t room_;
  size_t size_ = 0;
};

#endif  // PRINT_BUFFER_H
