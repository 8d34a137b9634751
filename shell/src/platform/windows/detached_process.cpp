#include "platform/detached_process.hpp"

#include <windows.h>

#include <memory>
#include <vector>

#include "platform/windows/command_line.hpp"
#include "platform/windows/win_text.hpp"

namespace ov::platform {

namespace {

// An inheritable copy of a standard output handle, or none when the process has none.
UniqueHandle inheritable_copy(DWORD which) {
    const HANDLE handle = ::GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return {};
    HANDLE copy = nullptr;
    const HANDLE self = ::GetCurrentProcess();
    if (!::DuplicateHandle(self, handle, self, &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) return {};
    return UniqueHandle(copy);
}

// The attribute list that lets the child inherit exactly these handles and no other.
class HandleList {
public:
    explicit HandleList(std::vector<HANDLE> handles) : m_handles(std::move(handles)) {
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        m_storage = std::make_unique<char[]>(size);
        m_list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(m_storage.get());
        m_ready = ::InitializeProcThreadAttributeList(m_list, 1, 0, &size) &&
                  ::UpdateProcThreadAttribute(m_list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                              m_handles.data(), m_handles.size() * sizeof(HANDLE),
                                              nullptr, nullptr);
    }
    HandleList(const HandleList&) = delete;
    HandleList& operator=(const HandleList&) = delete;
    ~HandleList() { ::DeleteProcThreadAttributeList(m_list); }
    LPPROC_THREAD_ATTRIBUTE_LIST get() const { return m_ready ? m_list : nullptr; }

private:
    std::vector<HANDLE> m_handles;
    std::unique_ptr<char[]> m_storage;
    LPPROC_THREAD_ATTRIBUTE_LIST m_list = nullptr;
    bool m_ready = false;
};

}  // namespace

// The program keeps the shell's standard output and error (the restarted build's log echo goes
// where this one's went) and inherits nothing else; its standard input is none. The process
// and thread handles are closed at once: nothing waits for it.
Result<void> start_detached(const std::string& program, std::span<const std::string> args) {
    std::vector<std::wstring> words{wide_text(program)};
    for (const auto& arg : args)
        words.push_back(wide_text(arg));
    std::wstring line = command_line_of(words);

    const UniqueHandle output = inheritable_copy(STD_OUTPUT_HANDLE);
    const UniqueHandle errors = inheritable_copy(STD_ERROR_HANDLE);
    std::vector<HANDLE> inherited;
    for (const auto* handle : {&output, &errors})
        if (*handle) inherited.push_back(handle->get());
    const HandleList list(inherited);

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = nullptr;
    startup.StartupInfo.hStdOutput = output.get();
    startup.StartupInfo.hStdError = errors.get();
    startup.lpAttributeList = list.get();
    const bool inherit = !inherited.empty() && list.get() != nullptr;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, inherit ? TRUE : FALSE,
                          inherit ? EXTENDED_STARTUPINFO_PRESENT : 0, nullptr, nullptr,
                          &startup.StartupInfo, &process))
        return fail(last_windows_error().with_context("start " + program));
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return {};
}

}  // namespace ov::platform
