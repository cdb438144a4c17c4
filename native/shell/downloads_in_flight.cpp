/*
 * Keeps the list of downloads in flight and mirrors their reservations into a locked record file,
 * so that a later start can clean up after a crash. Taking the record reads the old entries,
 * removes the leftovers whose identity still matches the disk, then empties it. From then on each
 * reservation, and the end of each reserved download, rewrites the whole record from the map.
 * Entries are NUL-ended text fields in groups of three.
 */
#include "shell/downloads_in_flight.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <span>

#include "shell/download_names.hpp"

namespace quendal::shell {
namespace {

template <typename Number>
std::optional<Number> number_of(std::string_view text) {
  Number value{};
  // The number must fill the whole field: "12x", an empty field or a value too large for the type
  // gives nothing.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A regular file of this user, not followed through a symbolic link.
std::optional<struct stat> own_regular_file(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) {
    return std::nullopt;
  }
  return status;
}

}  // namespace

std::string encode_reserved_files(const std::vector<ReservedFile>& files) {
  std::string bytes;
  for (const auto& file : files) {
    // Device 5, inode 77 and path "/d/a" become "5", "77" and "/d/a", each followed by a NUL.
    for (const std::string& field : {std::to_string(file.device), std::to_string(file.inode), file.path}) {
      bytes += field;
      bytes += '\0';
    }
  }
  return bytes;
}

std::vector<ReservedFile> decode_reserved_files(std::string_view bytes) {
  std::vector<std::string_view> fields;
  // Text after the last NUL is dropped, so a path cut short is never taken for a whole one.
  for (std::size_t end; (end = bytes.find('\0')) != std::string_view::npos; bytes.remove_prefix(end + 1)) {
    fields.push_back(bytes.substr(0, end));
  }
  std::vector<ReservedFile> files;
  // A bad entry is skipped as a group of three, which keeps later ones aligned; seven fields give
  // at most two files.
  for (std::size_t at = 0; at + 3 <= fields.size(); at += 3) {
    const auto device = number_of<dev_t>(fields[at]);
    const auto inode = number_of<ino_t>(fields[at + 1]);
    if (!device || !inode || !fields[at + 2].starts_with('/')) continue;
    files.push_back(ReservedFile{*device, *inode, std::string(fields[at + 2])});
  }
  return files;
}

void remove_interrupted_download(const ReservedFile& file) {
  const auto reserved = own_regular_file(file.path);
  // Another file at the path (the complete download renamed over it, or a user's file made after
  // ours went) is not ours to remove, nor is what lies beside it.
  if (!reserved || reserved->st_dev != file.device || reserved->st_ino != file.inode || reserved->st_size != 0) return;
  const std::string partial = partial_download_path(file.path);
  // The partial file goes first: if this is interrupted, the reserved file still proves ownership
  // on the next start.
  if (own_regular_file(partial)) ::unlink(partial.c_str());
  ::unlink(file.path.c_str());
}

std::optional<DownloadRecord> DownloadRecord::take(const std::string& path) {
  // No O_TRUNC, because the old entries must be read first.
  base::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return std::nullopt;
  std::string bytes;
  char buffer[4096];
  for (;;) {
    const auto read = base::read_full(fd.get(), std::as_writable_bytes(std::span(buffer)));
    bytes.append(buffer, read.bytes);
    if (read.error || read.bytes < sizeof buffer) break;
  }
  // Removal comes before the record is emptied, so a crash in between lets the next start try
  // again.
  for (const auto& file : decode_reserved_files(bytes)) remove_interrupted_download(file);
  DownloadRecord record(std::move(fd));
  record.write({});
  return record;
}

void DownloadRecord::write(const std::vector<ReservedFile>& files) {
  // A failed write leaves a record that names too much or too little: the next start then
  // removes less, never a file that is not ours (each entry is checked against the disk).
  const std::string bytes = encode_reserved_files(files);
  // Truncating does not move the offset, which reading left at the old end; writing there would
  // put a run of NULs before the first entry.
  if (::ftruncate(fd_.get(), 0) != 0 || ::lseek(fd_.get(), 0, SEEK_SET) != 0) return;
  base::write_full(fd_.get(), std::as_bytes(std::span(bytes)));
}

bool DownloadsInFlight::started(Id download) { return downloads_.emplace(download, std::nullopt).second; }

void DownloadsInFlight::reserved(Id download, const std::string& path) {
  const auto found = downloads_.find(download);
  struct stat status {};
  if (found == downloads_.end() || ::lstat(path.c_str(), &status) != 0) return;
  found->second = ReservedFile{status.st_dev, status.st_ino, path};
  write_record();
}

void DownloadsInFlight::ended(Id download) {
  const auto found = downloads_.find(download);
  if (found == downloads_.end()) return;
  // Read before the erase, which invalidates `found`.
  const bool recorded = found->second.has_value();
  downloads_.erase(found);
  if (recorded) write_record();
}

std::vector<DownloadsInFlight::Id> DownloadsInFlight::network_process_ended(pid_t network_process) {
  // A process that is not watched, or was already reported, fails nothing.
  if (watched_.erase(network_process) == 0) return {};
  std::vector<Id> failed;
  for (const auto& [download, file] : downloads_) failed.push_back(download);
  return failed;
}

void DownloadsInFlight::write_record() {
  if (!record_) return;
  std::vector<ReservedFile> files;
  for (const auto& [download, file] : downloads_) {
    if (file) files.push_back(*file);
  }
  record_->write(files);
}

}  // namespace quendal::shell
