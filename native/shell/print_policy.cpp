#include "shell/print_policy.hpp"

#include <filesystem>

#include "shell/downloads.hpp"

namespace quendal::shell {

bool PagePrintGate::page_asks() {
  if (open_dialogs_ > 0 || !action_at_) return false;
  const auto since = clock_() - *action_at_;
  if (since < std::chrono::steady_clock::duration::zero() || since > kActionLasts) return false;
  action_at_.reset();
  return true;
}

std::string print_file_path(std::string_view directory, std::string_view page_title) {
  const auto blank = page_title.find_first_not_of(" \t\r\n");
  std::string name = safe_download_name(blank == std::string_view::npos ? std::string_view("page") : page_title);
  // The dialog adds no extension of its own, and a title like "Invoice 12.pdf" keeps its name.
  if (name.size() < 4 || name.compare(name.size() - 4, 4, ".pdf") != 0) name += ".pdf";
  return (std::filesystem::path(std::string(directory)) / name).string();
}

}  // namespace quendal::shell
