// The address window "main" opens an app document at, so that the strict
// policy the page's boot script adds (when the address asks for csp=strict)
// holds exactly while the stored mode is strict.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillory::shell {

// The address to load in place of `uri`, or none when `uri` is right as it
// is or is no document of ours (only "app://localhost" addresses are
// looked at). Strict: the query must hold the member "csp=strict" exactly;
// otherwise every "csp" member goes and "csp=strict" is added. Not strict:
// nothing the boot script reads as a request for the policy ("?csp=strict"
// or "&csp=strict", "csp=strictly" too) may stay. Other members keep their
// order and spelling, the fragment is kept, and the answer, loaded again,
// needs no change.
std::optional<std::string> policy_address(std::string_view uri, bool strict);

}  // namespace quillory::shell
