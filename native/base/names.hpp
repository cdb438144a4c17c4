#pragma once
// The app's own fixed names that more than one layer needs: the application identifier, the app
// scheme serving the embedded pages, its origin, and the web-engine automation switch.

#include <string_view>

namespace quendal::base::names {

// Names the data directories (the web engine's, the opener's $APP… bases) and the single instance.
inline constexpr std::string_view kAppIdentifier = "com.quendal.erp";

inline constexpr std::string_view kAppScheme = "quendal";
inline constexpr std::string_view kAppHost = "localhost";
inline constexpr std::string_view kAppOrigin = "quendal://localhost";

// The web-engine automation switch, honoured only when exactly "true".
inline constexpr std::string_view kAutomationVariable = "BRIDGE_AUTOMATION";

}  // namespace quendal::base::names
