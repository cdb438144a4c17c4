/*
 * Estimates how many elements an SVG document draws and refuses it above a limit. check_svg_budget
 * sorts out gzip and non-XML data, then hands the text to one Reader. Its read() scans the tags
 * into a flat vector of elements linked by index, and measure() adds up costs along those links.
 * read() has to succeed first, since measure() relies on the children, ids and references it
 * collects. References are kept as plain ids and looked up only in measure(), so an element may
 * refer to one that comes later in the text.
 */
#include "shell/svg_budget.hpp"

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/text.hpp"
#include "shell/resources.hpp"

namespace quendal::shell {
namespace {

Failure refused(std::string_view why) { return Failure{"the SVG image is refused: " + std::string(why)}; }

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A node of the cost graph. `children` holds indices into Reader's elements_ rather than pointers,
// because that vector reallocates as it grows; `references` holds ids, which may name no element
// at all.
struct Element {
  std::uint64_t weight = 1;
  std::vector<std::size_t> children;
  std::vector<std::string> references;
};

// A code point a reference may stand for: a Unicode scalar value other than NUL.
bool is_character(std::uint32_t code_point) {
  return code_point != 0 && code_point <= 0x10FFFF && (code_point < 0xD800 || code_point > 0xDFFF);
}

// An attribute's value or an element's text as the XML parser hands it to the renderer: each
// character reference ("&#35;", "&#x23;") and each predefined entity ("&amp;", …) becomes its
// character. A reference the parser would reject stays as written (the decoder refuses it).
std::string xml_decoded(std::string_view text) {
  // Each name includes its semicolon, so "&amp" without one stays as written. Output is not
  // scanned again: "&amp;#35;" yields "&#35;", not "#".
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''}};
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    if (text[at] != '&') {
      out += text[at++];
      continue;
    }
    const auto rest = text.substr(at + 1);
    bool decoded = false;
    for (const auto& [name, character] : kEntities) {
      if (rest.starts_with(name)) {
        out += character;
        at += 1 + name.size();
        decoded = true;
        break;
      }
    }
    if (!decoded && rest.starts_with('#')) {
      const bool hex = rest.size() > 1 && rest[1] == 'x';
      const int radix = hex ? 16 : 10;
      std::size_t end = hex ? 2 : 1;
      std::uint32_t code_point = 0;
      // code_point is checked before each digit, so a long run of digits stops before the 32-bit
      // value can wrap. For "&#x23;" the loop starts at 2, reads 2 and 3 into 0x23 and leaves
      // `end` at 4, on the semicolon.
      for (int digit; end < rest.size() && code_point <= 0x10FFFF &&
                      (digit = base::hex_digit_value(rest[end])) >= 0 && digit < radix;
           ++end) {
        code_point = code_point * radix + static_cast<std::uint32_t>(digit);
      }
      const bool digits = end > (hex ? 2u : 1u);
      if (digits && is_character(code_point) && end < rest.size() && rest[end] == ';') {
        base::append_utf8(out, code_point);
        at += 1 + end + 1;
        decoded = true;
      }
    }
    // A '&' that begins nothing decodable is copied alone and the rest follows as ordinary text,
    // so each pass advances.
    if (!decoded) out += text[at++];
  }
  return out;
}

// Style text as the style parser reads it: each escape ("\72 ", "\#") becomes its character.
std::string css_unescaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    // A backslash at the very end has nothing to escape and is kept.
    if (text[at] != '\\' || at + 1 >= text.size()) {
      out += text[at++];
      continue;
    }
    ++at;
    std::size_t end = at;
    std::uint32_t code_point = 0;
    // An escape takes at most six hex digits, so the value fits in 32 bits. In "u\72 l(" they give
    // 0x72, 'r'; the one space after them is swallowed, leaving "url(".
    while (end < text.size() && end - at < 6 && base::hex_digit_value(text[end]) >= 0) {
      code_point = code_point * 16 + static_cast<std::uint32_t>(base::hex_digit_value(text[end++]));
    }
    // With no hex digit after the backslash, the escape stands for the next character itself.
    if (end == at) {
      out += text[at++];
      continue;
    }
    if (end < text.size() && is_space(text[end])) ++end;
    base::append_utf8(out, is_character(code_point) ? code_point : 0xFFFD);
    at = end;
  }
  return out;
}

