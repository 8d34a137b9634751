// The tests' stand-in for WebView2Loader.dll. WebView2's runtime does not run under Wine, so
// tests put this DLL beside the program instead of the SDK's loader: the web view host loads it
// as it loads the real one (LoadLibraryW, then CreateCoreWebView2EnvironmentWithOptions), gets
// COM objects of the SDK's interfaces that record every call made on them, and receives the
// events a test asks for through the handlers it registered.
//
// What the host did is recorded as lines of JSON (UTF-8, one object per line), in the order of
// the calls:
//   {"call":"create-environment","browser_folder":s|null,"user_data_folder":s|null,"options":b}
//   {"call":"create-controller","parent":<HWND as a number>}
//   {"call":"add-script","script":s}            AddScriptToExecuteOnDocumentCreated
//   {"call":"execute-script","script":s}
//   {"call":"navigate","uri":s,"method":s,"headers":[[name,value],...],"request":b}
//       "request" tells NavigateWithWebResourceRequest (method and headers of its request) from
//       Navigate (GET, no headers)
//   {"call":"add-filter","uri":s,"context":n}    AddWebResourceRequestedFilter; n is the
//                                                COREWEBVIEW2_WEB_RESOURCE_CONTEXT
//   {"call":"put-bounds","left":n,"top":n,"right":n,"bottom":n}
//   {"call":"put-visible","visible":b}
//   {"call":"move-focus","reason":n}            COREWEBVIEW2_MOVE_FOCUS_REASON
//   {"call":"clear-browsing-data"}              ClearBrowsingDataAll
//   {"call":"add-handler","event":e,"token":n}  e: "web-message", "new-window", "web-resource"
//   {"call":"remove-handler","event":e,"token":n}
//   {"call":"close"}                            the controller's Close
// and, after the handlers of an event that a test raised have returned, what they did:
//   {"call":"raised","raise":"web-message","handlers":n}
//   {"call":"raised","raise":"new-window","uri":s,"handlers":n,"handled":b,"new_window":b}
//   {"call":"raised","raise":"app-request","uri":s,"handlers":n,"response":null|
//       {"status":n,"reason":s,"headers":[[name,value],...],"size":n,"sha256":hex,"body":base64}}
//       "body" is left out of bodies above 256 KiB; "handlers":0 with "filtered":true when no
//       filter the host added matches the URI (the runtime would not have asked the host)
//   {"call":"bad-event","line":s,"error":s}     an event line that could not be raised
//
// Events a test asks for, one JSON object per line:
//   {"raise":"web-message","source":s,"text":s}   window.chrome.webview.postMessage of a string
//   {"raise":"web-message","source":s,"json":s}   ... of anything else, given as its JSON
//   {"raise":"new-window","uri":s,"user":b}       window.open or a link to a new window; "user":
//                                                 whether a user gesture started it
//   {"raise":"app-request","uri":s}               a GET of the URI by the page; optional
//                                                 "method":s, "headers":[[name,value],...] and
//                                                 "context":n (default 1, a document)
// They are raised on the thread that created the controller, in the order they came, through
// the handlers registered then; one that comes before the controller exists waits for it.
//
// Creation fails when asked (`step`, then an optional ":<HRESULT in hex>"):
//   "environment-returns"    CreateCoreWebView2EnvironmentWithOptions returns the error (default
//                            0x80070002, what the real loader returns without a runtime)
//   "environment-completes"  its handler is invoked with the error (default E_FAIL)
//   "controller-completes"   CreateCoreWebView2Controller's handler is invoked with the error
//
// Two ways to drive it:
// - in the test's own process, through the functions below (GetProcAddress);
// - from another process: when the environment variable OV_WEBVIEW2_STANDIN is
//   "127.0.0.1:<port>", the first CreateCoreWebView2EnvironmentWithOptions connects there, sends
//   every recorded line as it happens (the lines before the connection first) and raises each
//   event line it reads. OV_WEBVIEW2_STANDIN_FAIL holds a failure as above.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#ifdef OV_WEBVIEW2_STANDIN_BUILD
#define OV_WEBVIEW2_STANDIN_API __declspec(dllexport)
#else
#define OV_WEBVIEW2_STANDIN_API __declspec(dllimport)
#endif

// The lines recorded since the DLL was loaded or last reset, each ending in "\n"; the caller
// frees the text with CoTaskMemFree.
OV_WEBVIEW2_STANDIN_API char* ov_standin_calls(void);
typedef char* (*ov_standin_calls_fn)(void);

// Raises an event line (above). Returns 0 when it was taken, or -1 when it is not an event.
OV_WEBVIEW2_STANDIN_API int ov_standin_raise(const char* json_line);
typedef int (*ov_standin_raise_fn)(const char* json_line);

// Forgets the recorded lines and the failure asked for.
OV_WEBVIEW2_STANDIN_API void ov_standin_reset(void);
typedef void (*ov_standin_reset_fn)(void);

// Makes creation fail as `failure` says (above); null or "" for no failure. Returns 0, or -1 when
// `failure` names no step.
OV_WEBVIEW2_STANDIN_API int ov_standin_set_failure(const char* failure);
typedef int (*ov_standin_set_failure_fn)(const char* failure);

#ifdef __cplusplus
}
#endif
