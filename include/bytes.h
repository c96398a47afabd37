// Bounded encoding of the store's binary records: integers, doubles, strings
// and arrays of them in host byte order, appended to a byte string by a
// ByteWriter and read back by a ByteReader that never looks past the end of
// its bytes. A short or inconsistent record is a reported condition: the
// reader remembers the first problem (Failed(), Error()) and every later
// read gives zeros, so a decoder checks once at the end of a section.
//
// Checksum64: a 64-bit checksum of a byte range. Each 8-byte word w moves
// the state x to (x ^ w) * P with P odd, a bijection of x for every w, so a
// change of one word always changes the result; the length is mixed in last,
// so a truncated range does not match either.
#ifndef BYTES_H
#define BYTES_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

constexpr uint64_t kChecksumSeed = 0x9e3779b97f4a7c15ULL;
constexpr uint64_t kChecksumMul = 0x100000001b3ULL * 0x2545f4914f6cdd1dULL | 1;

// The state after the whole 8-byte words of data (n a multiple of 8),
// starting from x.
inline uint64_t Checksum64Words(const void* data, size_t n, uint64_t x) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  for (size_t k = 0; k + 8 <= n; k += 8) {
    uint64_t w;
    std::memcpy(&w, p + k, 8);
    x = (x ^ w) * kChecksumMul;
    x ^= x >> 29;
  }
  return x;
}

// The sum from the state x after the whole words, the last n < 8 bytes and
// the total length.
inline uint64_t Checksum64Finish(const void* tail, size_t n, uint64_t total,
                                 uint64_t x) {
  uint64_t last = 0;
  if (n > 0) std::memcpy(&last, tail, n);
  x = (x ^ last ^ (static_cast<uint64_t>(n) << 56)) * kChecksumMul;
  x ^= x >> 29;
  x = (x ^ total) * kChecksumMul;
  return x ^ (x >> 32);
}

inline uint64_t Checksum64(const void* data, size_t n) {
  const size_t whole = n / 8 * 8;
  const uint64_t x = Checksum64Words(data, whole, kChecksumSeed);
  return Checksum64Finish(static_cast<const char*>(data) + whole, n - whole,
                          n, x);
}

class ByteWriter {
 public:
  ByteWriter() = default;
  ByteWriter(const ByteWriter&) = delete;
  ByteWriter& operator=(const ByteWriter&) = delete;

  void U8(uint8_t v) { _bytes.push_back(static_cast<char>(v)); }
  void I32(int32_t v) { Raw(&v, sizeof v); }
  void U32(uint32_t v) { Raw(&v, sizeof v); }
  void I64(int64_t v) { Raw(&v, sizeof v); }
  void U64(uint64_t v) { Raw(&v, sizeof v); }
  void F64(double v) { Raw(&v, sizeof v); }
  // A length (u32) and the characters.
  void Str(const std::string& s) {
    U32(static_cast<uint32_t>(s.size()));
    Raw(s.data(), s.size());
  }
  // A count (u64) and the elements.
  template <typename T>
  void Array(const std::vector<T>& v) {
    U64(v.size());
    Raw(v.data(), v.size() * sizeof(T));
  }
  // p may be null when n is 0 (the data of an empty vector).
  void Raw(const void* p, size_t n) {
    if (n > 0) _bytes.append(static_cast<const char*>(p), n);
  }

  const std::string& Bytes() const { return _bytes; }
  std::string& MutableBytes() { return _bytes; }

 private:
  std::string _bytes;
};

class ByteReader {
 public:
  // Reads the n bytes at data (borrowed; they must outlive the reader).
  ByteReader(const char* data, size_t n) : _p(data), _end(data + n) {}
  ByteReader(const ByteReader&) = delete;
  ByteReader& operator=(const ByteReader&) = delete;

  uint8_t U8() { uint8_t v = 0; Raw(&v, sizeof v); return v; }
  int32_t I32() { int32_t v = 0; Raw(&v, sizeof v); return v; }
  uint32_t U32() { uint32_t v = 0; Raw(&v, sizeof v); return v; }
  int64_t I64() { int64_t v = 0; Raw(&v, sizeof v); return v; }
  uint64_t U64() { uint64_t v = 0; Raw(&v, sizeof v); return v; }
  double F64() { double v = 0; Raw(&v, sizeof v); return v; }
  std::string Str() {
    const uint32_t n = U32();
    if (!Has(n, "a string")) return std::string();
    std::string s(_p, n);
    _p += n;
    return s;
  }
  // Reads a count and that many elements into *v; false (and Failed())
  // when the bytes left cannot hold them.
  template <typename T>
  bool Array(std::vector<T>* v) {
    const uint64_t n = U64();
    v->clear();
    if (Failed() || n > Left() / sizeof(T)) {
      Fail("an array runs past the end of the record");
      return false;
    }
    v->resize(static_cast<size_t>(n));
    Raw(v->data(), static_cast<size_t>(n) * sizeof(T));
    return !Failed();
  }
  // out may be null when n is 0 (the data of an empty vector).
  void Raw(void* out, size_t n) {
    if (n == 0) return;
    if (!Has(n, "a field")) {
      std::memset(out, 0, n);
      return;
    }
    std::memcpy(out, _p, n);
    _p += n;
  }

  size_t Left() const { return static_cast<size_t>(_end - _p); }
  // Records what is wrong unless a problem is recorded already.
  void Fail(const std::string& what) {
    if (_error.empty()) _error = what;
    _p = _end;
  }
  bool Failed() const { return !_error.empty(); }
  const std::string& Error() const { return _error; }

 private:
  bool Has(size_t n, const char* what) {
    if (Failed()) return false;
    if (n <= Left()) return true;
    Fail(std::string(what) + " runs past the end of the record");
    return false;
  }

  const char* _p;
  const char* _end;
  std::string _error;
};

#endif  // BYTES_H