// Where "url(" starts in decoded style text at or after `from`; the name is ASCII
// case-insensitive, as in every style sheet.
std::size_t find_url(std::string_view text, std::size_t from) {
  for (std::size_t at = from; at + 4 <= text.size(); ++at) {
    if (base::equal_ignoring_ascii_case(text.substr(at, 4), "url(")) return at;
  }
  return std::string_view::npos;
}

// Whether an href's decoded value is a data: URL that the renderer could draw as an SVG document
// of its own, which this measure does not see: any but the raster types below. The renderer
// takes a missing type, and several spellings of the SVG one, as SVG.
bool embeds_unmeasured_image(std::string_view value) {
  static constexpr std::string_view kRasterTypes[] = {"image/png", "image/jpeg", "image/gif", "image/webp", "image/bmp"};
  while (!value.empty() && is_space(value.front())) value.remove_prefix(1);
  if (value.size() < 5 || !base::equal_ignoring_ascii_case(value.substr(0, 5), "data:")) return false;
  value.remove_prefix(5);
  // Without ';' or ',' the whole rest is the type. "data:image/png;base64,…" gives "image/png" and
  // passes; "data:,…" gives an empty type and counts as unmeasured.
  std::string_view type = value.substr(0, value.find_first_of(";,"));
  while (!type.empty() && is_space(type.front())) type.remove_prefix(1);
  while (!type.empty() && is_space(type.back())) type.remove_suffix(1);
  for (const auto raster : kRasterTypes) {
    if (base::equal_ignoring_ascii_case(type, raster)) return false;
  }
  return true;
}

// The ids named by "#id" in an href and by "url(#id)" anywhere in an attribute's decoded value.
void references_in(std::string_view name, std::string_view value, std::vector<std::string>& out) {
  // The suffix test covers "xlink:href" and any other prefix as well as plain "href".
  if (name.ends_with("href")) {
    std::size_t start = 0;
    while (start < value.size() && is_space(value[start])) ++start;
    if (start < value.size() && value[start] == '#') {
      std::size_t end = start + 1;
      while (end < value.size() && !is_space(value[end])) ++end;
      out.emplace_back(value.substr(start + 1, end - start - 1));
    }
  }
  // Done for every attribute, not only `style`, because presentation attributes such as fill and
  // filter take url() too.
  const std::string style = css_unescaped(value);
  for (std::size_t at = find_url(style, 0); at != std::string::npos; at = find_url(style, at + 4)) {
    std::size_t start = at + 4;
    while (start < style.size() && (is_space(style[start]) || style[start] == '\'' || style[start] == '"')) ++start;
    // A url() that does not start with '#' adds no reference; the search resumes behind this
    // "url(".
    if (start >= style.size() || style[start] != '#') continue;
    std::size_t end = ++start;
    while (end < style.size() && style[end] != ')' && style[end] != '\'' && style[end] != '"' && !is_space(style[end])) {
      ++end;
    }
    // Repeated ids are kept: each mention adds the target's cost once more.
    out.emplace_back(style.substr(start, end - start));
  }
}

