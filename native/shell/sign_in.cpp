#include "shell/sign_in.hpp"

#include "base/i18n.hpp"

namespace quendal::shell {

namespace i18n = base::i18n;

SignInWords sign_in_words(const SignInRequest& request) {
  SignInWords words;
  words.title = i18n::tr("Sign in");
  words.heading = request.proxy
                      // TRANSLATORS: {host} is the proxy's name and port.
                      ? i18n::fill(i18n::tr("The proxy {host} asks you to sign in."), {{"host", request.host}})
                      // TRANSLATORS: {host} is the server's name, with its port when it has one.
                      : i18n::fill(i18n::tr("{host} asks you to sign in."), {{"host", request.host}});
  if (!request.realm.empty()) {
    // TRANSLATORS: {realm} is what the server says about itself, its own words.
    words.realm = i18n::fill(i18n::tr("The server says: “{realm}”"), {{"realm", request.realm}});
  }
  words.privacy = request.private_connection
                      ? i18n::tr("The connection is private.")
                      : i18n::tr("The connection is not private: others on the network may see what you send.");
  if (request.retry) words.retry = i18n::tr("The user name or password was not accepted. Please try again.");
  words.user_label = i18n::tr("User name");
  words.password_label = i18n::tr("Password");
  words.remember = i18n::tr("Remember in the keyring");
  words.cancel = i18n::tr("Cancel");
  // TRANSLATORS: the dialog's button that sends the user name and password.
  words.sign_in = i18n::tr_in("sign-in button", "Sign in");
  return words;
}

KeepCredential keep_credential(bool remember_ticked, bool engine_can_save) {
  return remember_ticked && engine_can_save ? KeepCredential::in_the_keyring : KeepCredential::for_this_run;
}

std::string sign_in_host(std::string_view host, int port, bool https) {
  std::string name(host);
  if (name.find(':') != std::string::npos) name = "[" + name + "]";  // an IPv6 literal
  const int default_port = https ? 443 : 80;
  if (port > 0 && port != default_port) name += ":" + std::to_string(port);
  return name;
}

}  // namespace quendal::shell
