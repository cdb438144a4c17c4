#pragma once
// Pages coming back from the engine's page cache (the back/forward cache). The glue forgets a web
// view's page state (event listeners, native resources, parked replies) at every main-frame
// commit, because the engine does not say whether the outgoing document is destroyed or kept in
// the cache, nor when a kept one is evicted. A page restored from the cache therefore comes back
// with its scripts' state but without the native state they made, and its scripts do not run
// again to make it anew.

#include <string>
#include <string_view>
#include <vector>

namespace quendal::shell {

enum class RestoredPageAction {
  keep,    // the restored document stays as it is
  reload,  // the document is loaded again, so that its scripts run again
};

// What happens to a document that reports its restore from the page cache: `reported_url` is
// the address it reports, `current_url` the web view's address now, `plugin_schemes` the
// schemes whose pages are local. A local page lives on native state, so it is loaded again; a
// remote page (the ERP page) may call no command but the channel fetch, holds no native state
// and keeps its restore. A report that names another address than the view's is late (the view
// has moved on) and changes nothing.
RestoredPageAction restored_page_action(std::string_view reported_url, std::string_view current_url,
                                        const std::vector<std::string>& plugin_schemes);

// The restore script's message handler, in the script world of its own.
inline constexpr std::string_view kPageRestoredMessageHandler = "quendalPageRestored";

// The restore script (js/page_cache.js) with the handler's name filled in.
std::string render_page_restored_script();

}  // namespace quendal::shell
