/*
 * Names the MIME type of a response body, from its bytes first and from its path's suffix second.
 * choose_mime_type combines the two: it runs sniff_mime_type, which walks kSignatures and takes
 * the first entry whose predicate accepts the body, and otherwise falls back to
 * mime_type_for_suffix, which has an answer for every path. Because the first match wins, the
 * order of kSignatures carries meaning: a narrow format must stand before a broader one that
 * shares its opening bytes. The predicates rest on small bounds-checked readers, so a body too
 * short for a signature simply fails to match it.
 */
#include "web/mime.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>

namespace quendal::web {
namespace {

using Bytes = std::span<const std::uint8_t>;

// --- Reading the body -----------------------------------------------------------------------

bool has_bytes(Bytes body, std::size_t offset, std::initializer_list<std::uint8_t> magic) {
  // The size test has to come first: it keeps body.begin() + offset from being formed past the
  // end. Some callers pass offsets read from the body itself, so an offset far outside it is an
  // ordinary case that gives false.
  return body.size() >= offset + magic.size() && std::equal(magic.begin(), magic.end(), body.begin() + offset);
}

// The expected characters are converted to unsigned bytes because plain char may be signed, and a
// value of 0x80 or above would then never equal the body's byte.
bool has_text(Bytes body, std::size_t offset, std::string_view magic) {
  return body.size() >= offset + magic.size() &&
         std::equal(magic.begin(), magic.end(), body.begin() + offset,
                    [](char expected, std::uint8_t actual) { return static_cast<std::uint8_t>(expected) == actual; });
}

// Each magic is bounds-checked by itself, so alternatives of different lengths can share one list.
bool has_any_text(Bytes body, std::size_t offset, std::initializer_list<std::string_view> magics) {
  return std::any_of(magics.begin(), magics.end(), [&](std::string_view magic) { return has_text(body, offset, magic); });
}

// Multi-byte fields; callers check the size first, a field past the end reads as zero.
std::uint32_t le16(Bytes body, std::size_t offset) {
  // The low byte comes first: 34 12 reads as 0x1234. Zero is also a legal field value, so a caller
  // that must tell "absent" from "zero" has to test the size itself.
  return body.size() < offset + 2 ? 0 : body[offset] | (body[offset + 1] << 8);
}
std::uint32_t le32(Bytes body, std::size_t offset) {
  // The low half comes first: 78 56 34 12 gives 0x5678 | (0x1234 << 16) = 0x12345678. le16 returns
  // an unsigned 32-bit value, so the shift cannot overflow a signed int.
  return body.size() < offset + 4 ? 0 : le16(body, offset) | (le16(body, offset + 2) << 16);
}
std::uint32_t be16(Bytes body, std::size_t offset) {
  return body.size() < offset + 2 ? 0 : (body[offset] << 8) | body[offset + 1];
}
std::uint32_t be32(Bytes body, std::size_t offset) {
  // The high half comes first, so CA FE BA BE reads as 0xCAFEBABE.
  return body.size() < offset + 4 ? 0 : (be16(body, offset) << 16) | be16(body, offset + 2);
}

// The text must lie wholly within the first limit bytes. The limit is clamped to the body's size
// because first() must not be asked for more than the span holds.
bool contains_text(Bytes body, std::size_t limit, std::string_view text) {
  const auto window = body.first(std::min(limit, body.size()));
  return std::search(window.begin(), window.end(), text.begin(), text.end(), [](std::uint8_t a, char b) {
           return a == static_cast<std::uint8_t>(b);
         }) != window.end();
}

// ISO base media files (MP4, QuickTime, HEIF, ...) open with an "ftyp" box naming a major brand.
bool has_brand(Bytes body, std::initializer_list<std::string_view> brands) {
  // Bytes 0 to 3 hold the box size and are not looked at. Only the major brand at offset 8 is
  // compared, not the compatible brands further on, and trailing spaces belong to the four
  // characters, as in "qt  ".
  return has_text(body, 4, "ftyp") && has_any_text(body, 8, brands);
}

// --- Containers that several formats share --------------------------------------------------

const std::initializer_list<std::uint8_t> kZipLocalHeader = {'P', 'K', 3, 4};

// ODF and EPUB files start with an uncompressed entry "mimetype" holding their type.
bool zip_declares_mimetype(Bytes body, std::string_view mimetype) {
  // In a local header the name length lies at 26, the extra field's length at 28 and the name at
  // 30. An eight-character name therefore ends at 38, and the data follows the extra field: at 38
  // when there is none, at 42 when it takes four bytes.
  if (!has_bytes(body, 0, kZipLocalHeader) || le16(body, 26) != 8 || !has_text(body, 30, "mimetype")) return false;
  return has_text(body, 38 + le16(body, 28), mimetype);
}

// Office Open XML files keep their parts under a folder of their own ("word/", "xl/", "ppt/").
// Walks the local file headers from the start; a bounded number of entries is enough, since
// writers put the main parts near the front.
bool zip_has_entry_under(Bytes body, std::string_view folder) {
  std::size_t offset = 0;
  // The walk ends at the first position that holds no local header, normally the central
  // directory, which has another signature. The fixed part of a header is 30 bytes, so the length
  // fields read below are known to be inside the body.
  for (int entry = 0; entry < 64 && has_bytes(body, offset, kZipLocalHeader) && body.size() >= offset + 30; ++entry) {
    const auto name_length = le16(body, offset + 26);
    const auto name_at = offset + 30;
    // The folder is compared as a prefix of the entry name, so "word/document.xml" answers to
    // "word/". The length test keeps a short name from matching with the help of the bytes behind
    // it.
    if (name_length >= folder.size() && has_text(body, name_at, folder)) return true;
    std::size_t next = name_at + name_length + le16(body, offset + 28);
    // Bit 3 of the flags marks an entry whose size field in this header cannot be relied on for
    // the jump. The search start is clamped to the body's end, since the lengths just added may
    // point beyond it.
    if (le16(body, offset + 6) & 0x08) {
      // The sizes follow the data in a descriptor: look for the next header instead.
      const auto from = body.begin() + static_cast<std::ptrdiff_t>(std::min(next, body.size()));
      const auto found = std::search(from, body.end(), kZipLocalHeader.begin(), kZipLocalHeader.end());
      if (found == body.end()) return false;
      next = static_cast<std::size_t>(found - body.begin());
    } else {
      // Offset 18 holds the compressed size. A first entry with a 19-character name, no extra
      // field and 400 bytes of data puts the next header at 0 + 30 + 19 + 0 + 400 = 449.
      next += le32(body, offset + 18);
    }
    // The new offset is at least 30 bytes further on, so the walk cannot stall. One beyond the
    // body is refused by has_bytes in the loop condition.
    offset = next;
  }
  return false;
}

// Legacy Office files are compound files (a small FAT file system); the application is told by
// the name of the main stream in the directory.
bool compound_file_has_stream(Bytes body, std::initializer_list<std::string_view> names) {
  if (!has_bytes(body, 0, {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1})) return false;
  const std::uint32_t shift = le16(body, 0x1E);
  // The field is the base-2 logarithm of the sector size: 9 gives 512 bytes and 12 gives 4096.
  // Refusing all other values also keeps the shift below within the width of size_t.
  if (shift != 9 && shift != 12) return false;
  const std::size_t sector_size = std::size_t{1} << shift;
  // The header takes up the first sector's space, hence the + 1: with 512-byte sectors, sector 3
  // starts at 2048. The number is widened before the addition so that 0xFFFFFFFF does not wrap
  // round to 0.
  const auto sector_offset = [&](std::uint32_t sector) { return (std::size_t{sector} + 1) * sector_size; };
  // Follows the chain one step. The FAT is an array of 32-bit numbers, indexed by sector, each
  // naming the sector that comes next. With 512-byte sectors one FAT sector holds 128 of them, so
  // sector 300 is slot 44 of FAT sector 2, whose own position is read from the header's list at
  // 0x4C + 8.
  const auto next_sector = [&](std::uint32_t sector) -> std::uint32_t {
    const std::size_t per_fat_sector = sector_size / 4;
    const std::size_t fat_index = sector / per_fat_sector;
    if (fat_index >= 109) return 0xFFFFFFFE;  // beyond the header's list of FAT sectors
    const std::uint32_t fat_sector = le32(body, 0x4C + 4 * fat_index);
    const std::size_t at = sector_offset(fat_sector) + 4 * (sector % per_fat_sector);
    // An entry outside the body is reported as the end-of-chain mark, so a cut-off file stops the
    // directory loop through its normal condition.
    return body.size() < at + 4 ? 0xFFFFFFFE : le32(body, at);
  };
  const auto entry_is = [&](std::size_t entry, std::string_view name) {
    // The length at offset 64 counts bytes of UTF-16 with the closing zero: "Book" must show 2 *
    // (4 + 1) = 10. Being exact, it refuses a longer name that merely begins the same way.
    if (le16(body, entry + 64) != 2 * (name.size() + 1)) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
      // An ASCII letter in UTF-16LE is its own byte followed by zero. The body is indexed without
      // a check here, so the caller must pass only entries whose 128 bytes lie inside it; the
      // names in use end well before the length field.
      if (body[entry + 2 * i] != static_cast<std::uint8_t>(name[i]) || body[entry + 2 * i + 1] != 0) return false;
    }
    return true;
  };
  // The header field at 0x30 names the directory's first sector.
  std::uint32_t sector = le32(body, 0x30);
  // Numbers from 0xFFFFFFFA up are not followed as sectors; the end-of-chain mark 0xFFFFFFFE is
  // among them. The limit of 32 sectors ends a chain that loops back on itself.
  for (int visited = 0; visited < 32 && sector < 0xFFFFFFFA; ++visited) {
    const std::size_t start = sector_offset(sector);
    // Directory entries are 128 bytes each, four to a 512-byte sector. The second bound stops at
    // the last complete entry when the body ends inside the sector.
    for (std::size_t entry = start; entry + 128 <= start + sector_size && entry + 128 <= body.size(); entry += 128) {
      for (const auto name : names) {
        if (entry_is(entry, name)) return true;
      }
    }
    sector = next_sector(sector);
  }
  return false;
}

// --- The three text kinds -------------------------------------------------------------------

bool is_white_space(std::uint8_t byte) {
  // Tab, line feed, form feed, carriage return and space count; vertical tab (0x0B) does not.
  return byte == 0x09 || byte == 0x0A || byte == 0x0C || byte == 0x0D || byte == 0x20;
}

// Only a to z change; digits, punctuation and bytes of 0x80 and above pass through, so "<!--" can
// be compared the same way as a tag name.
std::uint8_t ascii_upper(std::uint8_t byte) { return (byte >= 'a' && byte <= 'z') ? byte - ('a' - 'A') : byte; }

// Only the body's byte is raised to upper case, so the magic must already be written in upper case
// or its letters can never match.
bool has_text_ignoring_case(Bytes body, std::size_t offset, std::string_view upper_magic) {
  return body.size() >= offset + upper_magic.size() &&
         std::equal(upper_magic.begin(), upper_magic.end(), body.begin() + offset,
                    [](char expected, std::uint8_t actual) { return static_cast<std::uint8_t>(expected) == ascii_upper(actual); });
}

// Skips leading white space, then wants one of the tags followed by ">" or a space. For a line
// feed, a space and "<p>hi", start is 2, "<P" ends at 4, and the byte there is ">". The closing
// byte keeps "<B" from accepting any longer tag that starts with b, and a body that ends right
// after the tag does not match.
bool is_html(Bytes body) {
  static constexpr std::array<std::string_view, 17> kTags = {
      "<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1",    "<DIV",  "<FONT", "<TABLE",
      "<A",             "<STYLE", "<TITLE", "<B",     "<BODY",   "<BR",   "<P",    "<!--"};
  std::size_t start = 0;
  while (start < body.size() && is_white_space(body[start])) ++start;
  return std::any_of(kTags.begin(), kTags.end(), [&](std::string_view tag) {
    const std::size_t end = start + tag.size();
    return has_text_ignoring_case(body, start, tag) && end < body.size() && (body[end] == '>' || body[end] == ' ');
  });
}

bool is_xml(Bytes body) {
  std::size_t start = 0;
  // White space and UTF-8 byte-order marks are skipped in any order and number. Each round
  // advances start or leaves the loop, and start never passes the end, because has_bytes checks
  // that the whole mark is there.
  for (;;) {
    if (start < body.size() && is_white_space(body[start])) {
      ++start;
    } else if (has_bytes(body, start, {0xEF, 0xBB, 0xBF})) {
      start += 3;
    } else {
      break;
    }
  }
  return has_text_ignoring_case(body, start, "<?XML");
}

// The two characters alone are not enough: at least one byte must follow them.
bool is_shell_script(Bytes body) { return body.size() >= 3 && has_text(body, 0, "#!"); }

// --- The signature list ---------------------------------------------------------------------

struct Signature {
  std::string_view mime_type;
  // A plain function pointer, which both the named predicates and the capture-free lambdas below
  // convert to. It is called with whatever body arrives, the empty one included, so a new
  // predicate must check sizes before it indexes.
  bool (*matches)(Bytes body);
};

// The field at 0x3C gives the position of the PE header. The characteristics lie 22 bytes into it,
// and 0x2000 there is the DLL flag. The position comes from the body and may be anything;
// has_bytes refuses it when it points outside, before the flag is read.
bool is_pe_dll(Bytes body) {
  if (!has_text(body, 0, "MZ")) return false;
  const std::size_t pe = le32(body, 0x3C);
  return has_bytes(body, pe, {'P', 'E', 0, 0}) && body.size() >= pe + 24 && (le16(body, pe + 22) & 0x2000) != 0;
}

// Java class files and universal Mach-O binaries share CA FE BA BE; a class file's major
// version (45 and up) lies where a universal binary keeps its small count of architectures.
bool is_java_class(Bytes body) {
  // The major version is the big-endian field at 6: a file for Java 8 has 52 there and passes.
  return has_bytes(body, 0, {0xCA, 0xFE, 0xBA, 0xBE}) && body.size() >= 8 && be16(body, 6) >= 45;
}

bool is_mach_o(Bytes body) {
  // The 32-bit count at 4 covers the class file's minor and major versions together. A value below
  // 45 needs a zero minor and a major below 45, so no body can satisfy both this test and
  // is_java_class, whichever comes first.
  if (has_bytes(body, 0, {0xCA, 0xFE, 0xBA, 0xBE})) return body.size() >= 8 && be32(body, 4) > 0 && be32(body, 4) < 45;
  // The 32-bit (CE) and 64-bit (CF) magics of single-architecture files, each in both byte orders.
  return has_bytes(body, 0, {0xFE, 0xED, 0xFA, 0xCE}) || has_bytes(body, 0, {0xFE, 0xED, 0xFA, 0xCF}) ||
         has_bytes(body, 0, {0xCE, 0xFA, 0xED, 0xFE}) || has_bytes(body, 0, {0xCF, 0xFA, 0xED, 0xFE});
}

bool is_bmp(Bytes body) {
  // Two letters are weak evidence, since plain text may begin with "BM", so the header size has to
  // be a known one too. It occupies bytes 14 to 17, hence the minimum of 18.
  if (!has_text(body, 0, "BM") || body.size() < 18) return false;
  const auto header_size = le32(body, 14);  // the DIB header's size tells its version
  return header_size == 12 || header_size == 40 || header_size == 52 || header_size == 56 || header_size == 64 ||
         header_size == 108 || header_size == 124;
}

bool is_ebml_doc(Bytes body, std::string_view doc_type) {
  // Matroska and WebM share this magic and differ in their document type. The type is searched for
  // near the start instead of parsing the elements before it.
  return has_bytes(body, 0, {0x1A, 0x45, 0xDF, 0xA3}) && contains_text(body, 64, doc_type);
}

bool is_mp3(Bytes body) {
  // An ID3 tag stands in front of the audio frames, so a tagged file is accepted without looking
  // for a frame header.
  if (has_text(body, 0, "ID3")) return true;
  // A bare Layer III frame header (MPEG-1, or MPEG-2 with and without CRC). Looser frame-sync
  // tests would also take a UTF-16 byte-order mark (FF FE) for audio.
  return has_bytes(body, 0, {0xFF, 0xFB}) || has_bytes(body, 0, {0xFF, 0xF3}) || has_bytes(body, 0, {0xFF, 0xF2});
}

// The form name sits at 8, behind the four-byte size, which is not checked.
bool is_riff(Bytes body, std::string_view form) { return has_text(body, 0, "RIFF") && has_text(body, 8, form); }

// Tried from top to bottom, so entries that overlap depend on their places: DLLs before other "MZ"
// files, Canon CR2 before TIFF, Opus before Ogg, AMR before shell scripts, Debian packages before
// plain archives, and EPUB, Office and OpenDocument files before ZIP. Moving the broader entry up
// would hide the narrower one.
const Signature kSignatures[] = {
    // Executable, code and certificate formats (12).
    {"application/wasm", [](Bytes b) { return has_bytes(b, 0, {0x00, 0x61, 0x73, 0x6D, 0x01, 0x00, 0x00, 0x00}); }},
    {"application/x-msdownload", is_pe_dll},
    {"application/vnd.microsoft.portable-executable", [](Bytes b) { return has_text(b, 0, "MZ"); }},
    {"application/x-executable", [](Bytes b) { return has_bytes(b, 0, {0x7F, 'E', 'L', 'F'}); }},
    {"application/x-llvm",
     [](Bytes b) { return has_bytes(b, 0, {'B', 'C', 0xC0, 0xDE}) || has_bytes(b, 0, {0xDE, 0xC0, 0x17, 0x0B}); }},
    {"application/x-mach-binary", is_mach_o},
    {"application/java-vm", is_java_class},
    {"application/vnd.android.dex", [](Bytes b) { return has_text(b, 0, "dex\n") && has_bytes(b, 7, {0}); }},
    {"application/vnd.android.dey", [](Bytes b) { return has_text(b, 0, "dey\n") && has_bytes(b, 7, {0}); }},
    {"application/x-lua-bytecode", [](Bytes b) { return has_bytes(b, 0, {0x1B, 'L', 'u', 'a'}); }},
    {"application/x-x509-ca-cert", [](Bytes b) { return has_bytes(b, 0, {0x30, 0x82}) && has_bytes(b, 4, {0x30, 0x82}); }},
    {"application/x-pem-file", [](Bytes b) { return has_text(b, 0, "-----BEGIN CERTIFICATE-----"); }},

    // E-book formats (2).
    {"application/epub+zip", [](Bytes b) { return zip_declares_mimetype(b, "application/epub+zip"); }},
    {"application/x-mobipocket-ebook", [](Bytes b) { return has_text(b, 60, "BOOKMOBI"); }},

    // Image formats (16).
    {"image/jpeg", [](Bytes b) { return has_bytes(b, 0, {0xFF, 0xD8, 0xFF}); }},
    {"image/jp2",
     [](Bytes b) { return has_bytes(b, 0, {0x00, 0x00, 0x00, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A}); }},
    {"image/png", [](Bytes b) { return has_bytes(b, 0, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}); }},
    {"image/gif", [](Bytes b) { return has_any_text(b, 0, {"GIF87a", "GIF89a"}); }},
    {"image/webp", [](Bytes b) { return is_riff(b, "WEBP"); }},
    {"image/x-canon-cr2", [](Bytes b) { return has_bytes(b, 0, {'I', 'I', 0x2A, 0x00}) && has_text(b, 8, "CR"); }},
    {"image/tiff",
     [](Bytes b) { return has_bytes(b, 0, {'I', 'I', 0x2A, 0x00}) || has_bytes(b, 0, {'M', 'M', 0x00, 0x2A}); }},
    {"image/bmp", is_bmp},
    {"image/vnd.ms-photo", [](Bytes b) { return has_bytes(b, 0, {'I', 'I', 0xBC}); }},
    {"image/vnd.adobe.photoshop", [](Bytes b) { return has_text(b, 0, "8BPS"); }},
    {"image/vnd.microsoft.icon", [](Bytes b) { return has_bytes(b, 0, {0x00, 0x00, 0x01, 0x00}); }},
    {"image/heif", [](Bytes b) { return has_brand(b, {"heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1"}); }},
    {"image/avif", [](Bytes b) { return has_brand(b, {"avif", "avis"}); }},
    {"image/jxl",
     [](Bytes b) {
       // Either a bare codestream, known by two bytes, or the container form with its 12-byte
       // signature box.
       return has_bytes(b, 0, {0xFF, 0x0A}) ||
              has_bytes(b, 0, {0x00, 0x00, 0x00, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A});
     }},
    {"image/x-exr", [](Bytes b) { return has_bytes(b, 0, {0x76, 0x2F, 0x31, 0x01}); }},
    {"image/vnd.djvu", [](Bytes b) { return has_text(b, 0, "AT&TFORM") && has_any_text(b, 12, {"DJVU", "DJVM"}); }},

