// printf-style formatting with the behaviour of the Microsoft C runtime.
//
// Conversions: d i u x X o c C s S f F e E g G a A p n %, flags - + space # 0, width and
// precision (digits or *), length modifiers hh h l ll I64 I32 I L j z t w.
// Where the Microsoft runtime and glibc differ, the Microsoft behaviour is kept:
//   - the 0 flag with a width pads %s and %c with '0' on the left, exactly as numbers
//     ("%06s" of "1250" -> "001250", "%013s" of "123" -> "0000000000123"); a width
//     without the flag pads with blanks; the - flag pads with blanks on the right;
//   - l is the 32-bit Windows long: %ld %lu %lx take LONG / DWORD / HRESULT values;
//     64-bit values take %I64d / %I64u / %I64x (or %lld); %Id / %Iu / %zu take a size;
//   - %ls %S %ws and %lc %C take UTF-16 (char16_t, OLECHAR) texts and characters and
//     print them in code page 1250 ('?' for what the code page lacks); %hs %hc are narrow;
//   - %p prints all hexadecimal digits of the address in upper case, without "0x";
//   - %s of a null pointer prints "(null)", cut by the precision.
// Floating point follows the C99 form (two-digit exponents, "inf", "nan"), as the current
// Microsoft runtime does. %n consumes its pointer and writes nothing. An unknown
// conversion is copied to the output as it stands, consuming no argument.
// No text longer than INT_MAX bytes is produced.
//
// The compiler cannot check these formats (they are not glibc's), so the variadic forms
// check the kinds of their arguments: numbers, enumerations and pointers pass; objects
// (std::string, std::string_view, ...) do not compile - pass text.c_str().
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>
#include <type_traits>

namespace dob::text {

// Formats into a new string. Throws std::invalid_argument for a null format and
// std::length_error when the text would exceed INT_MAX bytes.
std::string format(const char* fmt, ...);
// The same with an argument list; `args` is copied, the caller's list is not consumed.
std::string vformat(const char* fmt, va_list args);

// The _vsnprintf contract: writes at most `count` bytes into buf.
//  - text length < count: writes the text and a terminator, returns the length;
//  - text length == count: writes the text without a terminator, returns the length;
//  - text length > count: writes the first `count` bytes without a terminator, returns -1.
//  - buf null and count 0: writes nothing, returns the length of the text;
//  - null format, buf null with count > 0, or a text over INT_MAX bytes: returns -1.
// `args` is copied, the caller's list is not consumed.
int vsnprintfMsvc(char* buf, size_t count, const char* fmt, va_list args);
int snprintfMsvc(char* buf, size_t count, const char* fmt, ...);

namespace detail {

template <typename T>
inline constexpr bool kPrintfArgument =
    std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_pointer_v<T> || std::is_null_pointer_v<T>;

template <typename... A>
inline constexpr bool kPrintfArguments = (kPrintfArgument<std::decay_t<A>> && ...);

}  // namespace detail

// Checked forms: every call of format / snprintfMsvc with arguments lands here.
template <typename... A>
  requires detail::kPrintfArguments<A...>
std::string format(const char* fmt, A... args) {
  return static_cast<std::string (*)(const char*, ...)>(&format)(fmt, args...);
}

template <typename... A>
  requires detail::kPrintfArguments<A...>
int snprintfMsvc(char* buf, size_t count, const char* fmt, A... args) {
  return static_cast<int (*)(char*, size_t, const char*, ...)>(&snprintfMsvc)(buf, count, fmt, args...);
}

// Objects cannot pass through a variable argument list.
template <typename... A>
  requires(!detail::kPrintfArguments<A...>)
std::string format(const char* fmt, A&&... args) = delete;

template <typename... A>
  requires(!detail::kPrintfArguments<A...>)
int snprintfMsvc(char* buf, size_t count, const char* fmt, A&&... args) = delete;

}  // namespace dob::text