// Scans one document once; at_ and the vectors are not reset. text_ is a view, so the bytes must
// outlive the Reader. elements_ and has_parent_ share one index, and open_ and open_is_style_ must
// be pushed and popped together.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  Result<void> read() {
    // Searched for in the whole text up front, because xml_decoded knows only the predefined
    // entities: the value of a declared one would go unmeasured.
    if (text_.find("<!ENTITY") != std::string_view::npos) return refused("it declares entities");
    while (at_ < text_.size()) {
      const auto open = text_.find('<', at_);
      if (open == std::string_view::npos) break;
      if (styles_open_ > 0) style_text_ += xml_decoded(text_.substr(at_, open - at_));
      at_ = open;
      // Longer prefixes must be tested before shorter ones: "<!--" and "<![CDATA[" also begin with
      // "<!", and "<?xml-stylesheet" with "<?".
      if (starts("<!--")) {
        skip_past("-->");
      } else if (starts("<![CDATA[")) {
        const auto start = at_ + 9;
        const auto end = std::min(text_.find("]]>", start), text_.size());
        // CDATA is literal in XML, so it is added without decoding references.
        if (styles_open_ > 0) style_text_ += text_.substr(start, end - start);
        skip_past("]]>");
      } else if (starts("<?xml-stylesheet")) {
        return refused("it links a style sheet");
      } else if (starts("<?")) {
        skip_past("?>");
      } else if (starts("<!")) {
        skip_past(">");
      } else if (starts("</")) {
        // An end tag closes the innermost open element; a surplus one, with nothing open, is
        // skipped.
        if (!open_.empty()) {
          if (open_is_style_.back()) --styles_open_;
          open_.pop_back();
          open_is_style_.pop_back();
        }
        skip_past(">");
      } else if (auto started = start_tag(); !started) {
        return started;
      }
    }
    // A rule of a style sheet applies to elements its selector finds, which the measure cannot
    // follow; so a sheet may set anything but a reference to another element.
    if (find_url(css_unescaped(style_text_), 0) != std::string::npos) {
      // Decided after the whole scan on the joined text, so "ur" and "l(" separated by a comment
      // or a CDATA boundary are still found.
      return refused("its style sheet uses url()");
    }
    return {};
  }

  // For example, a group of 10 shapes costs 11, each of two <use>s of it 1 + 11 = 12, and the
  // <svg> holding all three 1 + 11 + 12 + 12 = 36.
  Result<void> measure() const {
    // Iterative depth-first walk: the cost of each element is its weight plus the costs of its
    // children and of the elements it refers to; a reference back into the walk is a loop.
    enum : char { kNew, kOpen, kDone };
    // kNew is not reached yet, kOpen is on the stack, kDone has its final cost. An element with
    // many references to it is therefore walked once and its cost reused.
    std::vector<char> state(elements_.size(), kNew);
    std::vector<std::uint64_t> cost(elements_.size(), 0);
    const auto edges = [&](std::size_t index) {
      std::vector<std::size_t> out = elements_[index].children;
      for (const auto& id : elements_[index].references) {
        if (const auto found = ids_.find(id); found != ids_.end()) out.push_back(found->second);
      }
      return out;
    };
    for (std::size_t root = 0; root < elements_.size(); ++root) {
      if (state[root] != kNew) continue;
      std::vector<std::pair<std::size_t, std::vector<std::size_t>>> stack;
      stack.emplace_back(root, edges(root));
      state[root] = kOpen;
      while (!stack.empty()) {
        auto& [index, pending] = stack.back();
        // Every target is kDone by now, so its cost is final. The edges are built again because
        // the walk has used up `pending`; a target listed twice is added twice.
        if (pending.empty()) {
          std::uint64_t total = elements_[index].weight;
          for (const auto next : edges(index)) total += cost[next];
          // Stops at one above the limit: nested doubling could otherwise overflow 64 bits, while
          // 20001 still reads as too many.
          cost[index] = std::min(total, kMaxSvgElements + 1);
          state[index] = kDone;
          stack.pop_back();
          continue;
        }
        const auto next = pending.back();
        pending.pop_back();
        // The target is still on the stack, so its cost would include itself, as with a <use> of
        // "#g" inside the group g.
        if (state[next] == kOpen) return refused("an element refers to itself through its references");
        if (state[next] == kNew) {
          state[next] = kOpen;
          // This may reallocate the stack and invalidate `index` and `pending`, so neither may be
          // used after it.
          stack.emplace_back(next, edges(next));
        }
      }
    }
    std::uint64_t drawn = 0;
    for (std::size_t index = 0; index < elements_.size(); ++index) {
      // Nested elements are already part of their parents' cost; adding them here would count them
      // twice.
      if (!has_parent_[index]) drawn = std::min(drawn + cost[index], kMaxSvgElements + 1);
    }
    if (drawn > kMaxSvgElements) {
      return refused("it draws more than " + std::to_string(kMaxSvgElements) + " elements, counted through its references");
    }
    return {};
  }

 private:
  bool starts(std::string_view prefix) const { return text_.substr(at_).starts_with(prefix); }
  void skip_past(std::string_view end) {
    const auto found = text_.find(end, at_);
    at_ = found == std::string_view::npos ? text_.size() : found + end.size();
  }

  Result<void> start_tag() {
    ++at_;  // '<'
    const auto name_start = at_;
    while (at_ < text_.size() && !is_space(text_[at_]) && text_[at_] != '>' && text_[at_] != '/') ++at_;
    const auto name = text_.substr(name_start, at_ - name_start);
    // Drops the namespace prefix, so "svg:feBlend" is weighed as "feBlend" and "svg:style" is
    // recognised as a style element.
    const auto local = name.substr(name.find(':') == std::string_view::npos ? 0 : name.find(':') + 1);
    Element element;
    if (local.starts_with("fe")) element.weight = kSvgFilterWeight;
    std::string id;
    bool closed = false;
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == '>') {
        ++at_;
        break;
      }
      if (c == '/') {
        closed = true;
        ++at_;
        continue;
      }
      if (is_space(c)) {
        ++at_;
        continue;
      }
      // A '/' marks the element as empty only when no attribute comes after it.
      closed = false;
      const auto attribute_start = at_;
      while (at_ < text_.size() && text_[at_] != '=' && text_[at_] != '>' && !is_space(text_[at_])) ++at_;
      const auto attribute = text_.substr(attribute_start, at_ - attribute_start);
      while (at_ < text_.size() && is_space(text_[at_])) ++at_;
      // A malformed attribute is dropped, but at_ has moved past at least one character, so the
      // loop cannot stall.
      if (at_ >= text_.size() || text_[at_] != '=') continue;
      ++at_;
      while (at_ < text_.size() && is_space(text_[at_])) ++at_;
      if (at_ >= text_.size() || (text_[at_] != '"' && text_[at_] != '\'')) continue;
      // The value is taken up to the matching quote, so a '>' or '/' inside it does not end the
      // tag. Without a closing quote it runs to the end of the text.
      const char quote = text_[at_++];
      const auto value_end = text_.find(quote, at_);
      const auto value = text_.substr(at_, (value_end == std::string_view::npos ? text_.size() : value_end) - at_);
      at_ = value_end == std::string_view::npos ? text_.size() : value_end + 1;
      const std::string decoded = xml_decoded(value);
      if (attribute == "id" || attribute == "xml:id") id = decoded;
      if (attribute.ends_with("href") && embeds_unmeasured_image(decoded)) {
        return refused("it embeds an image that is not a PNG, JPEG, GIF, WebP or BMP image");
      }
      references_in(attribute, decoded, element.references);
    }
    const auto index = elements_.size();
    elements_.push_back(std::move(element));
    has_parent_.push_back(!open_.empty());
    // open_.back() is the parent only until this element is pushed below, so the order matters.
    if (!open_.empty()) elements_[open_.back()].children.push_back(index);
    // With duplicate ids, emplace keeps the first element.
    if (!id.empty()) ids_.emplace(std::move(id), index);
    if (!closed) {
      // Self-closing elements hold no others and skip this check. 256 elements may be open at
      // once; opening one more is refused.
      if (open_.size() >= kMaxSvgNesting) {
        return refused("its elements are nested more than " + std::to_string(kMaxSvgNesting) + " deep");
      }
      open_.push_back(index);
      open_is_style_.push_back(local == "style");
      if (local == "style") ++styles_open_;
    }
    return {};
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::vector<Element> elements_;
  std::vector<bool> has_parent_;
  std::vector<std::size_t> open_;
  std::vector<bool> open_is_style_;
  std::size_t styles_open_ = 0;  // <style> elements among the open ones
  std::string style_text_;       // their text, decoded, CDATA sections included
  std::unordered_map<std::string, std::size_t> ids_;
};

}  // namespace

Result<void> check_svg_budget(std::span<const std::uint8_t> bytes) {
  // 1f 8b is the gzip signature.
  if (bytes.size() >= 2 && bytes[0] == 0x1f && bytes[1] == 0x8b) return refused("compressed SVG images are not taken");
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::string_view rest = text.starts_with("\xEF\xBB\xBF") ? text.substr(3) : text;
  while (!rest.empty() && is_space(rest.front())) rest.remove_prefix(1);
  // Returning before the size check keeps the byte limit to XML data; a larger raster image passes
  // here.
  if (!rest.starts_with('<')) return {};
  if (bytes.size() > kMaxSvgBytes) {
    return refused("it is larger than the limit of " + std::to_string(kMaxSvgBytes >> 10) + " KiB");
  }
  // The text still has its byte order mark; read() skips it by searching for the first '<'.
  Reader reader(text);
  if (auto read = reader.read(); !read) return read;
  return reader.measure();
}

}  // namespace quendal::shell
