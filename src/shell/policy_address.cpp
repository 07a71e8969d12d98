/*
 * Splits an app address into path, query members and fragment, filters the members by the wanted
 * mode and joins them again. No value means that the address can stay, which keeps a caller that
 * reloads the result from looping.
 */
#include "shell/policy_address.h"

#include <vector>

namespace quillory::shell {

namespace {

constexpr std::string_view kOrigin = "app://localhost";
constexpr std::string_view kStrict = "csp=strict";

bool is_csp_member(std::string_view m) { return m == "csp" || m.substr(0, 4) == "csp="; }

// What the boot script looks for, inside one member (members hold no "&").
bool asks_for_policy(std::string_view m) {
  // Members are split at "&" only, so a second "?" stays inside one: "a=b?csp=strict" is caught by
  // the search.
  return m.substr(0, kStrict.size()) == kStrict || m.find("?csp=strict") != std::string_view::npos;
}

// The views point into the caller's text and must not outlive it. Empty members vanish: "a&&b"
// gives "a" and "b".
std::vector<std::string_view> split_members(std::string_view query) {
  std::vector<std::string_view> out;
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view m = query.substr(0, amp);
    if (!m.empty()) out.push_back(m);
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return out;
}

}  // namespace

std::optional<std::string> policy_address(std::string_view uri, bool strict) {
  if (uri.substr(0, kOrigin.size()) != kOrigin) return std::nullopt;
  std::string_view rest = uri.substr(kOrigin.size());
  if (!rest.empty() && rest.front() != '/') return std::nullopt;  // another host, a port, "app://localhostx"

  // The fragment is cut off first because a "?" after "#" belongs to it and starts no query.
  size_t hash = rest.find('#');
  std::string_view fragment = hash == std::string_view::npos ? std::string_view() : rest.substr(hash);
  std::string_view before = rest.substr(0, hash);
  size_t mark = before.find('?');
  std::string_view path = before.substr(0, mark);
  std::string_view query = mark == std::string_view::npos ? std::string_view() : before.substr(mark + 1);
  std::vector<std::string_view> members = split_members(query);

  std::vector<std::string_view> kept;
  if (strict) {
    for (auto m : members)
      if (m == kStrict) return std::nullopt;
    for (auto m : members)
      if (!is_csp_member(m)) kept.push_back(m);
    // For example, "/?csp=off&a=1#x" becomes "/?a=1&csp=strict#x".
    kept.push_back(kStrict);
  } else {
    bool asked = false;
    for (auto m : members) asked = asked || asks_for_policy(m);
    // A lone "csp=off" asks for nothing, so that address is left unchanged.
    if (!asked) return std::nullopt;
    for (auto m : members)
      if (!is_csp_member(m) && !asks_for_policy(m)) kept.push_back(m);
  }

  std::string out(kOrigin);
  out += path.empty() ? std::string_view("/") : path;
  for (size_t i = 0; i < kept.size(); ++i) {
    out += i == 0 ? '?' : '&';
    out += kept[i];
  }
  out += fragment;
  return out;
}

}  // namespace quillory::shell
