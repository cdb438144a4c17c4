/*
 * Checks how a MIME type is chosen from the first bytes of a body and the path it is served under.
 * One table drives choose_mime_type: content that is recognised decides the type, and otherwise
 * the suffix does. Two helpers build just enough of a ZIP archive and of a compound file for the
 * formats that lie inside such containers.
 */
#include "web/mime.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quendal::web {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// A ZIP local file header (no data) for an entry of this name and content.
std::string zip_entry(std::string_view name, std::string_view content = {}) {
  std::string header("PK\x03\x04", 4);
  // These zeros cover the fields between the signature and the sizes. The compression method is
  // among them, and zero means stored, so the content can be read as plain bytes.
  header += std::string(14, '\0');
  // Only the low byte of each length is written, so names and contents must stay below 256 bytes.
  const auto size = static_cast<char>(content.size());
  header += std::string{size, 0, 0, 0, size, 0, 0, 0};  // compressed and uncompressed sizes
  header += std::string{static_cast<char>(name.size()), 0, 0, 0};  // name length, extra length
  // The header is 4 + 14 + 8 + 4 = 30 bytes long, so the content of an entry called "mimetype"
  // begins at offset 38.
  return header + std::string(name) + std::string(content);
}

// A compound file of one 512-byte header and one directory sector naming this stream.
std::string compound_file(std::string_view stream) {
  std::string file(1024, '\0');
  file.replace(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
  // The size is stored as a power of two: 2^9 = 512.
  file[0x1E] = 9;                        // 512-byte sectors
  file.replace(0x30, 4, "\0\0\0\0", 4);  // the directory starts at sector 0
  const std::size_t entry = 512 + 128;   // after the root entry
  // Names are UTF-16 in little-endian order, so each character fills the even byte and the zero
  // after it stays. The field has 64 bytes, which leaves room for 31 characters and the
  // terminator.
  for (std::size_t i = 0; i < stream.size(); ++i) file[entry + 2 * i] = stream[i];
  // The length is in bytes and includes the terminator: "WordDocument" has 12 characters and gives
  // 26.
  file[entry + 64] = static_cast<char>(2 * (stream.size() + 1));
  return file;
}

TEST(ChooseMimeType, SniffsFirstThenFallsBackToTheSuffix) {
  struct Case {
    std::string body;
    const char* path;
    const char* expected;
  };
  // An HTML tag counts only when a space or ">" follows it, so "<p " matches but "<pre>" and "<a"
  // before a newline do not. A .svg path skips sniffing, yet .SVG and .svgz do not. Unknown or
  // missing suffixes end as text/html. Bodies with zero bytes need an explicit length, or the
  // string would stop at the first one. Literals such as "\x7F" "ELF" are split because the hex
  // escape would otherwise swallow the E. The last two rows differ only in their final byte, which
  // alone separates Java from Mach-O.
  const Case cases[] = {
      // The three text rules.
      {"<!DOCTYPE html><p>", "a.js", "text/html"},
      {" \t\r\n\f<html>", "a.css", "text/html"},
      {"<hTmL lang=en>", "a.css", "text/html"},
      {"<p>", "a.css", "text/html"},
      {"<p ", "a.css", "text/html"},
      {"<pre>", "a.css", "text/css"},
      {"<b", "a.css", "text/css"},
      {"<br>", "a.css", "text/html"},
      {"<!-- note -->", "a.js", "text/html"},
      {"<a\nhref>", "a.js", "text/javascript"},
      {"x<html>", "a.js", "text/javascript"},
      {"\xEF\xBB\xBF<?xml version=\"1.0\"?>", "a.css", "text/xml"},
      {" \n<?XmL", "a.js", "text/xml"},
      {"<?xm", "a.js", "text/javascript"},
      {"#!", "a.css", "text/css"},
      {"#!/", "a.css", "text/x-shellscript"},
      {"#!AMR\n", "a.css", "audio/amr"},
      // No sniffing for SVG paths; case-sensitive suffixes.
      {"<?xml version=\"1.0\"?><svg/>", "logo.svg", "image/svg+xml"},
      {"<html>", "logo.svg", "image/svg+xml"},
      {"<html>", "logo.SVG", "text/html"},
      {"export {};", "a.JS", "text/html"},
      {"body {}", "a.Css", "text/html"},
      // The suffix table.
      {"a,b", "t.csv", "text/csv"},
      {"{}", "t.json", "application/json"},
      {"{}", "t.jsonld", "application/ld+json"},
      {"x", "t.mjs", "text/javascript"},
      {"x", "t.less", "text/css"},
      {"x", "t.sass", "text/css"},
      {"x", "t.styl", "text/css"},
      {"x", "t.ico", "image/vnd.microsoft.icon"},
      {"x", "t.mp4", "video/mp4"},
      {"x", "t.bin", "application/octet-stream"},
      {"x", "t.rtf", "application/rtf"},
      {"x", "t.txt", "text/plain"},
      {"x", "t.html", "text/html"},
      {"x", "README", "text/html"},
      {"x", "a.d/README", "text/html"},
      {"x", "", "text/html"},
      {"", "t.js", "text/javascript"},
      // A few binary signatures win over any suffix.
      {std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16), "a.js", "image/png"},
      {"\xFF\xD8\xFF\xE0", "a.svgz", "image/jpeg"},
      {"GIF89a", "a.txt", "image/gif"},
      {"%PDF-1.7", "a.html", "application/pdf"},
      {std::string("\x1F\x8B\x08\0", 4), "a.css", "application/gzip"},
      {std::string("\0asm\x01\0\0\0", 8), "a.js", "application/wasm"},
      {"\x7F" "ELF\x02\x01", "a.js", "application/x-executable"},
      {std::string("\0\0\0\x18" "ftypisom", 12), "a.txt", "video/mp4"},
      {std::string("\0\0\0\x18" "ftypM4A ", 12), "a.txt", "audio/mp4"},
      {std::string("\0\0\0\x18" "ftypavif", 12), "a.txt", "image/avif"},
      {std::string("RIFF\x24\0\0\0WAVEfmt ", 16), "a.txt", "audio/x-wav"},
      {"wOF2", "a.css", "font/woff2"},
      {std::string("\xFF\xFB\x90\x00", 4), "a.txt", "audio/mpeg"},
      {std::string("\xFF\xF1\x50\x80", 4), "a.txt", "audio/aac"},
      {std::string("\xFF\xFEh\0i\0", 6), "a.txt", "text/plain"},
      {zip_entry("mimetype", "application/epub+zip"), "a.js", "application/epub+zip"},
      {zip_entry("mimetype", "application/vnd.oasis.opendocument.text"), "a.js", "application/vnd.oasis.opendocument.text"},
      {zip_entry("[Content_Types].xml", "<x/>") + zip_entry("word/document.xml"), "a.js",
       "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {zip_entry("notes.txt", "hi"), "a.js", "application/zip"},
      {compound_file("WordDocument"), "a.js", "application/msword"},
      {compound_file("Workbook"), "a.js", "application/vnd.ms-excel"},
      {std::string("\xCA\xFE\xBA\xBE\0\0\0\x41", 8), "a.js", "application/java-vm"},
      {std::string("\xCA\xFE\xBA\xBE\0\0\0\x02", 8), "a.js", "application/x-mach-binary"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(choose_mime_type(bytes_of(c.body), c.path), c.expected) << "path " << c.path << ", body " << c.body;
  }
}

}  // namespace
}  // namespace quendal::web
