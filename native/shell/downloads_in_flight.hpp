#pragma once
// The downloads of one web context while they are in flight, and what a crash leaves of them.
//
// The engine reports the end of its network process to none of its downloads: it drops its side
// of each (the download object goes without "failed" or "finished"), and their reserved empty
// files and partial files stay. So the downloads in flight are kept here until they end, and the
// end of a watched network process fails every one of them. A crash of the whole client leaves
// its reservations too: they are recorded in the data directory while in flight, and the next
// start removes what the record proves to be ours.

#include <sys/types.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/os.hpp"

namespace quendal::shell {

// A file that a download reserved, as it was made: its identity tells it apart from a file that
// later took its name.
struct ReservedFile {
  dev_t device = 0;
  ino_t inode = 0;
  std::string path;
  bool operator==(const ReservedFile&) const = default;
};

// The record's contents: each file as its device, inode and path, each field ending in a NUL
// byte (a path holds any byte but NUL). `decode_reserved_files` reads what a crash may have cut
// short: an incomplete last entry, or fields that are not numbers, are left out.
std::string encode_reserved_files(const std::vector<ReservedFile>& files);
std::vector<ReservedFile> decode_reserved_files(std::string_view bytes);

// Removes what an interrupted download left of `file`, when it is provably that download's: the
// file at the path is still the same one (device and inode), a regular file of this user, and
// empty; then also the engine's partial file beside it (a regular file of this user). Anything
// else at those paths is a user's file and stays; symbolic links are never followed.
void remove_interrupted_download(const ReservedFile& file);

// The record of the reservations of downloads in flight, a file in the data directory. One
// running client holds it at a time (an advisory lock, which ends with the process): a record
// that nobody holds is what an earlier run left when it ended without finishing its downloads.
class DownloadRecord {
 public:
  // Opens the record at `path` (created 0600 when missing) and takes it: what it names is removed
  // (`remove_interrupted_download`) and it starts empty. Nothing when it cannot be opened or when
  // another running client holds it; downloads are then not recorded.
  static std::optional<DownloadRecord> take(const std::string& path);

  // Writes `files` as the whole record.
  void write(const std::vector<ReservedFile>& files);

 private:
  explicit DownloadRecord(base::UniqueFd fd) : fd_(std::move(fd)) {}
  base::UniqueFd fd_;
};

// The name of the record in a data directory.
inline constexpr std::string_view kDownloadRecordName = "downloads-in-flight";

// The downloads in flight of one web context, by an identity the glue gives each (its engine
// object), with the reservation each made; and the network processes watched for them.
class DownloadsInFlight {
 public:
  using Id = const void*;

  // `record`, when there is one, is kept equal to the reservations in flight.
  explicit DownloadsInFlight(std::optional<DownloadRecord> record = std::nullopt) : record_(std::move(record)) {}

  // A download starts; false when it is in flight already.
  bool started(Id download);
  // Its file was reserved at `path`, or made again there by the engine, which replaces the
  // reserved file with one of its own when it starts to write: the file there now is recorded.
  void reserved(Id download, const std::string& path);
  // It ended, by itself or as one of `network_process_ended`'s: it leaves the list, and its
  // reservation the record.
  void ended(Id download);

  // Whether to look for network processes to watch: only while none is watched (the context has
  // one, and the engine starts another only after the watched one ended).
  bool wants_network_processes() const { return watched_.empty(); }
  void watching(pid_t network_process) { watched_.insert(network_process); }
  // A watched network process ended: every download in flight has failed, and the engine tells
  // none of them. Returns them; each stays in the list until `ended`, so that its reservation is
  // in the record until its files are gone.
  std::vector<Id> network_process_ended(pid_t network_process);

  bool in_flight(Id download) const { return downloads_.count(download) > 0; }
  std::size_t size() const { return downloads_.size(); }

 private:
  void write_record();

  std::map<Id, std::optional<ReservedFile>> downloads_;
  std::set<pid_t> watched_;
  std::optional<DownloadRecord> record_;
};

}  // namespace quendal::shell