    // Video formats (9).
    {"video/x-m4v", [](Bytes b) { return has_brand(b, {"M4V ", "M4VH", "M4VP"}); }},
    {"video/x-matroska", [](Bytes b) { return is_ebml_doc(b, "matroska"); }},
    {"video/webm", [](Bytes b) { return is_ebml_doc(b, "webm"); }},
    {"video/quicktime",
     [](Bytes b) { return has_brand(b, {"qt  "}) || has_any_text(b, 4, {"moov", "mdat", "wide", "pnot", "skip", "free"}); }},
    {"video/x-msvideo", [](Bytes b) { return is_riff(b, "AVI "); }},
    {"video/x-ms-asf",
     [](Bytes b) { return has_bytes(b, 0, {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9}); }},
    {"video/mpeg",
     [](Bytes b) { return has_bytes(b, 0, {0x00, 0x00, 0x01, 0xBA}) || has_bytes(b, 0, {0x00, 0x00, 0x01, 0xB3}); }},
    {"video/x-flv", [](Bytes b) { return has_bytes(b, 0, {'F', 'L', 'V', 0x01}); }},
    {"video/mp4",
     [](Bytes b) {
       // "M4V " and "M4A " are not listed here, as they have entries of their own under video and
       // audio.
       return has_brand(b, {"isom", "iso2", "iso3", "iso4", "iso5", "iso6", "mp41", "mp42", "avc1", "dash", "mmp4",
                            "MSNV", "F4V "});
     }},

