#pragma once
// Where the web engine keeps its persistent data (cookies, local storage, caches): the local data
// directory joined with the application identifier. A pure decision; the caller creates the
// directory.

#include <optional>
#include <string>

#include "app/environment.hpp"

namespace quendal::app {

// XDG_DATA_HOME when it is an absolute path, otherwise ".local/share" under the home directory.
// The home directory is HOME, or the account's home from the user database when HOME is unset.
// A HOME or account home that is empty or relative counts as unset: it would put the ERP session's
// cookies under whatever directory the program happened to be started in.
std::optional<std::string> local_data_directory(const EnvironmentView& env);

// The local data directory joined with the application identifier; nothing when no home can be determined.
std::optional<std::string> resolve_data_directory(const EnvironmentView& env);

}  // namespace quendal::app
