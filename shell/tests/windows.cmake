# The test programs of the Windows build, run under Wine. A source that does not build for
# Windows yet is named here with the reason; everything else in the folders is built.

ov_add_test_suite(ov_core_tests core DEPS ov_core)
ov_add_test_suite(ov_game_view_tests game_view DEPS ov_game_view)

ov_add_test_suite(ov_updater_tests updater DEPS ov_updater
  EXCLUDE
    # cpp-httplib, the tests' HTTP server: not among the Windows libraries
    assets/asset_sync_large_test.cpp
    assets/asset_sync_safety_test.cpp
    assets/asset_sync_worlds_test.cpp
    fetch/update_source_test.cpp
    release/fetch_release_test.cpp
    # a server of their own on BSD sockets (arpa/inet.h, poll)
    assets/asset_sync_http_test.cpp
    fetch/http_agent_test.cpp
    # a private mount table (Linux namespaces)
    fetch/transfer_pool_test.cpp
    # SHA-256, which the Windows build does not have yet (and the fixture calls mkdtemp)
    assets/asset_fixture.cpp
    assets/asset_sync_paths_test.cpp
    assets/asset_sync_test.cpp
    fetch/hex_sha256_test.cpp
    self_update/app_update_test.cpp
    # the Windows OS layer (files, large buffers, the executable swap): ov_platform has no
    # Windows implementations yet
    assets/asset_cache_test.cpp
    assets/asset_index_test.cpp
    assets/assets_source_test.cpp
    assets/manifest_test.cpp
    self_update/exe_swap_test.cpp
)

ov_add_test_suite(ov_auth_tests auth DEPS ov_auth
  EXCLUDE
    # cpp-httplib, the tests' HTTP server: not among the Windows libraries
    app_auth_test.cpp
    # setrlimit
    browser_login_test.cpp
    # ov_auth's credential store and session code: SHA-256 and the Windows OS layer
    credential_record_test.cpp
    keyring_credential_store_test.cpp
    login_callback_test.cpp
)

ov_add_test_suite(ov_main_tests main DEPS ov_main
  EXCLUDE
    # the shell harness (setenv, unsetenv) and the tests that drive the shell through it
    shell_harness.cpp
    demo/demo_steps_test.cpp
    page/page_messages_test.cpp
    page/play_messages_test.cpp
    state/commands_test.cpp
    state/session_events_test.cpp
    state/shell_actions_test.cpp
    state/window_events_test.cpp
    # JavaScriptCore (WebKit's), which runs the bridge script
    page/bridge_script_test.cpp
    # setrlimit
    state/jobs_test.cpp
    # the Windows OS layer (files, the log file, origins, the browser, the executable), through
    # ov_main
    log/log_test.cpp
    page/app_scheme_test.cpp
    page/new_window_handler_test.cpp
    page/site_test.cpp
    page/web_view_rules_test.cpp
    startup/config_test.cpp
    startup/update_phase_test.cpp
)

ov_add_test_suite(ov_platform_tests platform DEPS ov_platform
  EXCLUDE
    # POSIX and Linux: SIGPIPE and pipe2, waitpid, setenv, BSD sockets, mounts, GLib's main loop
    broken_pipe_test.cpp
    detached_process_test.cpp
    environment_test.cpp
    loopback_socket_test.cpp
    replaceable_test.cpp
    main_event_loop_test.cpp
    # the Windows OS layer itself: ov_platform has no Windows implementations yet
    durable_files_test.cpp
    executable_test.cpp
    output_file_test.cpp
    replacing_rename_test.cpp
    url_origin_test.cpp
)

# Not built for Windows yet:
# - the folders with their own CMakeLists.txt: keyring/ (a private D-Bus session and the GNOME
#   keyring), webview/ (GTK and WebKit under Xvfb), program/ (the built ov-shell and ov-release),
#   release_tool/ (the ov-release library, a Linux program).