    // Audio formats (12).
    {"audio/midi", [](Bytes b) { return has_text(b, 0, "MThd"); }},
    {"audio/mpeg", is_mp3},
    {"audio/mp4", [](Bytes b) { return has_brand(b, {"M4A ", "M4B "}); }},
    {"audio/opus", [](Bytes b) { return has_text(b, 0, "OggS") && has_text(b, 28, "OpusHead"); }},
    {"audio/ogg", [](Bytes b) { return has_text(b, 0, "OggS"); }},
    {"audio/x-flac", [](Bytes b) { return has_text(b, 0, "fLaC"); }},
    {"audio/x-wav", [](Bytes b) { return is_riff(b, "WAVE"); }},
    {"audio/amr", [](Bytes b) { return has_text(b, 0, "#!AMR\n"); }},
    {"audio/aiff", [](Bytes b) { return has_text(b, 0, "FORM") && has_any_text(b, 8, {"AIFF", "AIFC"}); }},
    {"audio/x-dsf", [](Bytes b) { return has_text(b, 0, "DSD "); }},
    {"audio/x-ape", [](Bytes b) { return has_text(b, 0, "MAC "); }},
    {"audio/aac", [](Bytes b) { return b.size() >= 2 && b[0] == 0xFF && (b[1] & 0xF6) == 0xF0; }},

