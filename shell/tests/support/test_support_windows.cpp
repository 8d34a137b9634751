// The helpers that need the OS on Windows: running a program (CreateProcessW), with its output
// streams written to files that are read when it has ended, as on Linux; the environment (the C
// runtime's and the system's); a loopback client (Winsock); the system's error codes and texts
// (FormatMessageW).
#include "test_support.hpp"

// winsock2.h before windows.h, which would otherwise bring the old winsock.h.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <psapi.h>

#include <stdlib.h>

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <stdexcept>
#include <utility>

namespace ov::test {

namespace {

std::wstring wide(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int size = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                           static_cast<int>(utf8.size()), nullptr, 0);
    if (size <= 0) throw std::runtime_error("not UTF-8: " + std::string(utf8));
    std::wstring text(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                          text.data(), size);
    return text;
}

// The names of environment variables compare without case on Windows ("Path" is "PATH").
struct NoCase {
    bool operator()(const std::wstring& a, const std::wstring& b) const {
        return std::lexicographical_compare(
            a.begin(), a.end(), b.begin(), b.end(),
            [](wchar_t x, wchar_t y) { return std::towupper(x) < std::towupper(y); });
    }
};

// One argument as the C runtime's parser reads it back: quoted when it has a space, a tab or a
// quote, or is empty; backslashes doubled only before a quote.
void append_argument(std::wstring& line, const std::wstring& argument) {
    if (!line.empty()) line += L' ';
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    for (auto it = argument.begin();; ++it) {
        std::size_t backslashes = 0;
        while (it != argument.end() && *it == L'\\') {
            ++it;
            ++backslashes;
        }
        if (it == argument.end()) {
            line.append(backslashes * 2, L'\\');
            break;
        }
        if (*it == L'"') {
            line.append(backslashes * 2 + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        line += *it;
    }
    line += L'"';
}

// The calling process's environment with the changes: an empty value removes a variable.
// Sorted by name, as Windows expects of an environment block.
std::wstring environment_block(const std::map<std::string, std::string>& changes) {
    std::map<std::wstring, std::wstring, NoCase> merged;
    wchar_t* const strings = ::GetEnvironmentStringsW();
    for (const wchar_t* entry = strings; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
        const std::wstring text(entry);
        // Names of the per-drive current folders start with '=' ("=C:=C:\\...").
        const auto eq = text.find(L'=', 1);
        if (eq != std::wstring::npos) merged[text.substr(0, eq)] = text.substr(eq + 1);
    }
    ::FreeEnvironmentStringsW(strings);
    for (const auto& [name, value] : changes) {
        if (value.empty())
            merged.erase(wide(name));
        else
            merged[wide(name)] = wide(value);
    }
    std::wstring block;
    for (const auto& [name, value] : merged) {
        block += name + L'=' + value;
        block += L'\0';
    }
    block += L'\0';
    return block;
}

// A handle that the started program inherits.
HANDLE inheritable_file(const std::filesystem::path& file, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE handle = ::CreateFileW(file.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        &inherit, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot open " + file.string() + " for a program");
    return handle;
}

}  // namespace

ProgramResult run_program(const std::filesystem::path& program,
                          const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& env,
                          std::chrono::seconds limit) {
    TempDir scratch;
    const auto out_file = scratch / "out";
    const auto err_file = scratch / "err";

    std::wstring command_line;
    append_argument(command_line, program.wstring());
    for (const auto& arg : args)
        append_argument(command_line, wide(arg));
    std::wstring environment = environment_block(env);

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inheritable_file(L"NUL", GENERIC_READ, OPEN_EXISTING);
    startup.hStdOutput = inheritable_file(out_file, GENERIC_WRITE, CREATE_ALWAYS);
    startup.hStdError = inheritable_file(err_file, GENERIC_WRITE, CREATE_ALWAYS);
    PROCESS_INFORMATION process{};
    const BOOL started = ::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr,
                                          TRUE, CREATE_UNICODE_ENVIRONMENT, environment.data(),
                                          nullptr, &startup, &process);
    ::CloseHandle(startup.hStdInput);
    ::CloseHandle(startup.hStdOutput);
    ::CloseHandle(startup.hStdError);
    if (!started) throw std::runtime_error("cannot start " + program.string());
    ::CloseHandle(process.hThread);

    ProgramResult result;
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(limit);
    if (::WaitForSingleObject(process.hProcess, static_cast<DWORD>(milliseconds.count())) ==
        WAIT_OBJECT_0) {
        DWORD code = 0;
        ::GetExitCodeProcess(process.hProcess, &code);
        result.status = static_cast<int>(code);
    } else {
        // Killed, as on Linux (128 + SIGKILL).
        ::TerminateProcess(process.hProcess, 128 + 9);
        ::WaitForSingleObject(process.hProcess, INFINITE);
        result.status = 128 + 9;
    }
    ::CloseHandle(process.hProcess);
    result.out = read_file(out_file);
    result.err = read_file(err_file);
    return result;
}

namespace {

DWORD windows_code(SystemError error) {
    switch (error) {
        case SystemError::no_such_file:
            return ERROR_FILE_NOT_FOUND;
        case SystemError::no_such_folder:
            return ERROR_PATH_NOT_FOUND;
        case SystemError::is_a_folder:
            return ERROR_ACCESS_DENIED;
        case SystemError::not_a_folder:
            return ERROR_DIRECTORY;
    }
    throw std::invalid_argument("no such system error");
}

// The UTF-8 form of UTF-16 text.
std::string narrow(std::wstring_view utf16) {
    const int length = static_cast<int>(utf16.size());
    const int size =
        ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, text.data(), size, nullptr, nullptr);
    return text;
}

}  // namespace

std::optional<std::string> environment_variable(const std::string& name) {
    const wchar_t* value = ::_wgetenv(wide(name).c_str());
    if (value == nullptr) return std::nullopt;
    return narrow(value);
}

void set_environment_variable(const std::string& name, const std::optional<std::string>& value) {
    const std::wstring wide_name = wide(name);
    // _wputenv_s with an empty value removes the variable from both copies.
    if (::_wputenv_s(wide_name.c_str(), value ? wide(*value).c_str() : L"") != 0)
        throw std::runtime_error("cannot set " + name);
    // The C runtime's copy holds no empty variable once the process runs: only the system's
    // copy, which the programs this process starts get, is given one.
    if (value && value->empty() && !::SetEnvironmentVariableW(wide_name.c_str(), L""))
        throw std::runtime_error("cannot set " + name + " empty");
}

namespace {

SOCKET socket_of(std::intptr_t socket) {
    return static_cast<SOCKET>(socket);
}

std::string last_socket_error() {
    return "Winsock error " + std::to_string(::WSAGetLastError());
}

}  // namespace

LoopbackClient::LoopbackClient(std::uint16_t port) {
    static const int started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (started != 0) throw std::runtime_error("WSAStartup: error " + std::to_string(started));
    const SOCKET raw = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (raw == INVALID_SOCKET) throw std::runtime_error("socket: " + last_socket_error());
    m_socket = static_cast<std::intptr_t>(raw);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(raw, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) close();
}

LoopbackClient::~LoopbackClient() {
    close();
}

bool LoopbackClient::send(std::string_view bytes) {
    while (!bytes.empty()) {
        const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20));
        const int sent = ::send(socket_of(m_socket), bytes.data(), chunk, 0);
        if (sent == SOCKET_ERROR) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

void LoopbackClient::finish_sending() {
    ::shutdown(socket_of(m_socket), SD_SEND);
}

std::string LoopbackClient::receive_all() {
    std::string received;
    char buffer[4096];
    int got = 0;
    while ((got = ::recv(socket_of(m_socket), buffer, sizeof buffer, 0)) > 0)
        received.append(buffer, static_cast<std::size_t>(got));
    return received;
}

void LoopbackClient::close() {
    if (m_socket != -1) ::closesocket(socket_of(std::exchange(m_socket, -1)));
}

unsigned long current_process_id() {
    return ::GetCurrentProcessId();
}

std::optional<std::uint64_t> process_start_time(unsigned long id) {
    const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (process == nullptr) return std::nullopt;
    FILETIME created{}, exited{}, kernel{}, user{};
    const BOOL known = ::GetProcessTimes(process, &created, &exited, &kernel, &user);
    ::CloseHandle(process);
    if (!known) return std::nullopt;
    return (std::uint64_t{created.dwHighDateTime} << 32) | created.dwLowDateTime;
}

std::error_code system_error_code(SystemError error) {
    return std::error_code(static_cast<int>(windows_code(error)), std::system_category());
}

std::string system_error_text(SystemError error) {
    const DWORD code = windows_code(error);
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0) throw std::runtime_error("no text for error " + std::to_string(code));
    std::wstring message(buffer, length);
    ::LocalFree(buffer);
    // The system's messages end in a line break.
    while (!message.empty() && std::iswspace(message.back()))
        message.pop_back();
    return narrow(message) + " (error " + std::to_string(code) + ")";
}

std::filesystem::perms reported_permissions(std::filesystem::perms bits) {
    using std::filesystem::perms;
    const perms read = perms::owner_read | perms::group_read | perms::others_read;
    const perms write = perms::owner_write | perms::group_write | perms::others_write;
    // The C runtime's chmod looks at the owner's write bit alone.
    return (bits & perms::owner_write) == perms::none ? read : read | write;
}

ResidentMemory resident_memory() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) return {};
    return {.now_kib = static_cast<long>(counters.WorkingSetSize / 1024),
            .peak_kib = static_cast<long>(counters.PeakWorkingSetSize / 1024)};
}

void restart_peak_resident_memory() {}

}  // namespace ov::test
