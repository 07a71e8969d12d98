#include "shell/policy_address.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quillory::shell {
namespace {

struct Case {
  const char* uri;
  bool strict;
  std::optional<std::string> want;  // none: loaded as it is
};

TEST(PolicyAddress, TheAddressAsksForThePolicyExactlyWhenTheModeIsStrict) {
  const Case cases[] = {
      {"app://localhost/", true, "app://localhost/?csp=strict"},
      {"app://localhost", true, "app://localhost/?csp=strict"},
      {"app://localhost/", false, std::nullopt},
      {"app://localhost/tools/?tab=run&x=a%20b#result", true,
       "app://localhost/tools/?tab=run&x=a%20b&csp=strict#result"},
      {"app://localhost/tools/?tab=run#result", false, std::nullopt},
      {"app://localhost/settings/#a?csp=strict", true, "app://localhost/settings/?csp=strict#a?csp=strict"},
      // Already right.
      {"app://localhost/?csp=strict", true, std::nullopt},
      {"app://localhost/settings/?a=1&csp=strict#top", true, std::nullopt},
      {"app://localhost/?csp=permissive&csp=strict", true, std::nullopt},
      // Turned off: the member goes, and with it the "?" when nothing is left.
      {"app://localhost/?csp=strict", false, "app://localhost/"},
      {"app://localhost/settings/?a=1&csp=strict&b=2#top", false, "app://localhost/settings/?a=1&b=2#top"},
      // Lookalikes: not the member strict asks for, but read by the boot script as asking.
      {"app://localhost/?csp=strictly", true, "app://localhost/?csp=strict"},
      {"app://localhost/?csp=strictly", false, "app://localhost/"},
      {"app://localhost/?q=x?csp=strict", false, "app://localhost/"},
      {"app://localhost/?csp=%73trict&csp=&csp", true, "app://localhost/?csp=strict"},
      {"app://localhost/?csp=%73trict", false, std::nullopt},
      {"app://localhost/?xcsp=strict&CSP=strict", true, "app://localhost/?xcsp=strict&CSP=strict&csp=strict"},
      {"app://localhost/?xcsp=strict", false, std::nullopt},
      {"app://localhost/?&&a=1&", true, "app://localhost/?a=1&csp=strict"},
      // Not ours.
      {"http://127.0.0.1:4000/", true, std::nullopt},
      {"https://localhost/?csp=strict", false, std::nullopt},
      {"app://localhostx/", true, std::nullopt},
      {"app://localhost:8080/", true, std::nullopt},
      {"app://other/", true, std::nullopt},
      {"blob:app://localhost/5b1c", true, std::nullopt},
      {"about:blank", true, std::nullopt},
      {"", true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.uri) + (c.strict ? " strict" : " permissive"));
    auto got = policy_address(c.uri, c.strict);
    EXPECT_EQ(got, c.want);
    // What was loaded instead is never changed again: no reload loop.
    if (got) EXPECT_EQ(policy_address(*got, c.strict), std::nullopt);
  }
}

}  // namespace
}  // namespace quillory::shell
