/*
 * Replaces control bytes with printable escapes, one byte at a time. Both EscapeControls forms
 * share the same test and escape writer, differing in how they bound the output.
 */
#include "formats/text_escape.h"

#include <cstring>

namespace {

// Whether byte i of text (size bytes) is shown escaped.
bool Escaped(const unsigned char* text, size_t i, size_t size) {
  const unsigned char c = text[i];
  if (c < 0x20 || c == 0x7f) return true;
  // A C1 control: 0xc2 and the byte after it.
  if (c == 0xc2 && i + 1 < size && text[i + 1] >= 0x80 && text[i + 1] <= 0x9f) return true;
  // The second byte of a C1 pair is recognised by looking back, so 0xc2 0x85 becomes two escapes
  // while 0xc2 0xa9 stays as it is.
  return i > 0 && text[i - 1] == 0xc2 && c >= 0x80 && c <= 0x9f;
}

// Writes exactly ESCAPED_BYTE_MAX characters and no NUL; the caller provides the room.
void Escape(unsigned char c, char* to) {
  static const char hex[] = "0123456789abcdef";
  to[0] = '\\';
  to[1] = 'x';
  to[2] = hex[c >> 4];
  to[3] = hex[c & 15];
}

}  // namespace

char* EscapeControls(const char* text, char* out, size_t outSize) {
  if (outSize == 0) return out;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  const size_t size = std::strlen(text);
  size_t used = 0;
  for (size_t i = 0; i < size; ++i) {
    if (!Escaped(bytes, i, size)) {
      if (used + 1 >= outSize) break;
      out[used++] = text[i];
      continue;
    }
    // Keeps a byte for the NUL: an outSize of 5 holds one escape, 4 none.
    if (used + ESCAPED_BYTE_MAX >= outSize) break;
    Escape(bytes[i], out + used);
    used += ESCAPED_BYTE_MAX;
  }
  out[used] = '\0';
  return out;
}

// Goes by size(), so an embedded NUL becomes "\x00" instead of ending the text.
std::string EscapeControls(const std::string& text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (!Escaped(bytes, i, text.size())) {
      out += text[i];
      continue;
    }
    char escape[ESCAPED_BYTE_MAX];
    Escape(bytes[i], escape);
    out.append(escape, ESCAPED_BYTE_MAX);
  }
  return out;
}
