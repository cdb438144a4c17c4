/*
 * Checks the texts of the sign-in dialog, where a credential is kept and how a host is written.
 */
#include "shell/sign_in.hpp"

#include <gtest/gtest.h>

namespace quendal::shell {
namespace {

TEST(SignInWords, NameWhoAsksWhatItSaysAndWhetherTheConnectionIsPrivate) {
  const auto plain = sign_in_words({"erp.example:8080", "Accounts <b>", false, false, false});
  EXPECT_EQ(plain.title, "Sign in");
  EXPECT_EQ(plain.heading, "erp.example:8080 asks you to sign in.");
  EXPECT_EQ(plain.realm, "The server says: “Accounts <b>”");  // plain text, shown as it is
  EXPECT_EQ(plain.privacy, "The connection is not private: others on the network may see what you send.");
  EXPECT_EQ(plain.retry, "");
  EXPECT_EQ(plain.sign_in, "Sign in");
  EXPECT_EQ(plain.cancel, "Cancel");

  // Flips all three flags at once, which brings in the proxy, privacy and retry texts; an empty
  // realm leaves its line empty.
  const auto again = sign_in_words({"erp.example", "", true, true, true});
  EXPECT_EQ(again.heading, "The proxy erp.example asks you to sign in.");
  EXPECT_EQ(again.realm, "");
  EXPECT_EQ(again.privacy, "The connection is private.");
  EXPECT_EQ(again.retry, "The user name or password was not accepted. Please try again.");
}

// The keyring needs both the wish and the possibility. A port is left out when it is 0 or the
// default for the connection, so 443 disappears with true but stays with false. An IPv6 address
// gets brackets, as its colons would otherwise run into the port's.
TEST(SignInWords, CredentialsGoToTheKeyringOnlyWhenAskedAndPossibleAndHostsNameTheirPort) {
  EXPECT_EQ(keep_credential(false, true), KeepCredential::for_this_run);
  EXPECT_EQ(keep_credential(true, false), KeepCredential::for_this_run);
  EXPECT_EQ(keep_credential(true, true), KeepCredential::in_the_keyring);
  EXPECT_EQ(sign_in_host("erp.example", 443, true), "erp.example");
  EXPECT_EQ(sign_in_host("erp.example", 80, false), "erp.example");
  EXPECT_EQ(sign_in_host("erp.example", 443, false), "erp.example:443");
  EXPECT_EQ(sign_in_host("::1", 8443, true), "[::1]:8443");
  EXPECT_EQ(sign_in_host("erp.example", 0, true), "erp.example");
}

}  // namespace
}  // namespace quendal::shell
