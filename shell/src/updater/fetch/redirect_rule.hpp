#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ov {

// Which redirects a request follows.
enum class Redirects {
    any_but_downgrade,  // any, except one from https to http
    same_origin,        // only those that keep the first address's scheme, host and port
};

// Why the hop from one address to the next may not be taken (the text of the failure), or
// nullopt when it may. `first` is the request's own address. Addresses that do not parse are
// refused.
std::optional<std::string> redirect_refusal(std::string_view first, std::string_view from,
                                            std::string_view to, Redirects rule);

}  // namespace ov
