#pragma once

#include "auth/session_ops.hpp"

namespace ov {

// The session operations of the running shell: renewal at the site's app authentication
// endpoint, and the browser login through the loopback listener.
SessionOps real_session_ops();

}  // namespace ov
