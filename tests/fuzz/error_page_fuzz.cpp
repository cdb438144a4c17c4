// The window's error page, filled with what a page's address says about a failed load: no
// "<", ">", '"' or "'" of theirs reaches the page; every one in the page is the template's own.
//   first line  the host; second line  the URL (the rest is left over from when the engine's
//   message was shown too, so the seeds keep their shape)
#include <algorithm>
#include <cstdlib>

#include "fuzz_input.hpp"
#include "shell/recovery.hpp"

namespace {

std::size_t markup_in(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return c == '<' || c == '>' || c == '"' || c == '\'';
  }));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quendal;
  using shell::LoadFault;
  auto text = fuzz::as_text(data, size);
  const auto host = fuzz::take_line(text);
  const auto url = fuzz::take_line(text);
  // Every placeholder, in text and in attribute values, and one unknown name that stays.
  static constexpr std::string_view kTemplate =
      "<!doctype html><html data-kind=\"{{kind}}\"><title>{{title}}</title><h1>{{title}}</h1>"
      "<p class='detail'>{{detail}}</p><p>{{host}} {{url}}</p><a href=\"{{url}}\">{{action}}</a>"
      "<p>{{note}}</p>{{unknown}}{{";
  const auto template_markup = markup_in(kTemplate);
  for (const auto fault : {LoadFault::Cancelled, LoadFault::PolicyDecision, LoadFault::Unreachable, LoadFault::NameNotFound,
                           LoadFault::TimedOut, LoadFault::Interrupted, LoadFault::UntrustedCertificate, LoadFault::Other,
                           LoadFault::Crashed}) {
    const auto words = shell::error_page_text(fault, host);
    const auto page = shell::render_error_page(kTemplate, words, host, url);
    if (markup_in(page) != template_markup) std::abort();
    // Nothing of the input in the form of a placeholder survives either.
    if (page.find("{{unknown}}") == std::string::npos) std::abort();
  }
  return 0;
}
