#pragma once
// Signing in to a server that asks for it (HTTP Basic or Digest, as a reverse proxy in front of
// an ERP may): the words of the window's own dialog, and what is kept of the credentials. They
// are never written to disk in the clear: kept for the run, or handed to the desktop's keyring
// when the user asks for it and the engine can.

#include <string>
#include <string_view>

namespace quendal::shell {

struct SignInRequest {
  std::string host;   // "erp.example" or "erp.example:8443"
  std::string realm;  // the server's own words; plain text
  bool private_connection = false;  // HTTPS: nobody on the way reads the password
  bool retry = false;               // the last user name or password was not accepted
  bool proxy = false;               // a proxy asks, not the server
};

// The dialog's words, in the user's language.
struct SignInWords {
  std::string title;
  std::string heading;  // who asks
  std::string realm;    // what the server says, quoted; empty when it says nothing
  std::string privacy;  // whether the connection is private
  std::string retry;    // empty unless the last attempt was refused
  std::string user_label;
  std::string password_label;
  std::string remember;
  std::string cancel;
  std::string sign_in;
};
SignInWords sign_in_words(const SignInRequest& request);

enum class KeepCredential { for_this_run, in_the_keyring };

// What is kept: in the keyring only when the user ticked "Remember" and the engine can save it
// there; for this run otherwise.
KeepCredential keep_credential(bool remember_ticked, bool engine_can_save);

// The host as the dialog names it: the port only when it is not the scheme's default.
std::string sign_in_host(std::string_view host, int port, bool https);

}  // namespace quendal::shell