    // Font formats (4).
    {"font/woff", [](Bytes b) { return has_text(b, 0, "wOFF"); }},
    {"font/woff2", [](Bytes b) { return has_text(b, 0, "wOF2"); }},
    {"font/ttf", [](Bytes b) { return has_bytes(b, 0, {0x00, 0x01, 0x00, 0x00, 0x00}); }},
    {"font/otf", [](Bytes b) { return has_text(b, 0, "OTTO"); }},

    // Office document formats (9).
    {"application/msword", [](Bytes b) { return compound_file_has_stream(b, {"WordDocument"}); }},
    {"application/vnd.openxmlformats-officedocument.wordprocessingml.document",
     [](Bytes b) { return zip_has_entry_under(b, "word/"); }},
    {"application/vnd.ms-excel", [](Bytes b) { return compound_file_has_stream(b, {"Workbook", "Book"}); }},
    {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
     [](Bytes b) { return zip_has_entry_under(b, "xl/"); }},
    {"application/vnd.ms-powerpoint", [](Bytes b) { return compound_file_has_stream(b, {"PowerPoint Document"}); }},
    {"application/vnd.openxmlformats-officedocument.presentationml.presentation",
     [](Bytes b) { return zip_has_entry_under(b, "ppt/"); }},
    {"application/vnd.oasis.opendocument.text",
     [](Bytes b) { return zip_declares_mimetype(b, "application/vnd.oasis.opendocument.text"); }},
    {"application/vnd.oasis.opendocument.spreadsheet",
     [](Bytes b) { return zip_declares_mimetype(b, "application/vnd.oasis.opendocument.spreadsheet"); }},
    {"application/vnd.oasis.opendocument.presentation",
     [](Bytes b) { return zip_declares_mimetype(b, "application/vnd.oasis.opendocument.presentation"); }},

