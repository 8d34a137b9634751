// The functions a test in the same process drives the stand-in with.
#include <objbase.h>

#include <cstring>

#include "events.hpp"
#include "record.hpp"
#include "webview2_standin.h"

using namespace ov::webview2_standin;

// The extra byte carries the terminating zero. The caller frees the text with CoTaskMemFree; null
// means that the allocation failed.
char* ov_standin_calls(void) {
    const std::string text = recorded_text();
    auto* copy = static_cast<char*>(::CoTaskMemAlloc(text.size() + 1));
    if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

int ov_standin_raise(const char* json_line) {
    return json_line && raise_line(json_line) ? 0 : -1;
}

void ov_standin_reset(void) {
    reset_record();
    reset_events();
}

// Null counts as "" and clears the failure.
int ov_standin_set_failure(const char* failure) {
    return set_failure(failure ? failure : "") ? 0 : -1;
}
