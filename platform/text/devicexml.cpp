/*
 * Rewrites a code page 1250 text byte by byte for the exchange files: the five markup characters
 * become entities, and each byte that isWrittenAsUnderscore marks becomes '_'.
 */
#include "platform/text/devicexml.h"

namespace dob::text {
namespace {

bool isForbiddenControl(unsigned char c) { return c < 0x20 && c != '\t' && c != '\n' && c != '\r'; }

}  // namespace

bool isPolishLetter1250(unsigned char c) {
  return c >= 0x80 && kPolishLetters1250.find(static_cast<char>(c)) != std::string_view::npos;
}

bool isNonPolishHighByte1250(unsigned char c) { return c >= 0x80 && !isPolishLetter1250(c); }

bool isWrittenAsUnderscore(unsigned char c) { return isForbiddenControl(c) || isNonPolishHighByte1250(c); }

void appendDeviceXmlText(std::string& out, std::string_view text) {
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // All the markup cases are ASCII, so matching them first loses no underscore case. The byte
    // 0x7F is neither below 0x20 nor above 0x7F, and is copied unchanged.
    switch (ch) {
      case '"': out += "&quot;"; break;
      case '&': out += "&amp;"; break;
      case '\'': out += "&apos;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out.push_back(isWrittenAsUnderscore(c) ? '_' : ch); break;
    }
  }
}

std::string deviceXmlText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendDeviceXmlText(out, text);
  return out;
}

}  // namespace dob::text
