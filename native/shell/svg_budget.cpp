#include "shell/svg_budget.hpp"

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "shell/resources.hpp"

namespace quendal::shell {
namespace {

Failure refused(std::string_view why) { return Failure{"the SVG image is refused: " + std::string(why)}; }

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

struct Element {
  std::uint64_t weight = 1;
  std::vector<std::size_t> children;
  std::vector<std::string> references;
};

// The ids named by "#id" in an href and by "url(#id)" anywhere in an attribute's value.
void references_in(std::string_view name, std::string_view value, std::vector<std::string>& out) {
  if (name.ends_with("href")) {
    std::size_t start = 0;
    while (start < value.size() && is_space(value[start])) ++start;
    if (start < value.size() && value[start] == '#') {
      std::size_t end = start + 1;
      while (end < value.size() && !is_space(value[end])) ++end;
      out.emplace_back(value.substr(start + 1, end - start - 1));
    }
  }
  for (std::size_t at = value.find("url("); at != std::string_view::npos; at = value.find("url(", at + 4)) {
    std::size_t start = at + 4;
    while (start < value.size() && (is_space(value[start]) || value[start] == '\'' || value[start] == '"')) ++start;
    if (start >= value.size() || value[start] != '#') continue;
    std::size_t end = ++start;
    while (end < value.size() && value[end] != ')' && value[end] != '\'' && value[end] != '"' && !is_space(value[end])) {
      ++end;
    }
    out.emplace_back(value.substr(start, end - start));
  }
}

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  Result<void> read() {
    if (text_.find("<!ENTITY") != std::string_view::npos) return refused("it declares entities");
    while (at_ < text_.size()) {
      const auto open = text_.find('<', at_);
      if (open == std::string_view::npos) break;
      at_ = open;
      if (starts("<!--")) {
        skip_past("-->");
      } else if (starts("<![CDATA[")) {
        skip_past("]]>");
      } else if (starts("<?")) {
        skip_past("?>");
      } else if (starts("<!")) {
        skip_past(">");
      } else if (starts("</")) {
        if (!open_.empty()) open_.pop_back();
        skip_past(">");
      } else if (auto started = start_tag(); !started) {
        return started;
      }
    }
    return {};
  }

  Result<void> measure() const {
    // Iterative depth-first walk: the cost of each element is its weight plus the costs of its
    // children and of the elements it refers to; a reference back into the walk is a loop.
    enum : char { kNew, kOpen, kDone };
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
        if (pending.empty()) {
          std::uint64_t total = elements_[index].weight;
          for (const auto next : edges(index)) total += cost[next];
          cost[index] = std::min(total, kMaxSvgElements + 1);
          state[index] = kDone;
          stack.pop_back();
          continue;
        }
        const auto next = pending.back();
        pending.pop_back();
        if (state[next] == kOpen) return refused("an element refers to itself through its references");
        if (state[next] == kNew) {
          state[next] = kOpen;
          stack.emplace_back(next, edges(next));
        }
      }
    }
    std::uint64_t drawn = 0;
    for (std::size_t index = 0; index < elements_.size(); ++index) {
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
      closed = false;
      const auto attribute_start = at_;
      while (at_ < text_.size() && text_[at_] != '=' && text_[at_] != '>' && !is_space(text_[at_])) ++at_;
      const auto attribute = text_.substr(attribute_start, at_ - attribute_start);
      while (at_ < text_.size() && is_space(text_[at_])) ++at_;
      if (at_ >= text_.size() || text_[at_] != '=') continue;
      ++at_;
      while (at_ < text_.size() && is_space(text_[at_])) ++at_;
      if (at_ >= text_.size() || (text_[at_] != '"' && text_[at_] != '\'')) continue;
      const char quote = text_[at_++];
      const auto value_end = text_.find(quote, at_);
      const auto value = text_.substr(at_, (value_end == std::string_view::npos ? text_.size() : value_end) - at_);
      at_ = value_end == std::string_view::npos ? text_.size() : value_end + 1;
      if (attribute == "id" || attribute == "xml:id") id = std::string(value);
      references_in(attribute, value, element.references);
    }
    const auto index = elements_.size();
    elements_.push_back(std::move(element));
    has_parent_.push_back(!open_.empty());
    if (!open_.empty()) elements_[open_.back()].children.push_back(index);
    if (!id.empty()) ids_.emplace(std::move(id), index);
    if (!closed) {
      if (open_.size() >= kMaxSvgNesting) {
        return refused("its elements are nested more than " + std::to_string(kMaxSvgNesting) + " deep");
      }
      open_.push_back(index);
    }
    return {};
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::vector<Element> elements_;
  std::vector<bool> has_parent_;
  std::vector<std::size_t> open_;
  std::unordered_map<std::string, std::size_t> ids_;
};

}  // namespace

Result<void> check_svg_budget(std::span<const std::uint8_t> bytes) {
  if (bytes.size() >= 2 && bytes[0] == 0x1f && bytes[1] == 0x8b) return refused("compressed SVG images are not taken");
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::string_view rest = text.starts_with("\xEF\xBB\xBF") ? text.substr(3) : text;
  while (!rest.empty() && is_space(rest.front())) rest.remove_prefix(1);
  if (!rest.starts_with('<')) return {};
  if (bytes.size() > kMaxSvgBytes) {
    return refused("it is larger than the limit of " + std::to_string(kMaxSvgBytes >> 10) + " KiB");
  }
  Reader reader(text);
  if (auto read = reader.read(); !read) return read;
  return reader.measure();
}

}  // namespace quendal::shell
