// Length-prefixed strings of a fixed capacity (string[n]): one length byte
// followed by n bytes of storage. Assigning or appending cuts the result to
// n characters; comparisons use the length, never a terminator.
#ifndef DAYTAG_COMMON_LSTRING_H_
#define DAYTAG_COMMON_LSTRING_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace daytag {

template <std::size_t N>
struct LString {
  static_assert(N >= 1 && N <= 255, "string[n] holds 1 to 255 characters");

  // Laid out byte for byte as stored: length, then the characters. A length
  // byte above N (written by other means) is read as N.
  std::uint8_t len = 0;
  char data[N] = {};

  constexpr LString() = default;
  constexpr LString(std::string_view s) { Assign(s); }  // NOLINT: implicit
  constexpr LString(const char* s) : LString(std::string_view(s)) {}

  static constexpr std::size_t capacity() { return N; }

  constexpr std::size_t size() const { return std::min<std::size_t>(len, N); }
  constexpr bool empty() const { return size() == 0; }
  constexpr std::string_view view() const { return {data, size()}; }
  constexpr operator std::string_view() const { return view(); }
  std::string str() const { return std::string(view()); }

  // The i-th character (0-based); code 0 past the value, as in the cleared
  // storage the value sits in.
  constexpr char at(std::size_t i) const { return i < size() ? data[i] : 0; }
  constexpr char front() const { return at(0); }
  constexpr char back() const { return empty() ? 0 : data[size() - 1]; }

  // Replaces the value with s, cut to N characters. Storage behind the new
  // length keeps what it held.
  constexpr LString& Assign(std::string_view s) {
    std::size_t n = std::min(s.size(), N);
    std::copy_n(s.data(), n, data);
    len = static_cast<std::uint8_t>(n);
    return *this;
  }
  constexpr LString& operator=(std::string_view s) { return Assign(s); }
  constexpr LString& operator=(const char* s) {
    return Assign(std::string_view(s));
  }

  // Appends s, cutting the result to N characters.
  constexpr LString& Append(std::string_view s) {
    std::size_t have = size();
    std::size_t n = std::min(s.size(), N - have);
    std::copy_n(s.data(), n, data + have);
    len = static_cast<std::uint8_t>(have + n);
    return *this;
  }
  constexpr LString& operator+=(std::string_view s) { return Append(s); }
  constexpr LString& operator+=(char c) {
    return Append(std::string_view(&c, 1));
  }

  // Keeps the first n characters (no-op when n >= size()).
  constexpr void Truncate(std::size_t n) {
    if (n < size()) len = static_cast<std::uint8_t>(n);
  }
  constexpr void Clear() { len = 0; }
};

template <std::size_t N, std::size_t M>
constexpr bool operator==(const LString<N>& a, const LString<M>& b) {
  return a.view() == b.view();
}
template <std::size_t N>
constexpr bool operator==(const LString<N>& a, std::string_view b) {
  return a.view() == b;
}

// Concatenation into a string[N]: the result is cut to N characters.
template <std::size_t N>
// the parts of a concatenation, joined in the order written
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
constexpr LString<N> Concat(std::string_view a, std::string_view b) {
  LString<N> r(a);
  r.Append(b);
  return r;
}

// Code page 437 upper case: a-z to A-Z, 128-165 by the built-in table,
// everything else unchanged.
char UpperChar(char c);

// Upper-cases every character with UpperChar.
std::string UpperString(std::string_view s);

// Compares two texts without regard to letter case (by UpperChar).
bool SameTextIgnoringCase(std::string_view a, std::string_view b);

// The text unchanged when it is empty or ends with the directory delimiter,
// else the text with '/' appended (cut to N characters by the receiver).
std::string EnsureTrailingBackslash(std::string_view text);

}  // namespace daytag

#endif  // DAYTAG_COMMON_LSTRING_H_