    // Archive formats (29).
    {"application/zip",
     [](Bytes b) {
       // A local file header, the end record that an empty archive consists of, or the marker of a
       // split archive. Documents packed as ZIP reach this entry only when none of the narrower
       // tests above recognised them.
       return has_bytes(b, 0, {'P', 'K', 3, 4}) || has_bytes(b, 0, {'P', 'K', 5, 6}) || has_bytes(b, 0, {'P', 'K', 7, 8});
     }},
    {"application/x-tar", [](Bytes b) { return has_text(b, 257, "ustar"); }},
    {"application/vnd.rar",
     [](Bytes b) {
       // The older and the newer RAR formats part at the seventh byte: 00 against 01 00.
       return has_bytes(b, 0, {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00}) ||
              has_bytes(b, 0, {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00});
     }},
    {"application/gzip", [](Bytes b) { return has_bytes(b, 0, {0x1F, 0x8B, 0x08}); }},
    {"application/x-bzip2", [](Bytes b) { return has_text(b, 0, "BZh") && b.size() > 3 && b[3] >= '1' && b[3] <= '9'; }},
    {"application/x-7z-compressed", [](Bytes b) { return has_bytes(b, 0, {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C}); }},
    {"application/x-xz", [](Bytes b) { return has_bytes(b, 0, {0xFD, '7', 'z', 'X', 'Z', 0x00}); }},
    {"application/zstd", [](Bytes b) { return has_bytes(b, 0, {0x28, 0xB5, 0x2F, 0xFD}); }},
    {"application/x-lz4", [](Bytes b) { return has_bytes(b, 0, {0x04, 0x22, 0x4D, 0x18}); }},
    {"application/x-lzip", [](Bytes b) { return has_text(b, 0, "LZIP"); }},
    {"application/x-compress", [](Bytes b) { return has_bytes(b, 0, {0x1F, 0x9D}); }},
    {"application/x-lzop", [](Bytes b) { return has_bytes(b, 0, {0x89, 'L', 'Z', 'O', 0x00, 0x0D, 0x0A, 0x1A, 0x0A}); }},
    {"application/vnd.ms-cab-compressed", [](Bytes b) { return has_bytes(b, 0, {'M', 'S', 'C', 'F', 0, 0, 0, 0}); }},
    {"application/x-rpm", [](Bytes b) { return has_bytes(b, 0, {0xED, 0xAB, 0xEE, 0xDB}); }},
    {"application/vnd.debian.binary-package", [](Bytes b) { return has_text(b, 0, "!<arch>\ndebian-binary"); }},
    {"application/x-archive", [](Bytes b) { return has_text(b, 0, "!<arch>\n"); }},
    {"application/x-cpio",
     [](Bytes b) {
       // Three ASCII variants, then the binary one: its magic is octal 070707, which is 0x71C7,
       // stored in either byte order.
       return has_any_text(b, 0, {"070707", "070701", "070702"}) || has_bytes(b, 0, {0xC7, 0x71}) ||
              has_bytes(b, 0, {0x71, 0xC7});
     }},
    {"application/x-iso9660-image",
     [](Bytes b) { return has_text(b, 0x8001, "CD001") || has_text(b, 0x8801, "CD001") || has_text(b, 0x9001, "CD001"); }},
    {"application/x-squashfs", [](Bytes b) { return has_any_text(b, 0, {"hsqs", "sqsh"}); }},
    {"application/x-xar", [](Bytes b) { return has_text(b, 0, "xar!"); }},
    {"application/x-arj", [](Bytes b) { return has_bytes(b, 0, {0x60, 0xEA}); }},
    {"application/x-lzh-compressed", [](Bytes b) { return has_text(b, 2, "-lh") && has_text(b, 6, "-"); }},
    {"application/vnd.sqlite3",
     [](Bytes b) { return has_text(b, 0, "SQLite format 3") && has_bytes(b, 15, {0x00}); }},
    {"application/x-chrome-extension", [](Bytes b) { return has_text(b, 0, "Cr24"); }},
    {"application/x-shockwave-flash", [](Bytes b) { return has_any_text(b, 0, {"FWS", "CWS", "ZWS"}); }},
    {"application/pdf", [](Bytes b) { return has_text(b, 0, "%PDF-"); }},
    {"application/postscript", [](Bytes b) { return has_text(b, 0, "%!PS"); }},
    {"application/x-ms-wim", [](Bytes b) { return has_bytes(b, 0, {'M', 'S', 'W', 'I', 'M', 0, 0, 0}); }},
    {"application/x-nintendo-nes-rom", [](Bytes b) { return has_bytes(b, 0, {'N', 'E', 'S', 0x1A}); }},

    // Text kinds (3), last so that every binary format is tried first.
    {"text/html", is_html},
    {"text/xml", is_xml},
    {"text/x-shellscript", is_shell_script},
};

// The sum of the counts in the group headings: 12 + 2 + 16 + 9 + 12 + 4 + 9 + 29 + 3. Adding or
// removing an entry stops the build until this number is changed as well.
static_assert(std::size(kSignatures) == 96);

bool ends_with(std::string_view text, std::string_view suffix) {
  // The size test guards the subtraction, which would wrap round for a text shorter than the
  // suffix.
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

// Returns the type of the first entry that accepts the body, or an empty view when none does. The
// views point at string literals, so they stay valid after the body is gone.
std::string_view sniff_mime_type(std::span<const std::uint8_t> body) {
  for (const auto& signature : kSignatures) {
    if (signature.matches(body)) return signature.mime_type;
  }
  return {};
}

std::string_view mime_type_for_suffix(std::string_view path) {
  const auto dot = path.rfind('.');
  // Only the text after the last dot counts: "/app.min.js" gives "js". A path without a dot is
  // compared whole, and a dot in a folder name gives a suffix such as "2/index", which matches
  // nothing.
  const std::string_view suffix = dot == std::string_view::npos ? path : path.substr(dot + 1);
  struct SuffixType {
    std::string_view suffix;
    std::string_view mime_type;
  };
  static constexpr SuffixType kSuffixTypes[] = {
      {"css", "text/css"},          {"less", "text/css"},
      {"sass", "text/css"},         {"styl", "text/css"},
      {"csv", "text/csv"},          {"html", "text/html"},
      {"ico", "image/vnd.microsoft.icon"},
      {"js", "text/javascript"},    {"mjs", "text/javascript"},
      {"json", "application/json"}, {"jsonld", "application/ld+json"},
      {"mp4", "video/mp4"},         {"bin", "application/octet-stream"},
      {"rtf", "application/rtf"},   {"svg", "image/svg+xml"},
      {"txt", "text/plain"},
  };
  for (const auto& entry : kSuffixTypes) {
    // The comparison is exact and case-sensitive, so "CSS" is not found and ends in the default
    // below.
    if (entry.suffix == suffix) return entry.mime_type;
  }
  // Unknown suffixes and the empty path are taken for pages.
  return "text/html";
}

std::string choose_mime_type(std::span<const std::uint8_t> body, std::string_view path) {
  // SVG is XML text and often opens with "<?xml", which is_xml would label text/xml. Leaving out
  // the sniffing lets the suffix table answer image/svg+xml.
  if (!ends_with(path, ".svg")) {
    const auto sniffed = sniff_mime_type(body);
    if (!sniffed.empty() && sniffed != "text/plain") return std::string(sniffed);
  }
  // Reached by SVG paths and by bodies that no signature claimed, as is usual for style sheets and
  // JSON. Where the two sources disagree the bytes win: PNG data under "/a.css" is image/png.
  return std::string(mime_type_for_suffix(path));
}

}  // namespace quendal::web
